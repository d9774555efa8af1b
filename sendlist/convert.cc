#include "sendlist/convert.h"

#include <algorithm>
#include <string_view>

namespace sendlist {

namespace {

using std::string_view;

// "*U" starts an upload record, except "*UM" (mail). "*UF" has one more passed-over line.
bool IsHeader(string_view text) { return text.starts_with("*U") && !text.starts_with("*UM"); }
bool HasExtraLine(string_view header) { return header.starts_with("*UF"); }
bool IsEndLine(string_view text) { return text.starts_with('.'); }

// The bytes at positions 1 and 2 of the board line, up to a zero byte among them; position 0 is not looked at.
string_view BoardValue(string_view line) {
  const string_view value = line.substr(std::min<std::size_t>(1, line.size()), 2);
  return value.substr(0, static_cast<std::size_t>(std::find(value.begin(), value.end(), '\0') - value.begin()));
}

constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kFileLine = "File\t%s";
constexpr frame::Template kCommentLine = "Comment\t%s";
constexpr frame::Template kBlockStart = "{\n";
constexpr frame::Template kBlockEnd = "}\n";
constexpr frame::Template kLineEnd = "\n";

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

class Converter {
 public:
  Converter(frame::LineReader& input, frame::OutStream& output) : input_(input), output_(output) {}

  // Stops at the end of the input, or at once when the output has failed.
  void Run() {
    State state = State::kScanning;
    while (state != State::kFinished && output_.status().ok()) state = Step(state);
  }

 private:
  // Reads the line the state waits for and acts on it; at the end of the input the record is completed.
  State Step(State state) {
    if (!Read()) {
      Complete(state);
      return State::kFinished;
    }
    switch (state) {
      case State::kScanning:
        // The lines between records, in a loop of their own: only their first bytes are looked at, and the
        // lines that cannot start a record are passed over all at once.
        while (!IsHeader(text_)) {
          input_.NextCrLfLines('*');
          if (!Read()) return State::kFinished;
        }
        lines_to_pass_ = HasExtraLine(text_) ? 2 : 1;
        return State::kReadingBoard;
      case State::kReadingBoard:
        output_.Record(kBoardLine, BoardValue(line_));
        return State::kPassingOver;
      case State::kPassingOver:
        return --lines_to_pass_ > 0 ? State::kPassingOver : State::kReadingFile;
      case State::kReadingFile:
        output_.Record(kFileLine, line_);
        at_line_start_ = line_.ends_with('\n');
        return State::kReadingComment;
      case State::kReadingComment:
        StartLine();
        output_.Record(kCommentLine, line_);
        at_line_start_ = line_.ends_with('\n');
        WriteOwnLine(kBlockStart);
        CopyUnchangedLines();
        return State::kCopyingBlock;
      case State::kCopyingBlock:
        // The text block, in a loop of its own; a failed output still ends it at once.
        while (!IsEndLine(text_)) {
          output_.WriteLine(line_);
          at_line_start_ = line_.ends_with('\n');
          if (!output_.status().ok()) return State::kCopyingBlock;
          CopyUnchangedLines();
          if (!Read()) {
            Complete(State::kCopyingBlock);
            return State::kFinished;
          }
        }
        WriteOwnLine(kBlockEnd);
        return State::kScanning;
      case State::kFinished:
        break;
    }
    return State::kFinished;
  }

  // Writes what the entry still lacks when the input ends while `state` waits for a line.
  void Complete(State state) {
    switch (state) {
      case State::kReadingBoard:
        output_.Write("Board\t\n");
        [[fallthrough]];
      case State::kPassingOver:
      case State::kReadingFile:
        output_.Write("File\t\n");
        [[fallthrough]];
      case State::kReadingComment:
        WriteOwnLine("Comment\t\n{\n");
        [[fallthrough]];
      case State::kCopyingBlock:
        WriteOwnLine(kBlockEnd);
        break;
      case State::kScanning:
      case State::kFinished:
        break;
    }
  }

  // The lines of a text block from here on that need no change and cannot end it, copied all at once.
  void CopyUnchangedLines() {
    if (const string_view lines = input_.NextCrLfLines('.'); !lines.empty()) {
      output_.WriteCrLfLines(lines);
      at_line_start_ = true;
    }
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

  bool Read() {
    if (!input_.Next(line_)) return false;
    text_ = input_.text();
    return true;
  }

  frame::LineReader& input_;
  frame::OutStream& output_;
  int lines_to_pass_ = 0;      // passed-over lines still to come in this record
  bool at_line_start_ = true;  // the last byte written is a line feed, or nothing was written
  string_view line_;           // the line last read, every byte
  string_view text_;           // the same up to its first zero byte: what the tests see
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output) { Converter(input, output).Run(); }

}  // namespace sendlist
