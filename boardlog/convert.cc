// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "boardlog/convert.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace boardlog {

namespace {

using std::string_view;

constexpr string_view kBoardHeader = "\x1B[32mＢ100 -------- \x1B[m----------< Binary board >-----------\n";
constexpr frame::Template kHeadingRecord = "\x1B[32mＢ1%s F%s      \x1B[m%s ::::: (%s)\n";
// An entry's three records: the message line, the sender line with the comment, the file-size line.
constexpr frame::Template kEntryRecords =
    "\x1B[36m§[Ｂ1%s]《%s ::::: (%s)》 [ %s/9999] 97/07/10  0:07:10: NoReply\x1B[33m\n"
    "●ゆきだるま<雪達磨>(SysOp)『\x1B[36;7m%s\x1B[33m』\x1B[m\n"
    "[%s]  %sKB\n\n";
constexpr string_view kGroupEnd = "\n";
constexpr string_view kClosingLines = "\n\x1B[mアクセスありがとでした☆\n\n";

constexpr string_view kHeadingMark = "\x1B[32m#";
constexpr std::size_t kLongestHeading = 45;

// A field kept from one line for the lines after it, in fixed storage with room after it to read.
template <std::size_t N>
class Field {
 public:
  void Assign(string_view bytes) {
    size_ = std::min(bytes.size(), N);
    std::memcpy(bytes_, bytes.data(), size_);
  }
  frame::ReadableLine view() const { return frame::ReadableLine(string_view(bytes_, size_)); }

 private:
  char bytes_[N + frame::ReadableLine::kReadableAfter] = {};
  std::size_t size_ = 0;
};

// The bytes of `count` columns from `first` of a line's text, cut where the line ends; as the line's bytes,
// they are followed by bytes that may be read.
static_assert(frame::LineReader::kReadableAfter >= frame::ReadableLine::kReadableAfter, "a line is a ReadableLine");
frame::ReadableLine Columns(string_view text, std::size_t first, std::size_t count = string_view::npos) {
  return frame::ReadableLine(text.substr(std::min(first, text.size()), count));
}

bool IsHeadingCandidate(string_view text) { return text.starts_with(kHeadingMark); }
bool IsEmptyLine(string_view text) { return text.starts_with('\n'); }
bool IsDescriptionDelimiter(string_view text) { return text.starts_with("-\t"); }

// Where the converter stands; each state but kSeek and kDescription acts on the line already read.
enum class State {
  kSeek,         // reads lines until one may be a board heading
  kHeading,      // a heading candidate: written as the heading record when it is short enough, else passed
  kClassify,     // a line after a heading or an entry: a heading, an empty line that ends the group, or an entry
  kEntry,        // a file entry: its records written; a description may follow
  kDescription,  // inside a description, copied as it stands up to its closing delimiter
  kFinished,     // the input has ended or the output failed
};

// The state machine over the lines of one capture log, run by Convert (which the tool's frame::Converter calls).
class LogWriter {
 public:
  LogWriter(frame::LineReader& input, frame::OutStream& output, frame::OutStream& console)
      : input_(input), output_(output), console_(console) {}

  void Run() {
    output_.Write(kBoardHeader);
    State state = State::kSeek;
    // A failed output ends the conversion at once: no further lines are read, no further dots shown.
    while (state != State::kFinished && output_.status().ok()) state = Step(state);
    output_.Write(kClosingLines);
  }

 private:
  // Acts on the current line (or reads one) as the state says, and names the state that comes next.
  State Step(State state) {
    switch (state) {
      case State::kSeek:
        PassOverLines();
        if (!Read()) return State::kFinished;
        return IsHeadingCandidate(text_) ? State::kHeading : State::kSeek;
      case State::kHeading:
        if (text_.size() > kLongestHeading) return State::kSeek;
        WriteHeading();
        return Read() ? State::kClassify : State::kFinished;
      case State::kClassify:
        if (IsHeadingCandidate(text_)) return State::kHeading;
        if (IsEmptyLine(text_)) {
          output_.Write(kGroupEnd);
          return State::kSeek;
        }
        return State::kEntry;
      case State::kEntry:
        WriteEntry();
        if (!Read()) return State::kFinished;
        if (!IsDescriptionDelimiter(text_)) return State::kClassify;
        output_.WriteLine(line_);
        return State::kDescription;
      case State::kDescription:
        CopyDescriptionLines();
        if (!Read()) return State::kFinished;
        if (IsHeadingCandidate(text_)) return State::kHeading;
        output_.WriteLine(line_);
        if (!IsDescriptionDelimiter(text_)) return State::kDescription;
        return Read() ? State::kClassify : State::kFinished;
      case State::kFinished:
        return State::kFinished;
    }
    return State::kFinished;
  }

  // The next line: from the run at hand while it lasts, else from the reader's next run, else from Next (a
  // line that no run holds: one with a lone carriage return, a long one, the last one without CR LF, or one
  // cut by the end of a read).
  [[gnu::always_inline]] bool Read() {
    if (at_ == run_.size()) TakeRun();
    if (at_ != run_.size()) {
      TakeRunLine();
      return true;
    }
    if (!input_.Next(line_)) return false;
    text_ = input_.text();
    return true;
  }

  void TakeRun() {
    run_ = input_.NextIndexedLines(SIZE_MAX, index_);
    at_ = 0;
    zero_ = run_.find('\0');
  }

  // The run's line at at_ as Next would hand it out, ending with a line feed, copied into line_bytes_.
  void TakeRunLine() {
    const std::size_t end = index_.EndOf(at_);
    frame::CopyRunLine(line_bytes_, run_.data() + at_, end - at_);
    // Both views from registers: one copied from the other in memory would wait on the stores of the first.
    const string_view line(line_bytes_, end - at_ + 1);
    line_ = line;
    text_ = line;
    if (zero_ < end) [[unlikely]] {
      if (zero_ < at_) zero_ = run_.find('\0', at_);
      if (zero_ < end) text_ = line_.substr(0, zero_ - at_);
    }
    at_ = end + 2;
  }

  // The whole CR LF lines from here on that cannot be a heading, passed over by the index of their runs: only
  // a line that starts with the heading mark's escape is tested, and Read takes the first candidate. (The
  // mark holds no zero byte, so a line starts with it exactly when its text does.)
  void PassOverLines() {
    for (;;) {
      if (at_ == run_.size()) TakeRun();
      if (run_.empty()) return;
      for (at_ = index_.NextStarting(kHeadingMark[0], at_); at_ != run_.size();
           at_ = index_.NextStarting(kHeadingMark[0], at_ + 1)) {
        if (IsHeadingCandidate(run_.substr(at_))) return;
      }
    }
  }

  // The lines of a description from here on that need no change and can neither close it nor be a heading,
  // copied all at once: those of the run at hand up to its first line that starts with "-" or an escape.
  void CopyDescriptionLines() {
    if (at_ == run_.size()) TakeRun();
    const std::size_t end = index_.NextClassed(at_);
    output_.WriteCrLfLines(run_.substr(at_, end - at_));
    at_ = end;
  }

  void WriteHeading() {
    number_.Assign(Columns(text_, 7, 2));
    tag_.Assign(Columns(text_, 10, 8));
    title_.Assign(Columns(text_, 22, 20));
    output_.Record(kHeadingRecord, number_.view(), number_.view(), title_.view(), tag_.view());
  }

  [[gnu::always_inline]] void WriteEntry() {
    std::size_t length = text_.size();
    std::size_t k = frame::FindByte(text_, 'k');
    frame::ReadableLine size(k > 17 ? text_.substr(17, k - 17) : string_view());
    std::size_t comment_from = k == 21 ? 32 : 31;
    frame::ReadableLine comment(length >= comment_from + 2 ? text_.substr(comment_from, length - 1 - comment_from)
                                                           : string_view());
    console_.Write(".");
    output_.Record(kEntryRecords, number_.view(), title_.view(), tag_.view(), Columns(text_, 0, 3), comment,
                   Columns(text_, 4, 12), size);
  }

  frame::LineReader& input_;
  frame::OutStream& output_;
  frame::OutStream& console_;
  string_view line_;  // the line last read, every byte
  string_view text_;  // the same up to its first zero byte: what the tests and fields see
  // The line last read, when it came from a run, with CopyRunLine's room after it.
  char line_bytes_[frame::LineReader::kMaxPiece + 16] = {};
  frame::LineIndex index_{{kHeadingMark[0], '-'}};
  string_view run_;       // the run taken last, of which the lines before at_ have been read
  std::size_t at_ = 0;    // a line start in run_, or its size
  std::size_t zero_ = 0;  // the first zero byte in run_ after some line read, sought again once behind at_, or npos
  Field<2> number_;
  Field<8> tag_;
  Field<20> title_;
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output, frame::OutStream& console) {
  LogWriter(input, output, console).Run();
}

}  // namespace boardlog
