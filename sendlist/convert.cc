#include "sendlist/convert.h"

#include <string_view>

namespace sendlist {

namespace {

using std::string_view;

// The rules below take a line as the reader hands it out, in either form: from Next, its carriage returns
// dropped and a line feed as its last byte at most, or a line of a run (NextIndexedLines), which ends with
// CR LF and holds no other carriage return. A line's text ends at its first zero byte; its tests look at its
// first bytes for texts that hold no zero byte, so they hold alike for its text and its bytes.

// The lines of the input that the converter tells apart.
constexpr string_view kHeader = "*U";                        // starts an upload record...
constexpr string_view kMailHeader = "*UM";                   // ...except a mail's
constexpr string_view kHeaderWithExtraLine = "*UF";          // one more passed-over line
constexpr char kEndLine = '.';                               // the first byte of a text block's end line

// The upload list's texts: an entry's lines, and its text block between the braces.
constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kFileLine = "File\t%s";        // the file line as read, with its own line feed
constexpr frame::Template kCommentLine = "Comment\t%s";  // the same for the comment line
constexpr frame::Template kBlockStart = "{\n";
constexpr frame::Template kBlockEnd = "}\n";
constexpr frame::Template kLineEnd = "\n";

bool IsHeader(string_view line) { return line.starts_with(kHeader) && !line.starts_with(kMailHeader); }
bool HasExtraLine(string_view header) { return header.starts_with(kHeaderWithExtraLine); }
bool IsEndLine(string_view line) { return line.starts_with(kEndLine); }

// The line that the converter waits for; the input's end in any state completes the entry begun.
enum class State {
  kScanning,        // a record's header; the lines between records are passed over
  kReadingBoard,    // the board line, written as the entry's Board line
  kPassingOver,     // the lines between the board line and the file name, read and dropped
  kReadingFile,     // the file name, written as the File line
  kReadingComment,  // the comment, written as the Comment line and followed by the block's opening brace
  kCopyingBlock,    // the text block, copied up to its end line, then the closing brace
  kFinished,        // the input has ended or the output failed
};

// The lines that the rules take: one line that Next handed out, or the lines of a run by its index.
// Next gives the next line; Find may pass over lines too: those in `passed`, which cannot start with
// `byte`, before the line it gives. Either gives false where the lines end.
class OneLine {
 public:
  explicit OneLine(string_view line) : line_(line) {}
  bool Next(string_view& line) {
    if (taken_) return false;
    line = line_;
    taken_ = true;
    return true;
  }
  bool Find(char, string_view& passed, string_view& line) {
    passed = {};
    return Next(line);
  }

 private:
  const string_view line_;
  bool taken_ = false;
};

class RunLines {
 public:
  RunLines(string_view run, const frame::LineIndex& index) : data_(run.data()), size_(run.size()), index_(index) {}
  bool Next(string_view& line) {
    if (at_ == size_) return false;
    const std::size_t next = index_.After(at_);
    line = string_view(data_ + at_, next - at_);
    at_ = next;
    return true;
  }
  // The lines passed over are found by the index's classes, which `byte` must be one of.
  bool Find(char byte, string_view& passed, string_view& line) {
    const std::size_t found = index_.NextStarting(byte, at_);
    passed = string_view(data_ + at_, found - at_);
    at_ = found;
    return Next(line);
  }

 private:
  const char* const data_;
  const std::size_t size_;
  const frame::LineIndex& index_;
  std::size_t at_ = 0;
};

// The state machine over the lines of one *.PAD file, run by Convert (which the tool's frame::Converter calls).
class ListWriter {
 public:
  ListWriter(frame::LineReader& input, frame::OutStream& output) : input_(input), output_(output) {}

  // Every run of whole CR LF lines that the reader has at hand is taken at once; the line after it, which
  // is none of those or needs the next read, goes by itself. Stops at the end of the input, or once the
  // output has failed.
  void Run() {
    State state = State::kScanning;
    while (state != State::kFinished) {
      const string_view run = input_.NextIndexedLines(SIZE_MAX, index_);
      RunLines lines(run, index_);
      state = Written(Take(state, lines));
      if (state == State::kFinished) break;
      string_view line;
      if (!input_.Next(line)) {
        Complete(state);
        break;
      }
      OneLine one(line);
      state = Written(Take(state, one));
    }
  }

 private:
  // The rules of the conversion: takes `lines` from `state` on and names the state in which they end. The
  // usual record goes from its header to its block's end line in one pass of the switch.
  template <typename Lines>
  [[gnu::always_inline]] State Take(State state, Lines& lines) {
    string_view line, passed;
    for (;;) {
      switch (state) {
        case State::kScanning:
          do {
            if (!lines.Find(kHeader[0], passed, line)) return State::kScanning;
          } while (!IsHeader(line));
          lines_to_pass_ = HasExtraLine(line) ? 2 : 1;
          [[fallthrough]];
        case State::kReadingBoard:
          if (!lines.Next(line)) return State::kReadingBoard;
          output_.Record(kBoardLine, BoardValue(line));
          [[fallthrough]];
        case State::kPassingOver:
          for (; lines_to_pass_ > 0; --lines_to_pass_) {
            if (!lines.Next(line)) return State::kPassingOver;
          }
          [[fallthrough]];
        case State::kReadingFile:
          if (!lines.Next(line)) return State::kReadingFile;
          output_.Record(kFileLine, line);
          at_line_start_ = line.ends_with('\n');
          [[fallthrough]];
        case State::kReadingComment:
          if (!lines.Next(line)) return State::kReadingComment;
          StartLine();
          output_.Record(kCommentLine, line);
          at_line_start_ = line.ends_with('\n');
          WriteOwnLine(kBlockStart);
          [[fallthrough]];
        case State::kCopyingBlock:
          for (;;) {
            const bool found = lines.Find(kEndLine, passed, line);
            if (!passed.empty()) CopyBlockLines(passed);
            if (!found) return State::kCopyingBlock;
            if (IsEndLine(line)) break;
            CopyBlockLines(line);
          }
          WriteOwnLine(kBlockEnd);
          state = State::kScanning;
          continue;
        case State::kFinished:
          return State::kFinished;
      }
    }
  }

  // Completes the entry that the input's end cuts short, as if an empty line came for each line still
  // awaited and then an end line: its lines with empty values, and the block's closing brace.
  void Complete(State state) {
    while (state != State::kScanning && state != State::kFinished) {
      OneLine line(state == State::kCopyingBlock ? string_view(&kEndLine, 1) : "\n");
      state = Take(state, line);
    }
  }

  // `next`, or kFinished once the output has failed: nothing more is read.
  State Written(State next) const { return output_.status().ok() ? next : State::kFinished; }

  // The board value: the bytes at positions 1 and 2 of the board line, up to a zero byte among them, with
  // the line's line feed where it stands at position 1 or 2 (a run's line holds a carriage return there,
  // which stands for it); position 0 is not looked at. Kept in board_.
  string_view BoardValue(string_view line) {
    const auto is_end = [](char byte) { return byte == '\r' || byte == '\n'; };
    std::size_t size = 0;
    if (line.size() < 2 || is_end(line[0])) return {};  // an empty line
    for (std::size_t at = 1; at < 3 && at < line.size() && line[at] != '\0'; ++at) {
      if (is_end(line[at])) {
        board_[size++] = '\n';
        break;
      }
      board_[size++] = line[at];
    }
    return string_view(board_, size);
  }
  // Lines of a text block, unchanged.
  void CopyBlockLines(string_view lines) {
    output_.WriteLine(lines);
    at_line_start_ = lines.ends_with('\n');
  }
  // Lines of the converter's own always start a line: after a line that had no line feed (the input's last
  // line, or a piece of a longer line) one is written first.
  void StartLine() {
    if (!at_line_start_) output_.Record(kLineEnd);
    at_line_start_ = true;
  }
  void WriteOwnLine(const frame::Template& lines) {
    StartLine();
    output_.Record(lines);
  }

  frame::LineReader& input_;
  frame::OutStream& output_;
  frame::LineIndex index_{{kHeader[0], kEndLine}};  // of the run taken last
  char board_[2] = {};                               // the board value's bytes
  int lines_to_pass_ = 0;                            // passed-over lines still to come in this record
  bool at_line_start_ = true;  // the last byte written is a line feed, or nothing was written
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output) { ListWriter(input, output).Run(); }

}  // namespace sendlist
