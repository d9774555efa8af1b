#include "fetchlist/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

[[gnu::always_inline]] inline Marks ScanContinuation(string_view text) {
  Marks marks;
  if (text.size() <= 1) return marks;
#if FRAME_SSE2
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
#else
  for (std::size_t i = 1; i < text.size(); ++i) {
    char byte = text[i];
    marks.steps += byte == 'S';
    marks.switches |= byte == '\\';
    if (text.size() <= 16) {
      marks.digits |= static_cast<unsigned>(byte >= '0' && byte <= '9') << i;
      marks.zeros |= static_cast<unsigned>(byte == '0') << i;
    }
  }
#endif
  return marks;
}

// The current file number, stepped modulo 2^64, and its decimal text, so that a step adds one to the text
// instead of formatting the number anew. The text of a number from 0 to 99,999,999 is held in one word, its
// bytes as they stand in memory, and is the number (packed): a step whose last digit is no 9 is one
// addition, and the text is written with one store. Any other number is kept beside its text.
class FileNumber {
 public:
  static constexpr std::size_t kRoom = 24;  // what CopyTo may write: the longest text, "-9223372036854775808", and more

  void Set(std::uint64_t value) {
    value_ = value;
    char text[kRoom] = {};
    size_ = static_cast<std::size_t>(frame::OutStream::CopyNumber(text, static_cast<std::int64_t>(value)) - text);
    packed_ = value < 100'000'000;
    if (packed_) {
      word_ = 0;
      std::memcpy(&word_, text, size_);
      last_ = 8 * (size_ - 1);
    } else {
      std::memcpy(text_, text, kRoom);
    }
  }

  // The number as ReadNumber reads it from `text`.
  void Read(string_view text) { Set(static_cast<std::uint64_t>(ReadNumber(text))); }

  // The same for a number whose digits start at `k` of a continuation line `text` of at most 16 bytes, with
  // the line's Marks: a run of up to eight digits is read in a few operations on one word.
  void Read(string_view text, std::size_t k, const Marks& marks) {
    unsigned run = marks.digits >> k;
    std::size_t digits = static_cast<std::size_t>(__builtin_ctz(~run));
    if (digits == 0 || digits > 8) return Read(text.substr(k));
    std::size_t zeros = std::min(static_cast<std::size_t>(__builtin_ctz(~(marks.zeros >> k))), digits - 1);
    std::size_t size = digits - zeros;
    std::uint64_t word;
    std::memcpy(&word, text.data() + k + zeros, sizeof word);  // the reader's buffer goes on after the line
    word &= size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    word_ = word;
    size_ = size;
    last_ = 8 * (size - 1);
    packed_ = true;
  }

  // The value of a packed number, read from its text.
  std::uint64_t PackedValue() const {
    const std::uint64_t aligned = word_ << (64 - 8 * size_);  // as eight digits with leading zero bytes
    std::uint64_t value = (aligned & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
    value = (value & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
    return (value & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
  }

  void Step() {
    if (!packed_) {
      Set(value_ + 1);  // a sign to change, a long number, or the step to the smallest number
      return;
    }
    // The last digits that are 9 become 0 and the digit before them takes the carry; 99...9 grows a digit.
    std::uint64_t word = word_;
    for (unsigned at = last_;; at -= 8) {
      if (static_cast<char>(word >> at) != '9') {
        word += std::uint64_t{1} << at;
        break;
      }
      word -= std::uint64_t{'9' - '0'} << at;
      if (at == 0) {
        if (size_ == 8) return Set(PackedValue() + 1);
        word = word << 8 | '1';
        ++size_;
        last_ += 8;
        break;
      }
    }
    word_ = word;
  }

  // What WriteSteps may write: "," and the number's text after each step, and up to kFewSteps of them at once.
  static constexpr std::size_t kFewSteps = 8;
  static constexpr std::size_t RoomForSteps(std::size_t steps) {
    return (steps > kFewSteps / 2 ? steps : kFewSteps / 2) * (1 + kRoom);
  }

  // Steps `steps` times and writes "," and the number after each step at `to`, which has RoomForSteps(steps)
  // bytes; returns the end. A few steps of a number of up to seven digits that keeps its length are written
  // without a branch that depends on the digits; otherwise the steps that change the last digit alone cost
  // one addition each, and only a carry goes the long way.
  char* WriteSteps(char* to, std::size_t steps) {
    if (steps == 0) return to;
    if (packed_ && size_ < 8 && steps <= kFewSteps) {
      // The digits as a number with the last digit in its lowest byte, each byte the digit plus 0xF6: 9 is
      // 0xFF, so that adding to the number carries from digit to digit as in decimal. A digit that a carry
      // passed is then the digit alone (0 to 9), the others keep the 0xF6.
      const unsigned bits = 8 * static_cast<unsigned>(size_);
      const std::uint64_t digit_bytes = (std::uint64_t{1} << bits) - 1;
      const std::uint64_t biased = (__builtin_bswap64(word_) >> (64 - bits)) + (0xC6C6C6C6C6C6C6C6u & digit_bytes);
      if (biased + steps <= digit_bytes) {  // no step adds a digit
        auto text = [bits](std::uint64_t number) {
          const std::uint64_t kept = ((number >> 7) & 0x0101010101010101u) * 0xF6;  // 0xF6 where it is kept
          return __builtin_bswap64(number - kept + 0x3030303030303030u) >> (64 - bits);
        };
        const std::size_t stride = 1 + size_;
        for (std::size_t i = 1; i <= kFewSteps; ++i) {  // all of them, whatever `steps`: no branch to miss
          const std::uint64_t stepped = text(biased + i);
          to[(i - 1) * stride] = ',';
          std::memcpy(to + (i - 1) * stride + 1, &stepped, sizeof stepped);
        }
        word_ = text(biased + steps);
        return to + steps * stride;
      }
    }
    while (steps > 0) {
      if (packed_) {
        const std::size_t room = static_cast<std::size_t>('9' - static_cast<char>(word_ >> last_));
        const std::size_t run = std::min(steps, room);
        const std::uint64_t one = std::uint64_t{1} << last_;
        const std::size_t stride = 1 + size_;  // in a local: the stores below could change a member
        std::uint64_t word = word_;
        for (std::size_t i = 0; i < run; ++i) {
          word += one;
          *to = ',';
          std::memcpy(to + 1, &word, sizeof word);
          to += stride;
        }
        word_ = word;
        steps -= run;
        if (steps == 0) break;
      }
      *to++ = ',';
      Step();
      to = CopyTo(to);
      --steps;
    }
    return to;
  }

  // Writes the text at `to`, which has room for kRoom bytes; returns its end.
  char* CopyTo(char* to) const {
    if (packed_) {
      std::memcpy(to, &word_, sizeof word_);
    } else {
      std::memcpy(to, text_, kRoom);
    }
    return to + size_;
  }

 private:
  std::uint64_t value_ = 0;  // the value, when not packed_
  bool packed_ = true;
  std::uint64_t word_ = '0';  // the text, when packed_
  unsigned last_ = 0;         // where the last digit stands in word_, in bits
  char text_[kRoom] = {};     // the text otherwise
  std::size_t size_ = 1;
};

enum class State { kText, kFirstNumber, kContinuation, kFinished };

class Maker {
 public:
  Maker(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
        frame::OutputOpener& opener)
      : input_(input), text_file_(text_file), download_list_name_(download_list_name), opener_(opener) {}

  frame::Outcome Run() {
    State state = State::kText;
    // A failed output ends the conversion at once: no further lines are read.
    while (state != State::kFinished && Writable()) state = Step(state);
    if (list_ != nullptr) list_->Write("\n\n");  // the last entry's end
    return outcome_;
  }

 private:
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
          State next = ContinueOverRun();
          if (next != State::kContinuation || !list_->status().ok()) return next;
          if (!Read()) return State::kFinished;
          next = Continue(text_, ScanContinuation(text_));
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
  State ContinueOverRun() {
    string_view run = input_.NextCrLfLines(frame::LineReader::kAnyStart, kRunAhead);
    State next = State::kContinuation;
    if (run.find('\0') == string_view::npos) {
      while (!run.empty() && next == State::kContinuation && list_->status().ok()) {
        const std::size_t size = ShortLineSize(run);
        if (size > kShortLine) break;
        const string_view text = run.substr(0, size + 1);  // its CR stands for the line feed of its text
        const Marks marks = ScanContinuation(text);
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
  static std::size_t ShortLineSize(string_view run) {
#if FRAME_SSE2
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data()));
    const unsigned returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
    return returns == 0 ? kShortLine + 1 : static_cast<std::size_t>(__builtin_ctz(returns));
#else
    return std::min(run.find('\r'), kShortLine + 1);
#endif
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
      number_.Read(text, k, marks);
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

std::int64_t ReadNumber(string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

frame::Outcome Make(frame::LineReader& input, frame::OutStream& text_file, const std::string& download_list_name,
                    frame::OutputOpener& opener) {
  return Maker(input, text_file, download_list_name, opener).Run();
}

frame::Outcome Make(frame::Conversion& conversion) {
  return Make(conversion.input, conversion.output, conversion.second_output, conversion.opener);
}

}  // namespace fetchlist
