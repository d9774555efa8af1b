#include "fetchlist/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fetchlist/file_number.h"
#include "frame/simd.h"

namespace fetchlist {

namespace {

using std::string_view;

// The download list's texts.
constexpr frame::Template kBoardLine = "Board\t%s\n";
constexpr frame::Template kFileLine = "File\t%s";
// The entry before ends with an empty line; then the board text's bytes and its line end, where it has one.
constexpr frame::Template kBoardSwitch = "\n\nBoard\t%s%s";
constexpr string_view kLineEnd = "\n";
constexpr string_view kListEnd = "\n\n";  // the last entry's end

// The scans below load whole 16-byte chunks of a line or of a run, and a number's word, past their ends.
static_assert(frame::LineReader::kReadableAfter >= 15, "a 16-byte chunk from a line's last byte is readable");
static_assert(frame::LineReader::kReadableAfter >= FileNumber::kReadableAfter, "a number's word is readable");

// Where the bytes of a line that its rules count stand, bit i for byte i of up to 64 bytes from `at` (bits
// past `size` mean nothing): one kernel's plain look at each byte, or 16 bytes at a time (kVector), which
// loads whole chunks and so up to 15 bytes past `size`.
struct ByteClasses {
  std::uint64_t steps = 0, switches = 0;  // "S", backslashes
};
template <bool kVector>
[[gnu::always_inline]] inline ByteClasses ClassesOf(const char* at, std::size_t size) {
  ByteClasses classes;
#if FRAME_SSE2
  if constexpr (kVector) {
    const __m128i step = _mm_set1_epi8('S'), backslash = _mm_set1_epi8('\\');
    for (std::size_t i = 0; i < size; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
      auto mask = [i](__m128i bytes) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(bytes))} << i;
      };
      classes.steps |= mask(_mm_cmpeq_epi8(chunk, step));
      classes.switches |= mask(_mm_cmpeq_epi8(chunk, backslash));
    }
    return classes;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) {
    classes.steps |= std::uint64_t{at[i] == 'S'} << i;
    classes.switches |= std::uint64_t{at[i] == '\\'} << i;
  }
  return classes;
}

// The bits set in `bits`, without the popcount instruction that the baseline machine lacks: at once where
// they stand together from the lowest bit on, as a line's steps usually do from position 1.
std::size_t CountBits(std::uint64_t bits) {
  const std::size_t together = static_cast<std::size_t>(std::countr_one(bits));
  if (together == 64 || bits >> together == 0) return together;
  bits = bits - ((bits >> 1) & 0x5555555555555555u);
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

// A line of the download part as its rules take it. Its text is its bytes up to its first zero byte, L of
// them, the last one its line end where it has one: the line feed, or for a line of a run of CR LF lines the
// carriage return, which stands for it (no rule tests a line end's byte).
struct Line {
  string_view text;
  std::size_t steps = 0;  // "S" after position 0: a continuation line's file-number steps
  bool switches = false;  // a backslash after position 0: a continuation line's board switch
};

// The line of `text`, the text of a line that the line reader handed out, from the classes of its bytes 64
// at a time.
template <bool kVector>
[[gnu::always_inline]] inline Line LineOf(string_view text) {
  Line line{text};
  for (std::size_t at = 0; at < text.size(); at += 64) {
    const std::size_t size = text.size() - at;
    const ByteClasses classes = ClassesOf<kVector>(text.data() + at, std::min<std::size_t>(64, size));
    std::uint64_t inside = size < 64 ? (std::uint64_t{1} << size) - 1 : ~std::uint64_t{0};
    if (at == 0) inside &= ~std::uint64_t{1};  // position 0 counts for none of the tests
    line.steps += CountBits((classes.steps & inside) >> (at == 0 ? 1 : 0));
    line.switches |= (classes.switches & inside) != 0;
  }
  return line;
}

// "\1", two bytes of board code and the line end (or a fifth byte of a last line).
bool IsBoardMarker(string_view text) { return text.size() == 5 && text.starts_with("\\1"); }
string_view BoardCode(string_view marker) { return marker.substr(2, 2); }

// The quit line: "Q" right before the line end (or as a last line's second-to-last byte).
bool IsQuit(string_view text) { return text.size() >= 2 && text[text.size() - 2] == 'Q'; }

// Hands `take` the board text of each board switch of a continuation line, in line order: for each backslash
// after position 0 (Line::switches), the bytes from two after it to the line's end.
template <typename Take>
void ForEachBoardSwitch(string_view text, Take take) {
  for (std::size_t p = text.find('\\', 1); p != string_view::npos; p = text.find('\\', p + 1)) {
    take(text.substr(std::min(p + 2, text.size())));
  }
}

// The number text of a continuation line without board switch: its bytes from position 1 + its steps on,
// none when that is past its end.
string_view NumberText(const Line& line) { return line.text.substr(std::min(1 + line.steps, line.text.size())); }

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
    if (list_ != nullptr) list_->Write(kListEnd);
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
    list_->Record(kBoardLine, BoardCode(text_));
    return true;
  }

  // A line of the download part, its text as the tests see it: a first-number line or a continuation line.
  template <bool kVector>
  State TakeLine(State state, string_view text) {
    if (state == State::kContinuation) return Continue(LineOf<kVector>(text));
    number_.Read(text);
    const string_view file = kFileLine.Piece(0);
    char* const to = list_->Reserve(file.size() + FileNumber::kRoom);
    std::memcpy(to, file.data(), file.size());
    list_->Commit(number_.CopyTo(to + file.size()));
    return State::kContinuation;
  }

  // Every line of a run of whole CR LF lines (LineReader::NextCrLfLines) that the reader has at hand, taken
  // without the reader's work on each line; a line's carriage return stands for the line feed of its text.
  // The lines after the quit line, or after a failed write, go back to the reader unread.
  template <bool kVector>
  State TakeRun(State state) {
    const string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    const char* at = run.data();
    const char* const end = at + run.size();
#if FRAME_SSE2
    // A window holds the next line's start, or ends where the bytes readable after the run end, and then
    // still starts inside a run of this size.
    if constexpr (kVector) {
      if (run.size() >= kWindow - frame::LineReader::kReadableAfter) state = TakeWindows(state, at, end);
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

#if FRAME_SSE2
  static constexpr std::size_t kWindow = 64;

  // Bit i of each mask: what byte i of 64 bytes is.
  struct Window {
    std::uint64_t returns;      // carriage returns, those of the run's lines only
    std::uint64_t steps;        // "S"
    std::uint64_t digits;       // "0" to "9"
    std::uint64_t backslashes;  // "\\"
    std::uint64_t stops;        // zero bytes and "Q": what may end a line's text or the conversion
    std::uint64_t steps_after, digits_after;  // the same for byte i + 1

    // The masks of the 64 bytes at `at`, of which the run holds the first `run`.
    void Load(const char* at, std::size_t run) {
      returns = steps = digits = backslashes = stops = 0;
      const __m128i cr = _mm_set1_epi8('\r'), step = _mm_set1_epi8('S'), backslash = _mm_set1_epi8('\\');
      const __m128i quit = _mm_set1_epi8('Q'), zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
      for (unsigned i = 0; i < kWindow / 16; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        auto mask = [i](__m128i bytes) {
          return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << (16 * i);
        };
        returns |= mask(_mm_cmpeq_epi8(chunk, cr));
        steps |= mask(_mm_cmpeq_epi8(chunk, step));
        const __m128i digit = _mm_sub_epi8(chunk, zero);  // 0 to 9 for a digit, as unsigned bytes
        digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit));
        backslashes |= mask(_mm_cmpeq_epi8(chunk, backslash));
        stops |= mask(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()), _mm_cmpeq_epi8(chunk, quit)));
      }
      if (run < kWindow) returns &= (std::uint64_t{1} << run) - 1;
      steps_after = steps >> 1;
      digits_after = digits >> 1;
    }
  };

  // A line of a window at `at`: its bytes from `start` to the carriage return at `cr`.
  struct WindowLine {
    const char* at;
    std::size_t start;
    std::size_t cr;
  };

  // The lines of the run from `at` to `end` a window at a time, `at` moved past those taken: all of them,
  // unless the conversion is finished or an output failed. Each line that ends in the window is taken from
  // its masks where it is a usual one (TakeUsual, TakeFirst, TakeSwitch), with no load of its own, any other
  // line by the scan of one line (TakeLine), as is a line longer than a window.
  State TakeWindows(State state, const char*& at, const char* end) {
    const char* const last_window = end + frame::LineReader::kReadableAfter - kWindow;
    while (at != end) {
      WindowLine line{std::min(at, last_window), 0, 0};
      line.start = static_cast<std::size_t>(at - line.at);
      Window window;
      window.Load(line.at, static_cast<std::size_t>(end - line.at));
      std::uint64_t returns = window.returns & ~frame::BitsBelowLowest(std::uint64_t{1} << line.start);
      if (returns == 0) {  // a line longer than the window
        const std::size_t whole = RunLineSize(at, end);
        state = TakeLine<true>(state, frame::TextOf(string_view(at, whole + 1)));
        at += whole + 2;
        if (state == State::kFinished || !list_->status().ok()) return state;
        continue;
      }
      // The lines are written at `to` with the number in `value` while it is small, and number_ brought up
      // to date before any other write.
      char* to = list_->Reserve(kWindowRoom);
      std::uint64_t value = number_.SmallValue();
      do {
        line.cr = static_cast<unsigned>(__builtin_ctzll(returns));
        returns &= returns - 1;
        bool taken;
        if (state == State::kContinuation) {
          taken = TakeUsual(window, line, value, to);
          if (!taken && TakeSwitch(window, line, value, to)) {
            taken = true;
            state = State::kFirstNumber;
          }
        } else {
          taken = TakeFirst(window, line, value, to);
          if (taken) state = State::kContinuation;
        }
        if (!taken) {
          list_->Commit(to);
          if (value < FileNumber::kSmall) number_.Set(value);
          state = TakeLine<true>(state, frame::TextOf(string_view(line.at + line.start, line.cr - line.start + 1)));
          if (state == State::kFinished || !list_->status().ok()) {
            at = line.at + line.cr + 2;
            return state;
          }
          to = list_->Reserve(kWindowRoom);
          value = number_.SmallValue();
        }
        line.start = line.cr + 2;
      } while (returns != 0);
      list_->Commit(to);
      if (value < FileNumber::kSmall) number_.Set(value);
      at = line.at + line.start;
      if (!list_->status().ok()) return state;
    }
    return state;
  }

  // The lowest bits of `bits` that are set, how many (std::countr_one, taken as unsigned).
  static std::size_t Ones(std::uint64_t bits) { return static_cast<unsigned>(std::countr_one(bits)); }

  // What the lines of a window that it takes itself may write: a line's every byte gives at most 6 (a
  // step's ",9999"; a board switch's "\r\n\r\nBoard\t" and its text), and the last copy writes up to a
  // chunk past its end.
  static constexpr std::size_t kWindowRoom = 6 * (kWindow + 2) + SmallTexts::kChunk;

  // The usual continuation line: at position 0 neither a zero byte nor "Q", then its steps, then up to four
  // digits up to its end, and steps that keep the small number `value` small. Its steps and number are then
  // written at `to` and `value` is the number; otherwise nothing is written. No branch on the number of
  // steps or digits.
  [[gnu::always_inline]] static bool TakeUsual(const Window& window, const WindowLine& line, std::uint64_t& value,
                                               char*& to) {
    const std::size_t steps = Ones(window.steps_after >> line.start);
    const std::size_t number_at = line.start + 1 + steps;  // the steps end at the carriage return at the latest
    // (An empty line's number text would start after its carriage return: it fails the test below.)
    const std::size_t digits = Ones(window.digits_after >> (line.start + steps));
    if (number_at + digits != line.cr || digits > 4 || (window.stops >> line.start & 1) != 0 ||
        value + steps >= FileNumber::kSmall) {
      return false;
    }
    to = FileNumber::WriteSmallSteps(to, value, steps);
    value = FileNumber::SmallDigitsValue(line.at + number_at, digits);
    to = FileNumber::WriteSmall(to, value);
    return true;
  }

  // The usual first-number line: up to four digits and nothing else (or nothing at all).
  [[gnu::always_inline]] static bool TakeFirst(const Window& window, const WindowLine& line, std::uint64_t& value,
                                               char*& to) {
    const std::size_t digits = Ones(window.digits >> line.start);
    if ((line.start + digits != line.cr) | (digits > 4)) return false;
    value = FileNumber::SmallDigitsValue(line.at + line.start, digits);
    const string_view file = kFileLine.Piece(0);
    char* const start = to;
    to = FileNumber::WriteSmall(start + file.size() - 1, value);  // its "," where the text's last byte goes
    std::memcpy(start, file.data(), file.size());
    return true;
  }

  // A continuation line with one board switch, no zero byte and no "Q" (so no quit line), whose steps keep
  // the small number `value` small: its steps and its board switch are written at `to`, the board text
  // with the carriage return and line feed it ends with in the run.
  [[gnu::always_inline]] static bool TakeSwitch(const Window& window, const WindowLine& line, std::uint64_t& value,
                                                char*& to) {
    const std::uint64_t bytes = (std::uint64_t{1} << line.cr) - (std::uint64_t{1} << line.start);
    const std::uint64_t inside = bytes & (bytes - 1);  // position 0 counts for nothing
    const std::uint64_t switches = window.backslashes & inside;
    if (switches == 0 || (switches & (switches - 1)) != 0 || (window.stops & bytes) != 0) return false;
    const std::size_t steps = CountBits(window.steps & inside);
    if (value + steps >= FileNumber::kSmall) return false;
    to = FileNumber::WriteSmallSteps(to, value, steps);
    value += steps;
    const string_view head = kBoardSwitch.Piece(0);  // as the file holds it, its line ends CR LF
    std::memcpy(to, head.data(), head.size());
    to += head.size();
    // The board text from two bytes after the backslash up to the line feed, none when the backslash is
    // one of the last two bytes before it; copied in chunks, which may read into the bytes readable after
    // the run.
    const std::size_t board = static_cast<std::size_t>(__builtin_ctzll(switches)) + 2;
    if (board <= line.cr) {
      const std::size_t size = line.cr + 2 - board;
      for (std::size_t done = 0; done < size; done += 16) std::memcpy(to + done, line.at + board + done, 16);
      to += size;
    }
    return true;
  }
#endif

  // A continuation line: its file-number steps, then the quit test, then its board switches or else its
  // number text. The numbers are written straight into the list's block.
  [[gnu::always_inline]] State Continue(const Line& line) {
    constexpr std::size_t kLongestNumber = 1 + FileNumber::kRoom;  // "," and the number's text
    char* to = number_.WriteSteps(list_->Reserve(FileNumber::RoomForSteps(line.steps) + kLongestNumber), line.steps);
    if (IsQuit(line.text)) {
      list_->Commit(to);
      return State::kFinished;
    }
    if (line.switches) {
      list_->Commit(to);
      WriteBoardSwitches(line.text);
      return State::kFirstNumber;
    }
    number_.Read(NumberText(line));
    *to++ = ',';
    list_->Commit(number_.CopyTo(to));
    return State::kContinuation;
  }

  // The board entries that a continuation line's board switches start, each with its board text.
  [[gnu::noinline]] void WriteBoardSwitches(string_view text) {
    ForEachBoardSwitch(text, [this](string_view board) {
      const bool line_end = board.ends_with('\n') || board.ends_with('\r');
      list_->Record(kBoardSwitch, board.substr(0, board.size() - line_end), line_end ? kLineEnd : string_view());
    });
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
