// The download list's file number: a signed 64-bit number stepped modulo 2^64 and written in decimal, kept as
// its text so that a step adds one to the text instead of formatting the number anew.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fetchlist {

// A file number as the list writes it: blanks and tabs skipped, one optional sign, then the digits, kept
// modulo 2^64 and read as a signed value; 0 without digits.
std::int64_t ReadNumber(std::string_view text);

// The texts of the numbers below kSmall, each with the "," that the list puts before it, one after another:
// ",0,1,2,...,9998,9999", then room that a copy of whole chunks may read. Steps from a number n are the bytes
// from start[n + 1] to start[n + 1 + steps], one copy whatever the lengths of the numbers. A number alone is
// `word[n]`: its text with the "," in the word's bytes in memory order, its length in the top byte, so that
// one load has both.
struct SmallTexts {
  static constexpr std::uint64_t kSmall = 10'000;
  static constexpr std::size_t kChunk = 32;  // what a copy of the texts takes at a time
  static constexpr std::size_t kBytes = 10 * 2 + 90 * 3 + 900 * 4 + 9000 * 5;
  static constexpr unsigned kLengthShift = 56;  // where a word's length stands
  char bytes[kBytes + kChunk];
  std::uint16_t start[kSmall + 1];
  std::uint64_t word[kSmall];
};
extern const SmallTexts kSmallTexts;

// A number below kSmall is its value, written from kSmallTexts; one from kSmall to 99,999,999 is held as its
// text in one word, its bytes as they stand in memory (packed): a step whose last digit is no 9 is one
// addition, and the text is written with one store. Any other number is kept beside its text.
class FileNumber {
 public:
  // A packed word is the text's bytes in memory order read as one integer: its first digit is the lowest
  // byte. The shifts below count on that order.
  static_assert(std::endian::native == std::endian::little, "a packed number's first digit is its lowest byte");

  static constexpr std::size_t kRoom = 24;  // what CopyTo may write: the longest text, "-9223372036854775808", and more
  static constexpr std::uint64_t kSmall = SmallTexts::kSmall;

  void Set(std::uint64_t value) {
    value_ = value;
    if (value < kSmall) {
      form_ = Form::kSmall;
      return;
    }
    char text[kRoom] = {};
    size_ = static_cast<std::size_t>(std::to_chars(text, text + kRoom, static_cast<std::int64_t>(value)).ptr - text);
    if (value < 100'000'000) {
      form_ = Form::kPacked;
      word_ = 0;
      std::memcpy(&word_, text, size_);
      last_ = 8 * (size_ - 1);
    } else {
      form_ = Form::kText;
      std::memcpy(text_, text, kRoom);
    }
  }

  // The number as ReadNumber reads it from `text`.
  void Read(std::string_view text) { Set(static_cast<std::uint64_t>(ReadNumber(text))); }

  // The same for a text whose first `run` bytes are digits and whose next byte is none: a run of up to eight
  // digits is read in a few operations on one word (DigitsValue).
  void Read(std::string_view text, std::size_t run) {
    if (run == 0 || run > 8) return Read(text);
    Set(DigitsValue(text.data(), run));
  }

  // The value of the `run` digits (0 to 8) at `at`, leading zeros and all; the 8 bytes from `at` are loaded
  // whole (those after the digits do not matter).
  static constexpr std::size_t kReadableAfter = sizeof(std::uint64_t) - 1;
  static std::uint64_t DigitsValue(const char* at, std::size_t run) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    // The digits moved to the top bytes, as eight digits with leading zero bytes: by 8 * (8 - run) bits,
    // in two shifts so that no run (0 too, which leaves no digit) needs a shift by 64.
    const unsigned half = 32 - 4 * static_cast<unsigned>(run);
    return EightDigitsValue(word << half << half);
  }

  // The same for 1 to 4 digits, whose value is small: the first two steps of EightDigitsValue on a 32-bit
  // word.
  static std::uint64_t SmallDigitsValue(const char* at, std::size_t run) {
    if (run == 1) [[likely]] {
      return std::uint64_t{static_cast<unsigned char>(at[0])} - '0';
    }
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    // By 32 - 8 * run bits, as a count modulo 32 (0 for four digits), which a shift of 32 bits takes as it is.
    const std::uint32_t aligned = word << ((0u - 8 * static_cast<unsigned>(run)) & 31);
    const std::uint32_t pairs = (aligned & 0x0F0F0F0Fu) * 2561 >> 8;
    return (pairs & 0x00FF00FFu) * 6553601 >> 16;
  }

  // The small number `value`'s "," and text at `to`, which has room for 8 bytes; returns its end.
  static char* WriteSmall(char* to, std::uint64_t value) {
    const std::uint64_t word = kSmallTexts.word[value];
    std::memcpy(to, &word, sizeof word);
    return to + (word >> SmallTexts::kLengthShift);
  }

  // "," and the number after each of `steps` steps from the small number `value`, with value + steps below
  // kSmall, at `to`, which has room for 5 bytes a step and kChunk more; returns the end.
  static char* WriteSmallSteps(char* to, std::uint64_t value, std::size_t steps) {
    const char* from = kSmallTexts.bytes + kSmallTexts.start[value + 1];
    const std::size_t size = std::size_t{kSmallTexts.start[value + 1 + steps]} - kSmallTexts.start[value + 1];
    std::memcpy(to, from, SmallTexts::kChunk);
    if (size > SmallTexts::kChunk) [[unlikely]] {
      for (std::size_t done = SmallTexts::kChunk; done < size; done += SmallTexts::kChunk) {
        std::memcpy(to + done, from + done, SmallTexts::kChunk);
      }
    }
    return to + size;
  }

  // The number while it is small (below kSmall), otherwise kSmall or more.
  std::uint64_t SmallValue() const { return form_ == Form::kSmall ? value_ : kNotSmall; }
  static constexpr std::uint64_t kNotSmall = std::uint64_t{1} << 62;  // far from wrapping when steps are added

  // The value of eight digits with their first digit in the lowest byte (packed; zero bytes count as
  // leading zeros), in three multiplications, each of which joins pairs of neighbouring lanes: the lane that
  // holds the more significant part (the lower one, in memory order) is multiplied by the power of ten of the
  // other's width and added to it. For "1234":
  //   aligned           bytes  0  0  0  0 '1' '2' '3' '4'    (leading zero bytes, lowest first)
  //   & 0x0F..          bytes  0  0  0  0  1   2   3   4     (each digit's value)
  //   * (10 << 8 | 1)   16-bit lanes 0, 0, 12, 34            (2561: byte i times 10 into byte i + 1)
  //   * (100 << 16 | 1) 32-bit lanes 0, 1234                 (6553601)
  //   * (10^4 << 32 | 1) 1234                                (42949672960001)
  // Each shift right then moves the sum down into the lower lane and each mask drops the upper lane's
  // leftovers; no lane overflows, as 99, 9999 and 99,999,999 fit their widths.
  static std::uint64_t EightDigitsValue(std::uint64_t aligned) {
    std::uint64_t value = (aligned & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
    value = (value & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
    return (value & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
  }
  std::uint64_t PackedValue() const { return EightDigitsValue(word_ << (64 - 8 * size_)); }

  void Step() {
    if (form_ != Form::kPacked) {
      Set(value_ + 1);  // small, or a sign to change, a long number, or the step to the smallest number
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
  // bytes; returns the end. Steps that keep a number small are one copy; a few steps of a packed number
  // that keeps its length are written without a branch that depends on the digits; otherwise the steps that
  // change the last digit alone cost one addition each, and only a carry goes the long way.
  [[gnu::always_inline]] char* WriteSteps(char* to, std::size_t steps) {
    if (form_ == Form::kSmall && value_ + steps < kSmall) {
      to = WriteSmallSteps(to, value_, steps);
      value_ += steps;
      return to;
    }
    if (steps == 0) return to;
    if (form_ == Form::kPacked && steps <= kFewSteps / 2 && (word_ >> last_ & 0xFF) + steps <= '9') {
      // The usual few steps that change the last digit alone: one addition each, the slots of all of them
      // written whatever `steps`.
      const std::uint64_t one = std::uint64_t{1} << last_;
      const std::size_t stride = 1 + size_;
      std::uint64_t word = word_;
      for (std::size_t i = 0; i < kFewSteps / 2; ++i) {
        word += one;
        to[i * stride] = ',';
        std::memcpy(to + i * stride + 1, &word, sizeof word);
      }
      word_ += steps * one;
      return to + steps * stride;
    }
    return WriteMoreSteps(to, steps);
  }

  // WriteSteps for steps that carry, leave the small numbers or are many: kept out of the line of the usual
  // ones.
  [[gnu::noinline]] char* WriteMoreSteps(char* to, std::size_t steps) {
    if (form_ == Form::kSmall) {
      // The steps below kSmall from the texts; the first step to kSmall makes the number packed.
      const std::size_t small = std::min<std::uint64_t>(steps, kSmall - 1 - value_);
      to = WriteSmallSteps(to, value_, small);
      value_ += small;
      steps -= small;
      if (steps == 0) return to;
      *to++ = ',';
      Step();
      to = CopyTo(to);
      --steps;
    }
    if (form_ == Form::kPacked && size_ < 8 && steps <= kFewSteps) {
      // The digits as a number with the last digit in its lowest byte, each byte the digit plus 0xF6: 9 is
      // 0xFF, so that adding to the number carries from digit to digit as in decimal ('0' + 0xC6 = 0xF6). A
      // digit that a carry passed is then the digit alone (0 to 9), the others keep the 0xF6: bit 7 tells
      // them apart.
      const unsigned bits = 8 * static_cast<unsigned>(size_);
      const std::uint64_t digit_bytes = (std::uint64_t{1} << bits) - 1;
      const std::uint64_t biased = (__builtin_bswap64(word_) >> (64 - bits)) + (0xC6C6C6C6C6C6C6C6u & digit_bytes);
      if (biased + steps <= digit_bytes) {  // no step adds a digit
        auto text = [bits](std::uint64_t number) {
          const std::uint64_t kept = ((number >> 7) & 0x0101010101010101u) * 0xF6;  // 0xF6 where it is kept
          return __builtin_bswap64(number - kept + 0x3030303030303030u) >> (64 - bits);
        };
        const std::size_t stride = 1 + size_;
        // All the slots of the usual few steps, or of up to kFewSteps, whatever `steps`: only the rare line
        // of many steps takes the branch to the longer loop.
        auto write = [&](std::size_t slots) {
          for (std::size_t i = 1; i <= slots; ++i) {
            const std::uint64_t stepped = text(biased + i);
            to[(i - 1) * stride] = ',';
            std::memcpy(to + (i - 1) * stride + 1, &stepped, sizeof stepped);
          }
        };
        if (steps <= kFewSteps / 2) {
          write(kFewSteps / 2);
        } else {
          write(kFewSteps);
        }
        word_ = text(biased + steps);
        return to + steps * stride;
      }
    }
    while (steps > 0) {
      if (form_ == Form::kPacked) {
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
    switch (form_) {
      case Form::kSmall: {
        const std::size_t start = kSmallTexts.start[value_] + 1;  // after the ","
        std::memcpy(to, kSmallTexts.bytes + start, sizeof(std::uint64_t));
        return to + (kSmallTexts.start[value_ + 1] - start);
      }
      case Form::kPacked:
        std::memcpy(to, &word_, sizeof word_);
        return to + size_;
      case Form::kText:
        std::memcpy(to, text_, kRoom);
        return to + size_;
    }
    return to;
  }

 private:
  enum class Form : std::uint8_t {
    kSmall,   // value_, below kSmall
    kPacked,  // word_, size_ and last_
    kText,    // value_, text_ and size_
  };

  Form form_ = Form::kSmall;
  std::uint64_t value_ = 0;
  std::uint64_t word_ = 0;  // the text, when packed
  unsigned last_ = 0;       // where the last digit stands in word_, in bits
  char text_[kRoom] = {};   // the text of a number that is neither small nor packed
  std::size_t size_ = 0;    // the length of the text, when packed or kText
};

static_assert(FileNumber::RoomForSteps(0) >= SmallTexts::kChunk, "room for the copy of WriteSmallSteps");

}  // namespace fetchlist
