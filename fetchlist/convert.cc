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

enum class State { kText, kFirstNumber, kContinuation, kFinished };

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
        if (!Read()) return State::kFinished;
        number_.Read(text_);
        list_->Record(kFileLine);
        list_->Commit(number_.CopyTo(list_->Reserve(FileNumber::kRoom)));
        return State::kContinuation;
      case State::kContinuation:
        // The lines of a download part, in a loop of their own, a run of short lines at a time where it can;
        // the failed output still stops it at once.
        for (;;) {
          State next = ContinueOverRun<kVector>();
          if (next != State::kContinuation || !list_->status().ok()) return next;
          if (!Read()) return State::kFinished;
          next = Continue(text_, ScanContinuation<kVector>(text_));
          if (next != State::kContinuation || !list_->status().ok()) return next;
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

  // The continuation lines of a run of whole CR LF lines (LineReader::NextCrLfLines) that the reader has at
  // hand, through Continue without the reader's work on each line: those of at most 15 bytes before their
  // CR LF, without zero bytes or board switches. The first other line and the lines after it go back to the
  // reader, and so do those after the quit line.
  template <bool kVector>
  State ContinueOverRun() {
    string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    State next = State::kContinuation;
    if (run.find('\0') == string_view::npos) {
      while (!run.empty() && next == State::kContinuation && list_->status().ok()) {
        const std::size_t size = ShortLineSize<kVector>(run);
        if (size > kShortLine) break;
        const string_view text = run.substr(0, size + 1);  // its CR stands for the line feed of its text
        const Marks marks = ScanContinuation<kVector>(text);
        if (marks.switches) break;
        next = Continue(text, marks);
        run.remove_prefix(size + 2);
      }
    }
    input_.GiveBack(run.size());
    return next;
  }

  // How far a run reaches: a board switch ends it, and what the run holds after it is scanned again.
  static constexpr std::size_t kRunAhead = 64;

  // The bytes before the carriage return of a run's first line when it has at most kShortLine of them, or
  // more than kShortLine. The run lies in the reader's buffer, of which 16 bytes may be loaded.
  static constexpr std::size_t kShortLine = 15;
  template <bool kVector>
  static std::size_t ShortLineSize(string_view run) {
#if FRAME_SSE2
    if constexpr (kVector) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data()));
      const unsigned returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
      return returns == 0 ? kShortLine + 1 : static_cast<std::size_t>(__builtin_ctz(returns));
    }
#endif
    return std::min(run.substr(0, kShortLine + 1).find('\r'), kShortLine + 1);
  }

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
      const string_view rest = text.substr(1);
      for (std::size_t p = rest.find('\\'); p != string_view::npos; p = rest.find('\\', p + 1)) {
        list_->Record(kBoardSwitch, rest.substr(std::min(p + 2, rest.size())));
      }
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

frame::Outcome Make(frame::Conversion& conversion) {
  return Make(conversion.input, conversion.output, conversion.second_output, conversion.opener);
}

}  // namespace fetchlist
