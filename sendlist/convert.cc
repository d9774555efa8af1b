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
constexpr string_view kHeader = "*U";                // starts an upload record...
constexpr string_view kMailHeader = "*UM";           // ...except a mail's
constexpr string_view kHeaderWithExtraLine = "*UF";  // one more passed-over line
constexpr char kEndLine = '.';                       // the first byte of a text block's end line

// The upload list's texts: an entry's lines, and its text block between the braces.
constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kFileLine = "File\t%s";        // the file line as read, with its own line feed
constexpr frame::Template kCommentLine = "Comment\t%s";  // the same for the comment line
constexpr frame::Template kBlockStart = "{\n";
constexpr frame::Template kBlockLines = "%s";  // the block's lines as read
constexpr frame::Template kBlockEnd = "}\n";
constexpr frame::Template kLineEnd = "\n";

inline bool IsHeader(string_view line) { return line.starts_with(kHeader) && !line.starts_with(kMailHeader); }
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

// The lines that the rules take: one line that Next handed out, or the lines of a run by its index, each
// in the form that the output stream writes as it stands (Line). Next gives the next line; Find may pass
// over lines too: those in `passed`, which cannot start with `byte`, before the line it gives. Either gives
// false where the lines end. EndsLine tells whether a line handed out, or lines passed, end a line.
class OneLine {
 public:
  using Line = string_view;
  explicit OneLine(string_view line) : line_(line) {}
  static bool EndsLine(Line line) { return line.ends_with('\n'); }  // a long line's piece, or the last line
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

static_assert(frame::LineReader::kReadableAfter >= frame::CrLfLines::kReadableAfter, "a run's lines are CrLfLines");
class RunLines {
 public:
  using Line = frame::CrLfLines;
  explicit RunLines(const frame::LineIndex& index) : data_(index.run().data()), walk_(index) {}
  static constexpr bool EndsLine(Line) { return true; }  // each ends with CR LF
  bool Next(Line& line) {
    if (walk_.done()) return false;
    line = Taken(walk_.at());
    return true;
  }
  // The lines passed over are found by the index's classes, which `byte` must be one of.
  bool Find(char byte, Line& passed, Line& line) {
    const std::size_t from = walk_.at();
    const std::size_t found = walk_.SkipTo(byte);
    passed = Line(string_view(data_ + from, found - from));
    if (walk_.done()) return false;
    line = Taken(found);
    return true;
  }

 private:
  // The line at `from`, where the walk stands, taken.
  Line Taken(std::size_t from) {
    const std::size_t end = walk_.TakeLine() + 2;
    return Line(string_view(data_ + from, end - from));
  }

  const char* const data_;
  frame::LineWalk walk_;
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
      input_.NextIndexedLines(SIZE_MAX, index_);
      RunLines lines(index_);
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
  // What a record carries from one line to the next.
  struct Carried {
    int lines_to_pass = 0;      // passed-over lines still to come in this record
    bool at_line_start = true;  // the last byte written is a line feed, or nothing was written
  };

  // Takes `lines` from `state` on, in one room of the output and with what the record carries at hand (in
  // registers, where the output's bytes cannot overwrite it); names the state in which they end.
  template <typename Lines>
  [[gnu::always_inline]] State Take(State state, Lines& lines) {
    frame::OutStream::Room out(output_);
    Carried carried = carried_;
    state = Take(state, lines, out, carried);
    carried_ = carried;
    return state;
  }

  // The rules of the conversion. The usual record goes from its header to its block's end line in one pass
  // of the switch.
  template <typename Lines>
  [[gnu::always_inline]] State Take(State state, Lines& lines, frame::OutStream::Room& out, Carried& carried) {
    typename Lines::Line line, passed;
    for (;;) {
      switch (state) {
        case State::kScanning:
          do {
            if (!lines.Find(kHeader[0], passed, line)) return State::kScanning;
          } while (!IsHeader(line));
          carried.lines_to_pass = HasExtraLine(line) ? 2 : 1;
          [[fallthrough]];
        case State::kReadingBoard:
          if (!lines.Next(line)) return State::kReadingBoard;
          out.Record(kBoardLine, BoardValue(line));
          [[fallthrough]];
        case State::kPassingOver:
          for (; carried.lines_to_pass > 0; --carried.lines_to_pass) {
            if (!lines.Next(line)) return State::kPassingOver;
          }
          [[fallthrough]];
        case State::kReadingFile:
          if (!lines.Next(line)) return State::kReadingFile;
          out.Record(kFileLine, line);
          carried.at_line_start = Lines::EndsLine(line);
          StartLine(out, carried);  // for the Comment line, at once: nothing comes between
          [[fallthrough]];
        case State::kReadingComment:
          if (!lines.Next(line)) return State::kReadingComment;
          RecordThenOwnLine<Lines, kCommentLine, kBlockStart>(out, carried, line);
          [[fallthrough]];
        case State::kCopyingBlock:
          for (;;) {
            const bool found = lines.Find(kEndLine, passed, line);
            if (found && IsEndLine(line)) break;
            if (!passed.empty()) CopyBlockLines<Lines>(out, carried, passed);
            if (!found) return State::kCopyingBlock;
            CopyBlockLines<Lines>(out, carried, line);
          }
          if (passed.empty()) {
            WriteOwnLine(out, carried, kBlockEnd);
          } else {
            RecordThenOwnLine<Lines, kBlockLines, kBlockEnd>(out, carried, passed);
          }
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
  // the line's end where it stands at position 1 or 2, in the line's own form (a run's line holds its CR LF
  // there); position 0 is not looked at. A view of the line.
  template <typename Line>
  static Line BoardValue(Line line) {
    const char* const bytes = line.data();
    // The usual board line, whose line end (CR LF at most) stands after position 3.
    if (line.size() >= 5) return Line(string_view(bytes + 1, bytes[1] == '\0' ? 0 : bytes[2] == '\0' ? 1 : 2));
    const auto is_end = [](char byte) { return byte == '\r' || byte == '\n'; };
    if (line.empty() || is_end(bytes[0])) return {};  // an empty line
    std::size_t end = 1;
    while (end < 3 && end < line.size() && bytes[end] != '\0' && !is_end(bytes[end])) ++end;
    if (end < 3 && end < line.size() && is_end(bytes[end])) end = line.size();  // a line end: the line's last bytes
    return Line(string_view(bytes + 1, end - 1));
  }
  // Lines of a text block, unchanged.
  template <typename Lines>
  static void CopyBlockLines(frame::OutStream::Room& out, Carried& carried, typename Lines::Line lines) {
    out.WriteLine(lines);
    carried.at_line_start = Lines::EndsLine(lines);
  }
  // Lines of the converter's own always start a line: after a line that had no line feed (the input's last
  // line, or a piece of a longer line) one is written first.
  static void StartLine(frame::OutStream::Room& out, Carried& carried) {
    if (!carried.at_line_start) out.Record(kLineEnd);
    carried.at_line_start = true;
  }
  static void WriteOwnLine(frame::OutStream::Room& out, Carried& carried, const frame::Template& lines) {
    StartLine(out, carried);
    out.Record(lines);
  }
  // The record kRecord of a line that is not empty, then lines of the converter's own: in one write, their
  // templates put together at compile time, where the line ends with its line feed, as nearly always.
  template <typename Lines, const frame::Template& kRecord, const frame::Template& kOwn>
  static void RecordThenOwnLine(frame::OutStream::Room& out, Carried& carried, typename Lines::Line line) {
    static_assert(kRecord.Piece(kRecord.directives()).empty(), "the record ends with its line");
    static_assert(kOwn.Piece(kOwn.directives()).ends_with("\r\n"), "the own lines end with a line end");
    static constexpr frame::Template kJoined = kRecord + kOwn;
    if (Lines::EndsLine(line)) {
      out.Record(kJoined, line);
      carried.at_line_start = true;
      return;
    }
    out.Record(kRecord, line);
    carried.at_line_start = false;
    WriteOwnLine(out, carried, kOwn);
  }

  frame::LineReader& input_;
  frame::OutStream& output_;
  frame::LineIndex index_{{kHeader[0], kEndLine}, frame::LineIndex::Walk::kInOrder};  // of the run taken last
  Carried carried_;                                                                   // between takes
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output) { ListWriter(input, output).Run(); }

}  // namespace sendlist
