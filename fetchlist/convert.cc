#include "fetchlist/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fetchlist/file_number.h"
#include "frame/simd.h"

namespace fetchlist {

namespace {

using std::string_view;

// "\1", two bytes of board code and the line feed (or a fifth byte of a last line).
bool IsBoardMarker(string_view text) { return text.size() == 5 && text.starts_with("\\1"); }

constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kBoardSwitch = "\n\nBoard\t%s";  // the entry before ends with an empty line
constexpr frame::Template kFileLine = "File\t";

// The scans below load whole 16-byte chunks of a line or of a run, and a number's word, past their ends.
static_assert(frame::LineReader::kReadableAfter >= 15, "a 16-byte chunk from a line's last byte is readable");
static_assert(frame::LineReader::kReadableAfter >= FileNumber::kReadableAfter, "a number's word is readable");

// What a continuation line holds after its position 0: how many "S" (steps) and whether a backslash (a board
// switch); and, for a line of at most 16 bytes, where its digits and its "0" digits stand (bit i for
// position i). The line is one of the line reader's, so whole 16-byte chunks of it may be loaded.
struct Marks {
  std::size_t steps = 0;
  bool switches = false;
  unsigned digits = 0;
  unsigned zeros = 0;
};

#if FRAME_SSE2
// The bits set in a 16-bit mask, without the popcount instruction that the baseline machine lacks.
unsigned CountBits(unsigned bits) {
  bits = bits - ((bits >> 1) & 0x5555u);
  bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
  bits = (bits + (bits >> 4)) & 0x0F0Fu;
  return (bits + (bits >> 8)) & 0x1Fu;
}
#endif

// The marks of a continuation line, 16 bytes at a time with kVector.
template <bool kVector>
[[gnu::always_inline]] inline Marks ScanContinuation(string_view text) {
  Marks marks;
  if (text.size() <= 1) return marks;
#if FRAME_SSE2
  if constexpr (kVector) {
    const __m128i step = _mm_set1_epi8('S'), backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_set1_epi8('0'), below_zero = _mm_set1_epi8('0' - 1), above_nine = _mm_set1_epi8('9' + 1);
    const char* at = text.data();
    for (std::size_t left = text.size();; at += 16, left -= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      unsigned valid = left >= 16 ? 0xFFFFu : (1u << left) - 1;
      if (at == text.data()) valid &= ~1u;  // position 0 counts for nothing
      auto mask = [&](__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)) & valid; };
      const unsigned steps = mask(_mm_cmpeq_epi8(chunk, step));
      // The usual line has its steps together from position 1 on: their number is where the first other byte is.
      const unsigned together = static_cast<unsigned>(__builtin_ctz(~(steps >> 1)));
      marks.steps += at == text.data() && steps >> (together + 1) == 0 ? together : CountBits(steps);
      marks.switches |= mask(_mm_cmpeq_epi8(chunk, backslash)) != 0;
      if (text.size() <= 16) {
        marks.digits = mask(_mm_and_si128(_mm_cmpgt_epi8(chunk, below_zero), _mm_cmplt_epi8(chunk, above_nine)));
        marks.zeros = mask(_mm_cmpeq_epi8(chunk, zero));
      }
      if (left <= 16) break;
    }
    return marks;
  }
#endif
  for (std::size_t i = 1; i < text.size(); ++i) {
    char byte = text[i];
    marks.steps += byte == 'S';
    marks.switches |= byte == '\\';
    if (text.size() <= 16) {
      marks.digits |= static_cast<unsigned>(byte >= '0' && byte <= '9') << i;
      marks.zeros |= static_cast<unsigned>(byte == '0') << i;
    }
  }
  return marks;
}

enum class State {
  kText,          // the text part, copied to the text file up to the board marker line that opens the list
  kFirstNumber,   // the line after a board marker or a board switch: the entry's first file number
  kContinuation,  // the download part's lines: steps, the next number, board switches, the quit line
  kFinished,      // the quit line, the input's end, an output that failed or a list that could not be opened
};

class Maker {
 public:
  Maker(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
        frame::OutputOpener& opener)
      : input_(input), text_file_(text_file), download_list_name_(download_list_name), opener_(opener) {}

  // The scans of the active kernel: the vector ones for any but the plain kernel.
  frame::Outcome Run() {
#if FRAME_SSE2
    if (frame::ActiveKernel() != frame::Kernel::kPlain) return RunWith<true>();
#endif
    return RunWith<false>();
  }

 private:
  template <bool kVector>
  frame::Outcome RunWith() {
    State state = State::kText;
    // A failed output ends the conversion at once: no further lines are read.
    while (state != State::kFinished && Writable()) state = Step<kVector>(state);
    if (list_ != nullptr) list_->Write("\n\n");  // the last entry's end
    return outcome_;
  }

  template <bool kVector>
  State Step(State state) {
    switch (state) {
      case State::kText:
        // The lines that cannot be a board marker and need no change are copied all at once.
        text_file_.WriteCrLfLines(input_.NextCrLfLines('\\'));
        if (!Read()) return State::kFinished;
        if (!IsBoardMarker(text_)) {
          text_file_.WriteLine(line_);
          return State::kText;
        }
        return OpenList() ? State::kFirstNumber : State::kFinished;
      case State::kFirstNumber:
      case State::kContinuation:
        // The lines of a download part, in a loop of their own, a run of whole lines at a time where the
        // reader has one; the failed output still stops it at once.
        for (;;) {
          state = TakeRun<kVector>(state);
          if (state == State::kFinished || !list_->status().ok()) return state;
          if (!Read()) return State::kFinished;
          state = TakeLine<kVector>(state, text_);
          if (state == State::kFinished || !list_->status().ok()) return state;
        }
      case State::kFinished:
        return State::kFinished;
    }
    return State::kFinished;
  }

  bool Writable() const { return text_file_.status().ok() && (list_ == nullptr || list_->status().ok()); }

  bool OpenList() {
    frame::Status status;
    list_ = opener_.Open(download_list_name_, status);
    if (list_ == nullptr) {
      outcome_ = frame::Outcome::kSecondOutputNotOpened;
      return false;
    }
    list_->Record(kBoardLine, text_.substr(2, 2));
    return true;
  }

  // A line of the download part, its text as the tests see it: a first-number line or a continuation line.
  template <bool kVector>
  State TakeLine(State state, string_view text) {
    if (state == State::kContinuation) return Continue(text, ScanContinuation<kVector>(text));
    number_.Read(text);
    list_->Record(kFileLine);
    list_->Commit(number_.CopyTo(list_->Reserve(FileNumber::kRoom)));
    return State::kContinuation;
  }

  // Every line of a run of whole CR LF lines (LineReader::NextCrLfLines) that the reader has at hand, taken
  // without the reader's work on each line; a line's carriage return stands for the line feed of its text.
  // The lines after the quit line, or after a failed write, go back to the reader unread.
  // With kVector the run is looked at 64 bytes at a time: the masks of a window give each short
  // continuation line in it (at most kShortLine bytes before its CR, no zero byte) its Marks in a few
  // operations on words, with no load of its own. Any other line, and every line near the run's end, takes
  // the scan of one line.
  template <bool kVector>
  State TakeRun(State state) {
    const string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    const char* at = run.data();
    const char* const end = at + run.size();
#if FRAME_SSE2
    if constexpr (kVector) {
      Window window;
      std::size_t offset = kWindow;  // of `at` in the window: none loaded yet
      while (at != end && state != State::kFinished && list_->status().ok()) {
        if (offset > kWindow - kShortLine - 2) {
          // A short line starting at `at` must end within the window; the window's bytes must be readable.
          if (end + frame::LineReader::kReadableAfter < at + kWindow) break;
          window.Load(at);
          offset = 0;
        }
        const std::size_t size = static_cast<std::size_t>(__builtin_ctzll((window.returns >> offset) | kNoReturn));
        const unsigned line = static_cast<unsigned>((std::uint64_t{1} << size) - 1);
        string_view text(at, size + 1);
        if (size <= kShortLine && state == State::kContinuation && ((window.zeros >> offset) & line) == 0) {
          const unsigned inside = line & ~1u;  // position 0 counts for nothing
          Marks marks;
          marks.steps = CountBits(static_cast<unsigned>(window.steps >> offset) & inside);
          marks.switches = (static_cast<unsigned>(window.backslashes >> offset) & inside) != 0;
          marks.digits = static_cast<unsigned>(window.digits >> offset) & inside;
          marks.zeros = static_cast<unsigned>(window.digit_zeros >> offset) & inside;
          state = Continue(text, marks);
        } else {
          const std::size_t whole = RunLineSize(at, end);
          state = TakeLine<kVector>(state, frame::TextOf(string_view(at, whole + 1)));
          text = string_view(at, whole + 1);
        }
        offset += text.size() + 1;
        at += text.size() + 1;
      }
    }
#endif
    while (at != end && state != State::kFinished && list_->status().ok()) {
      const std::size_t whole = RunLineSize(at, end);
      state = TakeLine<kVector>(state, frame::TextOf(string_view(at, whole + 1)));
      at += whole + 2;
    }
    input_.GiveBack(static_cast<std::size_t>(end - at));  // what follows the quit line stays unread
    return state;
  }

  // How far a run reaches: far enough that the calls for runs cost little beside their lines.
  static constexpr std::size_t kRunAhead = 4096;

  // The bytes before the carriage return of the run's line at `at`.
  static std::size_t RunLineSize(const char* at, const char* end) {
    return static_cast<std::size_t>(static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at))) - at);
  }

  static constexpr std::size_t kShortLine = 15;
  static constexpr std::size_t kWindow = 64;
  static constexpr std::uint64_t kNoReturn = std::uint64_t{1} << 63;  // caps a line at the window's end

#if FRAME_SSE2
  // Bit i of each mask: what byte i of 64 bytes is.
  struct Window {
    std::uint64_t returns, steps, backslashes, zeros, digits, digit_zeros;

    void Load(const char* at) {
      returns = steps = backslashes = zeros = digits = digit_zeros = 0;
      const __m128i cr = _mm_set1_epi8('\r'), step = _mm_set1_epi8('S'), backslash = _mm_set1_epi8('\\');
      const __m128i nul = _mm_setzero_si128(), zero = _mm_set1_epi8('0');
      const __m128i below_zero = _mm_set1_epi8('0' - 1), above_nine = _mm_set1_epi8('9' + 1);
      for (unsigned i = 0; i < kWindow / 16; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        auto mask = [i](__m128i bytes) {
          return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << (16 * i);
        };
        returns |= mask(_mm_cmpeq_epi8(chunk, cr));
        steps |= mask(_mm_cmpeq_epi8(chunk, step));
        backslashes |= mask(_mm_cmpeq_epi8(chunk, backslash));
        zeros |= mask(_mm_cmpeq_epi8(chunk, nul));
        digits |= mask(_mm_and_si128(_mm_cmpgt_epi8(chunk, below_zero), _mm_cmplt_epi8(chunk, above_nine)));
        digit_zeros |= mask(_mm_cmpeq_epi8(chunk, zero));
      }
    }
  };
#endif

  // A continuation line's text with its Marks: its file-number steps, the quit test, its board switches or
  // its number text. The numbers are written straight into the list's block.
  [[gnu::always_inline]] State Continue(string_view text, const Marks& marks) {
    const std::size_t steps = marks.steps;
    constexpr std::size_t kLongestNumber = 1 + FileNumber::kRoom;  // "," and the number's text
    char* to = list_->Reserve(FileNumber::RoomForSteps(steps) + kLongestNumber);
    to = number_.WriteSteps(to, steps);
    const std::size_t length = text.size();
    if (length >= 2 && text[length - 2] == 'Q') {
      list_->Commit(to);
      return State::kFinished;
    }
    if (marks.switches) {
      list_->Commit(to);
      SwitchBoards(text);
      return State::kFirstNumber;
    }
    std::size_t k = 1 + steps;
    if (k >= length) {
      number_.Set(0);
    } else if (length <= 16) {
      number_.Read(text, k, marks.digits, marks.zeros);
    } else {
      number_.Read(text.substr(k));
    }
    *to++ = ',';
    list_->Commit(number_.CopyTo(to));
    return State::kContinuation;
  }

  // The board entries that a continuation line's board switches start, each with its board text.
  [[gnu::noinline]] void SwitchBoards(string_view text) {
    const string_view rest = text.substr(1);
    for (std::size_t p = rest.find('\\'); p != string_view::npos; p = rest.find('\\', p + 1)) {
      const string_view board = rest.substr(std::min(p + 2, rest.size()));
      if (board.ends_with('\r')) {  // a run's line: its carriage return stands for the line feed
        char copy[frame::LineReader::kMaxPiece + 1];
        std::memcpy(copy, board.data(), board.size());
        copy[board.size() - 1] = '\n';
        list_->Record(kBoardSwitch, string_view(copy, board.size()));
      } else {
        list_->Record(kBoardSwitch, board);
      }
    }
  }

  bool Read() {
    if (!input_.Next(line_)) return false;
    text_ = input_.text();
    return true;
  }

  frame::LineReader& input_;
  frame::OutStream& text_file_;
  const std::string& download_list_name_;
  frame::OutputOpener& opener_;
  frame::OutStream* list_ = nullptr;  // the download list, once the board marker line has opened it
  frame::Outcome outcome_ = frame::Outcome::kDone;
  FileNumber number_;
  string_view line_;  // the line last read, every byte
  string_view text_;  // the same up to its first zero byte: what the tests see
};

}  // namespace

frame::Outcome Make(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
                    frame::OutputOpener& opener) {
  return Maker(input, text_file, download_list_name, opener).Run();
}

}  // namespace fetchlist
