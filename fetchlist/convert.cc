#include "fetchlist/convert.h"

#include <algorithm>
#include <cstring>

#include "fetchlist/file_number.h"
#include "frame/simd.h"

#if FRAME_AVX2
#include <immintrin.h>
#endif

namespace fetchlist {

namespace {

using std::string_view;

// The download list's texts.
constexpr frame::Template kBoard = "Board\t%s";  // a board's code, or the text of a board switch
constexpr frame::Template kFileLine = "File\t%s";
constexpr frame::Template kLineEnd = "\n";     // a board code's, and a board text's where it has one
constexpr frame::Template kEntryEnd = "\n\n";  // an entry's line end and the empty line after it
constexpr frame::Template kBoardLine = kBoard + kLineEnd;
constexpr frame::Template kBoardSwitch = kEntryEnd + kBoard;  // the entry before ends first

// The scans below load whole 16- or 32-byte chunks of a line or of a run, and a number's word, past their
// ends.
static_assert(frame::LineReader::kReadableAfter >= 31, "a 32-byte chunk from a line's last byte is readable");
static_assert(frame::LineReader::kReadableAfter >= FileNumber::kReadableAfter, "a number's word is readable");

// Where the bytes that the rules look at stand in up to 64 bytes from `at`, bit i for byte i (bits past
// `size` mean nothing): the plain kernel's look at each byte, or 16 or 32 bytes at a time, which loads whole
// chunks and so up to 31 bytes past `size`. This is the one part of the rules' walk that differs by kernel.
struct ByteClasses {
  std::uint64_t steps = 0, backslashes = 0, digits = 0;  // "S", "\\", "0" to "9"
  std::uint64_t returns = 0, zeros = 0;                  // where a run's lines end, and texts before them
};
#if FRAME_AVX2
// The AVX2 kernel's, 32 bytes at a time: bit i + `at` for byte i of the chunk where `found` is all ones.
[[gnu::target(FRAME_AVX2_TARGET)]] inline std::uint64_t MaskOf32(__m256i found, std::size_t at) {
  return std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(found))} << at;
}
[[gnu::target(FRAME_AVX2_TARGET)]] inline ByteClasses ClassesOf32(const char* at, std::size_t size) {
  const __m256i step = _mm256_set1_epi8('S'), backslash = _mm256_set1_epi8('\\'), cr = _mm256_set1_epi8('\r');
  const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
  ByteClasses classes;
  for (std::size_t i = 0; i < size; i += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
    classes.steps |= MaskOf32(_mm256_cmpeq_epi8(chunk, step), i);
    classes.backslashes |= MaskOf32(_mm256_cmpeq_epi8(chunk, backslash), i);
    const __m256i digit = _mm256_sub_epi8(chunk, zero);  // 0 to 9 for a digit, as unsigned bytes
    classes.digits |= MaskOf32(_mm256_cmpeq_epi8(_mm256_min_epu8(digit, nine), digit), i);
    classes.returns |= MaskOf32(_mm256_cmpeq_epi8(chunk, cr), i);
    classes.zeros |= MaskOf32(_mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()), i);
  }
  return classes;
}
#endif

template <frame::Kernel kKernel>
[[gnu::always_inline]] inline ByteClasses ClassesOf(const char* at, std::size_t size) {
#if FRAME_AVX2
  if constexpr (kKernel == frame::Kernel::kAvx2) return ClassesOf32(at, size);
#endif
  ByteClasses classes;
#if FRAME_SSE2
  if constexpr (kKernel != frame::Kernel::kPlain) {
    const __m128i step = _mm_set1_epi8('S'), backslash = _mm_set1_epi8('\\'), cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    for (std::size_t i = 0; i < size; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
      auto mask = [i](__m128i bytes) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(bytes))} << i; };
      classes.steps |= mask(_mm_cmpeq_epi8(chunk, step));
      classes.backslashes |= mask(_mm_cmpeq_epi8(chunk, backslash));
      const __m128i digit = _mm_sub_epi8(chunk, zero);  // 0 to 9 for a digit, as unsigned bytes
      classes.digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit));
      classes.returns |= mask(_mm_cmpeq_epi8(chunk, cr));
      classes.zeros |= mask(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
    }
    return classes;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) {
    classes.steps |= std::uint64_t{at[i] == 'S'} << i;
    classes.backslashes |= std::uint64_t{at[i] == '\\'} << i;
    classes.digits |= std::uint64_t{at[i] >= '0' && at[i] <= '9'} << i;
    classes.returns |= std::uint64_t{at[i] == '\r'} << i;
    classes.zeros |= std::uint64_t{at[i] == '\0'} << i;
  }
  return classes;
}

// The lowest `size` bits, all of them from 64 on.
constexpr std::uint64_t LowBits(std::size_t size) {
  return size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
}

// A line of the download part as its rules take it: its text, the line's bytes up to its first zero byte, L
// of them, the last one its line end where it has one (the line feed, or for a line of a run of CR LF lines
// the carriage return, which stands for it: no rule tests a line end's byte); and the classes of the text's
// bytes, 64 a word. A window's line has one word, the window's classes moved so that its position i is bit
// `origin` + i; a line of kMaxPiece bytes has four, position i in bit i % 64 of word i / 64 (origin 0).
// `text_bits` marks the text's positions in each word, `counted` the same but position 0: bits of other bytes
// mean nothing. The classes are those that kernel `kKernel` found, and it counts them (CountBits).
template <frame::Kernel kKernel, std::size_t kWords>
struct Line {
  string_view text;
  std::size_t origin = 0;
  ByteClasses words[kWords] = {};
  std::uint64_t text_bits[kWords] = {};
  std::uint64_t counted[kWords] = {};
};
template <frame::Kernel kKernel>
using ShortLine = Line<kKernel, 1>;
template <frame::Kernel kKernel>
using AnyLine = Line<kKernel, (frame::LineReader::kMaxPiece + 63) / 64>;

// The line of `text`, the text of a line that the line reader handed out, from the classes of its bytes 64
// at a time.
template <frame::Kernel kKernel>
[[gnu::always_inline]] inline AnyLine<kKernel> LineOf(string_view text) {
  AnyLine<kKernel> line{text};
  for (std::size_t at = 0; at < text.size(); at += 64) {
    const std::size_t size = std::min<std::size_t>(64, text.size() - at);
    line.words[at / 64] = ClassesOf<kKernel>(text.data() + at, size);
    line.text_bits[at / 64] = line.counted[at / 64] = LowBits(size);
  }
  line.counted[0] &= ~std::uint64_t{1};
  return line;
}

// Where a line of a window stands: its first byte at `line`, the window's classes moved so that its bit 1
// (the line's origin) stands for that byte, the carriage return that ends the line at bit `cr` and
// `through_cr` the bits up to that one.
struct WindowSpan {
  static constexpr std::size_t kOrigin = 1;
  const char* line;
  ByteClasses classes;
  std::size_t cr;
  std::uint64_t through_cr;
};

// The line of a window at `span`, without zero byte.
template <frame::Kernel kKernel>
inline ShortLine<kKernel> WindowLine(const WindowSpan& span) {
  return {string_view(span.line, span.cr),
          WindowSpan::kOrigin,
          {span.classes},
          {span.through_cr & ~std::uint64_t{1}},
          {span.through_cr & ~std::uint64_t{3}}};
}

// Of word `w` of a line, the positions that a continuation line's rules count: 1 to L - 1 (position 0 counts
// for none of them).
template <frame::Kernel kKernel, std::size_t kWords>
std::uint64_t Counted(const Line<kKernel, kWords>& line, std::size_t w) {
  return line.counted[w];
}

// The bits set in `bits`, as the kernel counts them: with POPCNT, which the AVX2 kernel's machines have;
// elsewhere by where the lowest run of ones begins and ends where the bits are that one run, as a line's
// steps usually are, and else by a sum on the whole word. No call in either.
template <frame::Kernel kKernel>
[[gnu::always_inline]] inline std::size_t CountBits(std::uint64_t bits) {
  if constexpr (kKernel == frame::Kernel::kAvx2) return static_cast<std::size_t>(std::popcount(bits));
  if (bits == 0) return 0;
  const std::uint64_t above = bits + (bits & (0 - bits));  // the lowest run cleared, the bit above it set
  if ((above & bits) == 0 && above != 0) [[likely]] {      // one run, below the top bit
    return static_cast<std::size_t>(__builtin_ctzll(above) - __builtin_ctzll(bits));
  }
  bits = bits - ((bits >> 1) & 0x5555555555555555u);
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((bits * 0x0101010101010101u) >> 56);
}

// A continuation line's file-number steps: every "S" after position 0.
template <frame::Kernel kKernel, std::size_t kWords>
[[gnu::always_inline]] inline std::size_t StepsOf(const Line<kKernel, kWords>& line) {
  std::size_t steps = 0;
  for (std::size_t w = 0; w < kWords; ++w) {
    steps += CountBits<kKernel>(line.words[w].steps & Counted(line, w));
  }
  return steps;
}

// The quit line: "Q" right before the line end (or as a last line's second-to-last byte).
bool IsQuit(string_view text) { return text.size() >= 2 && text[text.size() - 2] == 'Q'; }

// A continuation line's board switches: every backslash after position 0.
template <frame::Kernel kKernel, std::size_t kWords>
[[gnu::always_inline]] inline bool SwitchesBoards(const Line<kKernel, kWords>& line) {
  std::uint64_t switches = 0;
  for (std::size_t w = 0; w < kWords; ++w) switches |= line.words[w].backslashes & Counted(line, w);
  return switches != 0;
}

// Hands `take` the board text of each board switch of a continuation line, in line order: the bytes from two
// after its backslash to the line's end.
template <frame::Kernel kKernel, std::size_t kWords, typename Take>
[[gnu::always_inline]] inline void ForEachBoardSwitch(const Line<kKernel, kWords>& line, Take take) {
  for (std::size_t w = 0; w < kWords; ++w) {
    for (std::uint64_t switches = line.words[w].backslashes & Counted(line, w); switches != 0;
         switches &= switches - 1) {
      const std::size_t p = 64 * w + frame::LowestBit(switches) - (w == 0 ? line.origin : 0);
      take(line.text.substr(std::min(p + 2, line.text.size())));
    }
  }
}

// Where the number text of a continuation line without board switch starts: 1 + its steps (past the line's
// end when the number text is empty, as NumberText takes it).
inline std::size_t NumberAt(std::size_t steps) { return 1 + steps; }
inline string_view NumberText(string_view text, std::size_t k) { return text.substr(std::min(k, text.size())); }

// How many digits stand in a row from position `k` of the text on (FileNumber::Read), none from its end
// on; exact up to 8.
template <frame::Kernel kKernel, std::size_t kWords>
[[gnu::always_inline]] inline std::size_t DigitsFrom(const Line<kKernel, kWords>& line, std::size_t k) {
  // A window's line ends with its carriage return, which is no digit, before the window's last byte: its
  // digits stop inside its text without a mask of it, and some bit of the word's shifted complement is set.
  if constexpr (kWords == 1) {
    return static_cast<std::size_t>(__builtin_ctzll(~(line.words[0].digits >> (line.origin + k))));
  }
  auto digits = [&line](std::size_t w, std::size_t from) {
    return static_cast<std::size_t>(std::countr_one((line.words[w].digits & line.text_bits[w]) >> from));
  };
  if (k >= line.text.size()) return 0;
  std::size_t run = 0;
  for (std::size_t w = k / 64, from = k % 64; w < kWords; ++w, from = 0) {
    const std::size_t ones = digits(w, from);
    run += ones;
    if (ones < 64 - from) break;
  }
  return run;
}

enum class State {
  kText,          // the text part, copied to the text file up to the board marker line that opens the list
  kFirstNumber,   // the line after a board marker or a board switch: the entry's first file number
  kContinuation,  // the download part's lines: steps, the next number, board switches, the quit line
  kFinished,      // the quit line, the input's end, an output that failed or a list that could not be opened
};

// "\1", two bytes of board code and the line end (or a fifth byte of a last line).
bool IsBoardMarker(string_view text) { return text.size() == 5 && text.starts_with("\\1"); }
string_view BoardCode(string_view marker) { return marker.substr(2, 2); }

// Where the download list's bytes go while lines are taken: straight into its block at `to`, which has room
// for what they may write (Maker::RoomFor), with the current number in `value` while it is small
// (FileNumber::SmallValue; number_ holds it otherwise). Kept in registers: the writes below take it by
// reference only where they are inlined.
struct Out {
  char* to;
  std::uint64_t value;
};

class Maker {
 public:
  Maker(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
        frame::OutputOpener& opener)
      : input_(input), text_file_(text_file), download_list_name_(download_list_name), opener_(opener) {}

  // The scans of the active kernel.
  frame::Outcome Run() {
    switch (frame::ActiveKernel()) {
#if FRAME_AVX2
      case frame::Kernel::kAvx2:
        return RunAvx2();
#endif
#if FRAME_SSE2
      case frame::Kernel::kSse2:
        return RunSse2();
#endif
      default:
        return RunPlain();
    }
  }

 private:
  // Each kernel's conversion, with every call in it inlined down to the slow ways of the writes, so that what
  // a line's walk keeps stays in registers. The AVX2 kernel's is compiled for its machines' bit instructions
  // (frame::Kernel::kAvx2): the rules' masks are counted and shifted in one instruction each.
#if FRAME_AVX2
  [[gnu::target(FRAME_AVX2_TARGET), gnu::flatten]] frame::Outcome RunAvx2() { return RunWith<frame::Kernel::kAvx2>(); }
#endif
#if FRAME_SSE2
  [[gnu::flatten]] frame::Outcome RunSse2() { return RunWith<frame::Kernel::kSse2>(); }
#endif
  [[gnu::flatten]] frame::Outcome RunPlain() { return RunWith<frame::Kernel::kPlain>(); }

  template <frame::Kernel kKernel>
  [[gnu::always_inline]] frame::Outcome RunWith() {
    State state = State::kText;
    // A failed output ends the conversion at once: no further lines are read.
    while (state != State::kFinished && Writable()) state = Step<kKernel>(state);
    if (list_ != nullptr) list_->Record(kEntryEnd);
    return outcome_;
  }

  template <frame::Kernel kKernel>
  [[gnu::always_inline]] State Step(State state) {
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
          state = TakeRun<kKernel>(state);
          if (state == State::kFinished || !list_->status().ok()) return state;
          if (!Read()) return State::kFinished;
          Out out = Begin(RoomFor(line_.size()));
          state = Take(state, LineOf<kKernel>(text_), out);
          End(out);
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

  // Every line of a run of whole CR LF lines (LineReader::NextCrLfLines) that the reader has at hand, taken
  // without the reader's work on each line, a window of 64 bytes at a time: the classes of a window's bytes
  // are found at once for every line that ends in it, and the list's room is checked once for them. The
  // lines after the quit line, or after a failed write, go back to the reader unread.
  template <frame::Kernel kKernel>
  [[gnu::always_inline]] State TakeRun(State state) {
    const string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    const char* at = run.data();
    const char* const end = at + run.size();
    // The list's room, held from window to window and renewed where it is short of what the next lines may
    // write; the list's status changes only where its room is renewed.
    Out out = Begin(0);
    char* room_end = list_->ReservedEnd();
    auto room_for = [&](std::size_t bytes) __attribute__((always_inline)) {
      const std::size_t room = RoomFor(bytes);
      if (static_cast<std::size_t>(room_end - out.to) >= room) [[likely]] {
        return true;
      }
      End(out);
      out = Begin(room);
      room_end = list_->ReservedEnd();
      return list_->status().ok();
    };
    while (at != end && state != State::kFinished) {
      const std::size_t size = static_cast<std::size_t>(end - at);
      const ByteClasses window = size >= kWindow ? ClassesOf<kKernel>(at, kWindow) : ClassesOf<kKernel>(at, size);
      // The lines that end in the window before its last two bytes, so that a line's moves stay below 64.
      const std::uint64_t returns = window.returns & LowBits(std::min(size, kWindow - 2));
      if (returns == 0) {  // a line longer than the window
        const std::size_t whole = RunLineSize(at, end);
        if (!room_for(whole + 2)) break;
        state = Take(state, LineOf<kKernel>(frame::TextOf(string_view(at, whole + 1))), out);
        at += whole + 2;
      } else {
        if (!room_for(kWindow + 2)) break;
        // The lines from one start to the next carriage return, the classes moved on past each line's end;
        // a text ends before a zero byte, where a window has one.
        WindowSpan span{at, {window.steps << 1, window.backslashes << 1, window.digits << 1, returns << 1, 0}, 0, 0};
        auto take_lines = [&](auto line_at) __attribute__((always_inline)) {
          // The next line, taken in state `from`.
          auto take_line = [&](State from) __attribute__((always_inline)) {
            span.cr = frame::LowestBit(span.classes.returns);
            span.through_cr = span.classes.returns ^ (span.classes.returns - 1);
            state = Take(from, line_at(span), out);
            const std::size_t past = span.cr + 1;  // to the line feed, which bit 0 then stands for
            span.line += past;
            span.classes.steps >>= past;
            span.classes.backslashes >>= past;
            span.classes.digits >>= past;
            span.classes.returns >>= past;
          };
          do {
            if (state == State::kContinuation) [[likely]] {
              // The usual lines, continuation lines one after another, in a loop of their own that knows
              // their state rather than reading it again for each.
              do {
                take_line(State::kContinuation);
              } while (span.classes.returns != 0 && state == State::kContinuation);
            } else {
              take_line(state);
            }
          } while (span.classes.returns != 0 && state != State::kFinished);
        };
        if (window.zeros == 0) [[likely]] {
          take_lines([](const WindowSpan& line) { return WindowLine<kKernel>(line); });
        } else {
          take_lines(
              [](const WindowSpan& line) { return LineOf<kKernel>(frame::TextOf(string_view(line.line, line.cr))); });
        }
        at = span.line;
      }
    }
    End(out);
    input_.GiveBack(static_cast<std::size_t>(end - at));  // what follows the quit line stays unread
    return state;
  }

  // How far a run reaches: far enough that the calls for runs cost little beside their lines.
  static constexpr std::size_t kRunAhead = 4096;
  static constexpr std::size_t kWindow = 64;

  // The bytes before the carriage return of the run's line at `at`.
  static std::size_t RunLineSize(const char* at, const char* end) {
    return static_cast<std::size_t>(
        static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at))) - at);
  }

  // A line of the download part: a first-number line or a continuation line.
  template <frame::Kernel kKernel, std::size_t kWords>
  [[gnu::always_inline]] State Take(State state, const Line<kKernel, kWords>& line, Out& out) {
    if (state == State::kContinuation) [[likely]] {
      return Continue(line, out);
    }
    WriteFirst(out, line.text, DigitsFrom(line, 0));
    return State::kContinuation;
  }

  // A continuation line: its file-number steps, then the quit test, then its board switches or else its
  // number text.
  template <frame::Kernel kKernel, std::size_t kWords>
  [[gnu::always_inline]] State Continue(const Line<kKernel, kWords>& line, Out& out) {
    const std::size_t steps = StepsOf(line);
    WriteSteps(out, steps);
    if (IsQuit(line.text)) return State::kFinished;
    if (SwitchesBoards(line)) {
      ForEachBoardSwitch(line, [&](string_view board) { WriteBoardSwitch(out, board); });
      return State::kFirstNumber;
    }
    const std::size_t k = NumberAt(steps);
    WriteNumber(out, line.text, k, DigitsFrom(line, k));
    return State::kContinuation;
  }

  // What lines of `bytes` bytes in all may write at most: L * (L + 25) for a line of L bytes, its line end
  // included (at most L - 1 board switches, each with at most L + 10 bytes; or a step or a number of at most
  // 21 bytes for each byte, and a write of steps may fill room for 25 a step before it knows their texts),
  // and what a write may copy past its end.
  static constexpr std::size_t RoomFor(std::size_t bytes) {
    return bytes * (bytes + 25) + FileNumber::RoomForSteps(0) + FileNumber::kRoom + SmallTexts::kChunk;
  }

  Out Begin(std::size_t room) { return {list_->Reserve(room), number_.SmallValue()}; }
  void End(const Out& out) {
    list_->Commit(out.to);
    if (out.value < FileNumber::kSmall) number_.Set(out.value);
  }

  // "," and the number after each of `steps` steps.
  [[gnu::always_inline]] void WriteSteps(Out& out, std::size_t steps) {
    if (out.value + steps < FileNumber::kSmall) [[likely]] {  // never true of FileNumber::kNotSmall
      out.to = FileNumber::WriteSmallSteps(out.to, out.value, steps);
      out.value += steps;
      return;
    }
    out = WriteStepsSlowly(out, steps);
  }
  [[gnu::noinline]] Out WriteStepsSlowly(Out out, std::size_t steps) {
    if (out.value < FileNumber::kSmall) number_.Set(out.value);
    out.to = number_.WriteSteps(out.to, steps);
    out.value = number_.SmallValue();
    return out;
  }

  // The number of the number text of `text` from `k` on (NumberText), `run` digits in a row at its start:
  // "," and the number.
  [[gnu::always_inline]] void WriteNumber(Out& out, string_view text, std::size_t k, std::size_t run) {
    if (run - 1 < 4) [[likely]] {  // one to four digits, and so inside the text
      out.value = FileNumber::SmallDigitsValue(text.data() + k, run);
      out.to = FileNumber::WriteSmall(out.to, out.value);
      return;
    }
    out = WriteNumberSlowly(out, NumberText(text, k), run);
  }
  [[gnu::noinline]] Out WriteNumberSlowly(Out out, string_view text, std::size_t run) {
    number_.Read(text, run);
    *out.to++ = ',';
    out.to = number_.CopyTo(out.to);
    out.value = number_.SmallValue();
    return out;
  }

  // A first-number line's "File\t" and number, `run` digits in a row at its start.
  [[gnu::always_inline]] void WriteFirst(Out& out, string_view text, std::size_t run) {
    const string_view file = kFileLine.Piece(0);
    if (run - 1 < 4) {
      out.value = FileNumber::SmallDigitsValue(text.data(), run);
      char* const start = out.to;
      out.to = FileNumber::WriteSmall(start + file.size() - 1, out.value);  // its "," where the text's last byte goes
      std::memcpy(start, file.data(), file.size());
      return;
    }
    out = WriteFirstSlowly(out, text, run);
  }
  [[gnu::noinline]] Out WriteFirstSlowly(Out out, string_view text, std::size_t run) {
    const string_view file = kFileLine.Piece(0);
    number_.Read(text, run);
    std::memcpy(out.to, file.data(), file.size());
    out.to = number_.CopyTo(out.to + file.size());
    out.value = number_.SmallValue();
    return out;
  }

  // A board switch's new board entry with its board text, its bytes as they stand and its line end as the
  // list's, where it has one.
  [[gnu::always_inline]] void WriteBoardSwitch(Out& out, string_view board) {
    const bool line_end = board.ends_with('\n') || board.ends_with('\r');
    const string_view head = kBoardSwitch.Piece(0), text = board.substr(0, board.size() - line_end);
    const string_view tail = kLineEnd.Piece(0);
    static_assert(frame::LineReader::kReadableAfter >= 16, "a chunk from a board text's end is readable");
    // In chunks of 16 bytes, which may read past the line (a template's pieces have 16 bytes after them).
    std::memcpy(out.to, head.data(), 16);
    out.to += head.size();
    for (std::size_t done = 0; done < text.size(); done += 16) std::memcpy(out.to + done, text.data() + done, 16);
    out.to += text.size();
    std::memcpy(out.to, tail.data(), 16);
    if (line_end) out.to += tail.size();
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
