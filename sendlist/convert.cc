#include "sendlist/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
// The same for a line of a run, given without its CR LF, and for the value of a short board line.
constexpr frame::Template kRunFileLine = "File\t%s\n";
constexpr frame::Template kRunCommentLine = "Comment\t%s\n{\n";
constexpr frame::Template kRunBoardLineWithFeed = "Board\t%s\n\n";

// The copies of a run's lines take 16-byte chunks that start inside the run, and so reach up to 15 bytes
// past its end.
constexpr std::size_t kChunk = 16;
static_assert(frame::LineReader::kReadableAfter >= kChunk - 1, "a chunk from a run's last byte is readable");

// A text of the converter's own of at most 8 bytes, stored as one word: its bytes, then room.
struct Piece {
  template <std::size_t kSize>
  consteval Piece(const char (&text)[kSize]) : size(kSize - 1) {  // NOLINT: a piece reads as its text
    static_assert(kSize <= sizeof bytes + 1, "a piece is one word");
    for (std::size_t i = 0; i < size; ++i) bytes[i] = text[i];
  }
  char bytes[8] = {};
  std::size_t size;
};
// Stores the piece at `to`, and 8 bytes in all; returns the end of its text.
char* Put(char* to, const Piece& piece) {
  std::memcpy(to, piece.bytes, sizeof piece.bytes);
  return to + piece.size;
}
// Copies lines of a run to `to` in whole chunks, and up to 15 bytes more; returns the end of the lines.
char* CopyRunLines(char* to, string_view lines) {
  for (std::size_t i = 0; i < lines.size(); i += kChunk) std::memcpy(to + i, lines.data() + i, kChunk);
  return to + lines.size();
}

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

// The state machine over the lines of one *.PAD file, run by Convert (which the tool's frame::Converter calls).
class ListWriter {
 public:
  ListWriter(frame::LineReader& input, frame::OutStream& output) : input_(input), output_(output) {}

  // Every run of whole CR LF lines that the reader has at hand is taken at once; the line after it, which
  // is none of those or needs the next read, goes by itself. Stops at the end of the input, or at once
  // when the output has failed.
  void Run() {
    State state = State::kScanning;
    while (state != State::kFinished) {
      state = TakeRun(state);
      if (state != State::kFinished) state = Step(state);
    }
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
        if (!IsHeader(text_)) return State::kScanning;
        lines_to_pass_ = HasExtraLine(text_) ? 2 : 1;
        return State::kReadingBoard;
      case State::kReadingBoard:
        output_.Record(kBoardLine, BoardValue(line_));
        return Written(State::kPassingOver);
      case State::kPassingOver:
        return --lines_to_pass_ > 0 ? State::kPassingOver : State::kReadingFile;
      case State::kReadingFile:
        output_.Record(kFileLine, line_);
        at_line_start_ = line_.ends_with('\n');
        return Written(State::kReadingComment);
      case State::kReadingComment:
        StartLine();
        output_.Record(kCommentLine, line_);
        at_line_start_ = line_.ends_with('\n');
        WriteOwnLine(kBlockStart);
        return Written(State::kCopyingBlock);
      case State::kCopyingBlock:
        if (IsEndLine(text_)) {
          WriteOwnLine(kBlockEnd);
          return Written(State::kScanning);
        }
        output_.WriteLine(line_);
        at_line_start_ = line_.ends_with('\n');
        return Written(State::kCopyingBlock);
      case State::kFinished:
        break;
    }
    return State::kFinished;
  }

  // The lines of a run of whole CR LF lines from here on, by the same rules as Step's, each run line being
  // the line Next would hand out with its CR LF as its line feed. The lines between records and those of a
  // text block are passed over or copied all at once, up to the next line that starts with "*" or "."; a
  // record whose head lies whole in the run is written as one entry with its block.
  State TakeRun(State state) {
    const string_view run = input_.NextIndexedLines(kRunAhead, index_);
    if (run.empty()) return state;
    const frame::LineIndex& lines = index_;
    const char* const data = run.data();
    const std::size_t size = run.size();
    std::size_t block = 0;  // where the text block's lines in this run begin
    // The usual record goes from its header to its block's end in one pass of the switch.
    for (std::size_t at = 0; at < size;) {
      switch (state) {
        case State::kScanning:
          at = NextHeader(lines, data, at);
          if (at == size) continue;
          lines_to_pass_ = data[at + 2] == 'F' ? 2 : 1;
          state = State::kReadingBoard;
          at = lines.EndOf(at) + 2;
          if (at == size) continue;
          [[fallthrough]];
        case State::kReadingBoard: {
          const std::size_t board_end = lines.EndOf(at);
          const RunBoard board = RunBoardValue(data + at, board_end - at);
          const string_view value(data + at + 1, board.bytes);
          std::size_t file = board_end + 2;
          for (int i = 0; i < lines_to_pass_ && file < size; ++i) file = lines.EndOf(file) + 2;
          const std::size_t file_end = file < size ? lines.EndOf(file) : size;
          if (file_end + 2 >= size) {  // the run ends inside the head
            output_.Record(board.feed ? kRunBoardLineWithFeed : kBoardLine, value);
            at = board_end + 2;
            state = State::kPassingOver;
            continue;
          }
          // The usual head lies whole in the run: it goes as one entry with its block, up to the block's
          // end line where the run holds it.
          const std::size_t comment = file_end + 2;
          block = lines.EndOf(comment) + 2;
          at = block == size || data[block] == '.' ? block : lines.NextStarting('.', block);
          WriteEntry(value, board.feed, string_view(data + file, comment - file),
                     string_view(data + comment, block - comment), string_view(data + block, at - block), at != size);
          if (at == size) {
            state = State::kCopyingBlock;
            continue;
          }
          at = (data[at + 1] == '\r' ? at + 1 : lines.EndOf(at)) + 2;
          state = State::kScanning;
          continue;
        }
        case State::kCopyingBlock:
          if (data[at] != '.') at = lines.NextStarting('.', at);
          if (at != block) {
            output_.WriteCrLfLines(string_view(data + block, at - block));
            at_line_start_ = true;
          }
          if (at == size) continue;
          WriteOwnLine(kBlockEnd);
          at = (data[at + 1] == '\r' ? at + 1 : lines.EndOf(at)) + 2;
          state = State::kScanning;
          continue;
        // A head that the run's end cuts, line by line.
        case State::kPassingOver:
          at = lines.EndOf(at) + 2;
          state = --lines_to_pass_ > 0 ? State::kPassingOver : State::kReadingFile;
          continue;
        case State::kReadingFile: {
          const std::size_t end = lines.EndOf(at);
          output_.Record(kRunFileLine, string_view(data + at, end - at));
          at_line_start_ = true;
          at = end + 2;
          state = State::kReadingComment;
          continue;
        }
        case State::kReadingComment: {
          const std::size_t end = lines.EndOf(at);
          StartLine();
          output_.Record(kRunCommentLine, string_view(data + at, end - at));
          block = at = end + 2;
          state = State::kCopyingBlock;
          continue;
        }
        case State::kFinished:
          break;
      }
      break;
    }
    return Written(state);
  }

  // The entry of a record whose head lies whole in a run: `board`, its board value, followed by a line feed
  // with `board_feed`; `file`, `comment` and `block`, the file and comment lines and the block's lines, each
  // with its CR LF as the run holds it; with `closed`, the block's end line follows. One reservation in the
  // output's block: the lines are copied in 16-byte chunks that may reach 15 bytes past their end, both in
  // the run and in the reservation, which has room for that and never exceeds a block.
  void WriteEntry(string_view board, bool board_feed, string_view file, string_view comment, string_view block,
                  bool closed) {
    char* to = output_.Reserve(kOwnBytes + file.size() + comment.size() + block.size() + kChunk);
    to = Put(to, "Board\t");
    std::memcpy(to, board.data(), 2);  // bytes of the run, of which `board` is the first 0 to 2
    to += board.size();
    if (board_feed) to = Put(to, "\r\n");
    to = Put(to, "\r\nFile\t");
    to = CopyRunLines(to, file);
    to = Put(to, "Comment\t");
    to = CopyRunLines(to, comment);
    to = Put(to, "{\r\n");
    std::memcpy(to, block.data(), block.size());
    to += block.size();
    if (closed) to = Put(to, "}\r\n");
    output_.Commit(to);
    at_line_start_ = true;
  }

  // The first header line of the run at or after the line `from`, or the run's size. The bytes after a
  // "*" are the line's or its CR LF: the tests of the text see the same.
  static std::size_t NextHeader(const frame::LineIndex& lines, const char* data, std::size_t from) {
    std::size_t at = data[from] == '*' ? from : lines.NextStarting('*', from);
    while (at != lines.size() && (data[at + 1] != 'U' || data[at + 2] == 'M')) at = lines.NextStarting('*', at + 1);
    return at;
  }

  // How far a run reaches: far enough that the calls for runs cost little beside their lines.
  static constexpr std::size_t kRunAhead = frame::LineIndex::kMost;
  // The bytes of an entry beside its lines: "Board\t", two bytes and a CR LF, "\r\nFile\t", "Comment\t", the
  // braces.
  static constexpr std::size_t kOwnBytes = 6 + 2 + 2 + 7 + 8 + 3 + 3;
  static_assert(kRunAhead + kOwnBytes + kChunk <= frame::OutStream::kBlock, "an entry of a run is never refused room");

  // The board value of a run's board line of `size` bytes before its CR LF, as Next's line would give it:
  // how many of the line's bytes from position 1 on, and whether a line feed follows them (a line of one or
  // two bytes, whose own line feed stands at position 1 or 2).
  struct RunBoard {
    std::size_t bytes;
    bool feed;
  };
  static RunBoard RunBoardValue(const char* line, std::size_t size) {
    if (size >= 3) return {line[1] == '\0' ? 0u : line[2] == '\0' ? 1u : 2u, false};
    if (size == 2) return line[1] == '\0' ? RunBoard{0, false} : RunBoard{1, true};
    return {0, size == 1};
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

  // `next`, or kFinished once the output has failed: nothing more is read.
  State Written(State next) const { return output_.status().ok() ? next : State::kFinished; }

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
  frame::LineIndex index_{{'*', '.'}};  // of the run taken last: headers and end lines start with these
  int lines_to_pass_ = 0;      // passed-over lines still to come in this record
  bool at_line_start_ = true;  // the last byte written is a line feed, or nothing was written
  string_view line_;           // the line last read, every byte
  string_view text_;           // the same up to its first zero byte: what the tests see
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output) { ListWriter(input, output).Run(); }

}  // namespace sendlist
