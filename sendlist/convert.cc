#include "sendlist/convert.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/simd.h"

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
// The same for a line of a run, given without its CR LF.
constexpr frame::Template kRunFileLine = "File\t%s\n";
constexpr frame::Template kRunCommentLine = "Comment\t%s\n{\n";
constexpr frame::Template kRunHead = "Board\t%s\nFile\t%s\nComment\t%s\n{\n";

// The window's loads reach 15 bytes past a run's last byte.
static_assert(frame::LineReader::kReadableAfter >= 15, "a 16-byte chunk from a run's last byte is readable");

// The lines of a run of whole CR LF lines (LineReader::NextCrLfLines): each ends with CR LF and holds no
// other carriage return or line feed, so a line starts at the run's start and after each line feed.
class RunLines {
 public:
  RunLines(string_view run, bool vector) : data_(run.data()), size_(run.size()), vector_(vector) {}

  // The carriage return that ends the line starting at `line`. The line ends of 64 bytes are taken from
  // one window of masks, loaded at the first line that ends past the window before: a record's short head
  // lines need no load of their own.
  std::size_t EndOf(std::size_t line) {
    if (line - base_ < kWindow) {
      if (const std::uint64_t ends = returns_ >> (line - base_)) return line + Lowest(ends);
    }
    Load(line);
    if (returns_ != 0) return line + Lowest(returns_);
    // A line longer than the window.
    return static_cast<std::size_t>(
        static_cast<const char*>(std::memchr(data_ + line + kWindow, '\r', size_ - line - kWindow)) - data_);
  }

  std::size_t size() const { return size_; }

  // The first line starting at or after `from` whose first byte is `first`, or the run's size. A search
  // for the byte: the text between the lines looked for seldom holds it.
  std::size_t NextStartingWith(char first, std::size_t from) const {
    for (std::size_t at = from; at < size_; ++at) {
      const void* found = std::memchr(data_ + at, first, size_ - at);
      if (found == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - data_);
      if (at == 0 || data_[at - 1] == '\n') return at;
    }
    return size_;
  }

 private:
  static constexpr std::size_t kWindow = 64;

  static std::size_t Lowest(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

  // The window at `at`: returns_ gets bit i for a carriage return at byte at + i. Past the run's end its
  // bits mean nothing: each line's own carriage return comes before them.
  void Load(std::size_t at) {
    base_ = at;
    const char* const bytes = data_ + at;
    const std::size_t size = std::min(size_ - at, kWindow);
    std::uint64_t returns = 0;
#if FRAME_SSE2
    if (vector_) {
      const __m128i cr = _mm_set1_epi8('\r');
      auto load = [&](std::size_t size) {
        for (std::size_t i = 0; i < size; i += 16) {
          const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
          returns |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)))} << i;
        }
      };
      if (size == kWindow) {
        load(kWindow);  // the usual window, in code made for its size
      } else {
        load(size);
      }
      returns_ = returns;
      return;
    }
#endif
    for (std::size_t i = 0; i < size; ++i) returns |= std::uint64_t{bytes[i] == '\r'} << i;
    returns_ = returns;
  }

  const char* const data_;
  const std::size_t size_;
  const bool vector_;
  std::size_t base_ = 0;       // the window's first byte
  std::uint64_t returns_ = 0;  // before the first load, no line end known
};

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
  Converter(frame::LineReader& input, frame::OutStream& output)
      : input_(input), output_(output), vector_(frame::ActiveKernel() != frame::Kernel::kPlain) {}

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
  // text block are passed over or copied all at once, up to the next line that starts with "*" or ".".
  State TakeRun(State state) {
    const string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    if (run.empty()) return state;
    RunLines lines(run, vector_);
    const char* const data = run.data();
    const std::size_t size = run.size();
    std::size_t block = 0;  // where the text block's lines in this run begin
    // The usual record goes from its header through its head to its block's end in one pass of the switch.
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
          char copy[3];
          const std::size_t board_end = lines.EndOf(at);
          const string_view board = RunBoardValue(string_view(data + at, board_end - at), copy);
          // The usual head lies whole in the run, and goes as one record.
          std::size_t file = board_end + 2;
          for (int i = 0; i < lines_to_pass_ && file < size; ++i) file = lines.EndOf(file) + 2;
          const std::size_t file_end = file < size ? lines.EndOf(file) : size;
          if (file_end + 2 >= size) {
            output_.Record(kBoardLine, board);
            at = board_end + 2;
            state = State::kPassingOver;
            continue;
          }
          const std::size_t comment = file_end + 2;
          const std::size_t comment_end = lines.EndOf(comment);
          output_.Record(kRunHead, board, string_view(data + file, file_end - file),
                         string_view(data + comment, comment_end - comment));
          block = at = comment_end + 2;
          state = State::kCopyingBlock;
          if (at == size) continue;
          [[fallthrough]];
        }
        case State::kCopyingBlock:
          if (data[at] != '.') at = lines.NextStartingWith('.', at);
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

  // The first header line of the run at or after the line `from`, or the run's size. The bytes after a
  // "*" are the line's or its CR LF: the tests of the text see the same.
  static std::size_t NextHeader(const RunLines& lines, const char* data, std::size_t from) {
    std::size_t at = data[from] == '*' ? from : lines.NextStartingWith('*', from);
    while (at != lines.size() && (data[at + 1] != 'U' || data[at + 2] == 'M')) at = lines.NextStartingWith('*', at + 1);
    return at;
  }

  // How far a run reaches: far enough that the calls for runs cost little beside their lines.
  static constexpr std::size_t kRunAhead = 16384;

  // The board value of a run's board line, given without its CR LF, as Next's line would give it; `copy`
  // holds a short line's bytes.
  static string_view RunBoardValue(string_view text, char (&copy)[3]) {
    if (text.size() >= 3) return text.substr(1, text[1] == '\0' ? 0 : text[2] == '\0' ? 1 : 2);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\n';
    return BoardValue(string_view(copy, text.size() + 1));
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
  const bool vector_;          // the windows of runs are read with the vector kernel
  int lines_to_pass_ = 0;      // passed-over lines still to come in this record
  bool at_line_start_ = true;  // the last byte written is a line feed, or nothing was written
  string_view line_;           // the line last read, every byte
  string_view text_;           // the same up to its first zero byte: what the tests see
};

}  // namespace

void Convert(frame::LineReader& input, frame::OutStream& output) { Converter(input, output).Run(); }

}  // namespace sendlist
