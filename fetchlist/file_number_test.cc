#include "fetchlist/file_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace fetchlist {
namespace {

std::string Decimal(std::uint64_t value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value)).ptr);
}

// What WriteSteps writes and the number then holds, by plain arithmetic.
std::string ExpectedSteps(std::uint64_t start, std::size_t steps) {
  std::string expected;
  for (std::size_t i = 1; i <= steps; ++i) {
    expected += ',';
    expected += Decimal(start + i);
  }
  expected += '|';
  return expected.append(Decimal(start + steps));
}

std::string WrittenSteps(FileNumber number, std::size_t steps) {
  std::vector<char> room(FileNumber::RoomForSteps(steps) + FileNumber::kRoom);
  std::string written(room.data(), number.WriteSteps(room.data(), steps));
  char* end = number.CopyTo(room.data());
  return written + "|" + std::string(room.data(), end);
}

// A continuation line "x" + `digits` read the short way, from a buffer with room after it as the reader's.
FileNumber ReadShort(const std::string& digits) {
  std::string line = "x" + digits + "\n";
  std::size_t run = 0;
  while (line[1 + run] >= '0' && line[1 + run] <= '9') ++run;
  const std::string buffer = line + std::string(FileNumber::kReadableAfter, '7');
  FileNumber number;
  number.Read(std::string_view(buffer.data() + 1, line.size() - 1), run);
  return number;
}

// Numbers around each power of ten, around the sign's change and near zero, each set, read as text (with
// leading zeros), read the short way where the line allows, stepped 0 to 20 times at once and one at a time:
// the texts are those of 64-bit arithmetic.
TEST(FileNumberTest, StepsAndReadsAsPlainArithmetic) {
  std::vector<std::uint64_t> starts;
  std::uint64_t power = 1;
  for (int k = 0; k <= 19; ++k, power *= 10) {
    for (std::uint64_t d = 0; d <= 18; ++d) starts.push_back(power - 9 + d);
  }
  const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  for (std::uint64_t d = 0; d <= 18; ++d) starts.push_back(largest - 9 + d);
  for (std::uint64_t d = 0; d <= 18; ++d) starts.push_back(std::uint64_t{0} - 9 + d);

  std::size_t failures = 0;
  for (std::uint64_t start : starts) {
    const std::string text = Decimal(start);
    std::vector<std::pair<std::string, FileNumber>> ways;
    FileNumber set;
    set.Set(start);
    ways.emplace_back("set", set);
    for (const std::string& zeros : {std::string(), std::string("000")}) {
      FileNumber read;
      const bool negative = text[0] == '-';
      read.Read(negative ? "-" + zeros + text.substr(1) : zeros + text);
      ways.emplace_back("read " + zeros + text, read);
      if (!negative && 1 + zeros.size() + text.size() < 16)
        ways.emplace_back("short " + zeros + text, ReadShort(zeros + text));
    }
    for (auto& [way, number] : ways) {
      for (std::size_t steps = 0; steps <= 20 && failures < 5; ++steps) {
        const std::string expected = ExpectedSteps(start, steps);
        std::string at_once = WrittenSteps(number, steps);
        FileNumber stepped = number;
        for (std::size_t i = 0; i < steps; ++i) stepped.Step();
        const std::string one_by_one = WrittenSteps(stepped, 0);
        if (at_once != expected || one_by_one != std::string("|").append(Decimal(start + steps))) {
          ++failures;
          ADD_FAILURE() << way << ", " << steps << " steps: " << at_once << " / " << one_by_one << ", not " << expected;
        }
      }
    }
  }
}

// The value of up to eight digits, from the digits and from a packed number's word; the bytes after the
// digits are digits too, which must not count.
TEST(FileNumberTest, DigitsValueIsTheTextsNumber) {
  for (std::string_view digits :
       {"", "0", "7", "10", "0012", "1234", "00000000", "9999999", "10000000", "12345678", "99999999"}) {
    const std::string buffer = std::string(digits) + "98765432";
    std::uint64_t value = 0;
    for (char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    EXPECT_EQ(FileNumber::DigitsValue(buffer.data(), digits.size()), value) << digits;
    FileNumber number;
    number.Set(value);
    if (value >= FileNumber::kSmall) {
      EXPECT_EQ(number.PackedValue(), value) << digits;
    }
  }
}

// Every small number: its text as WriteSmall writes it after the ",", and its value read back from its text
// by SmallDigitsValue, with leading zeros up to four digits and digits after it that must not count.
TEST(FileNumberTest, SmallNumbersWriteAndReadTheirTexts) {
  std::size_t failures = 0;
  for (std::uint64_t value = 0; value < FileNumber::kSmall && failures < 5; ++value) {
    char room[16];
    const std::string written(room, FileNumber::WriteSmall(room, value));
    const std::string text = Decimal(value);
    std::uint64_t read = 0;
    for (std::size_t zeros = 0; text.size() + zeros <= 4; ++zeros) {
      const std::string buffer = std::string(zeros, '0') + text + "9876";
      read = FileNumber::SmallDigitsValue(buffer.data(), zeros + text.size());
      if (read != value) break;
    }
    if (written != "," + text || read != value) {
      ++failures;
      ADD_FAILURE() << value << ": written " << written << ", read " << read;
    }
  }
}

TEST(FileNumberTest, ReadNumberTakesBlanksOneSignAndDigits) {
  struct Case {
    std::string_view text;
    std::int64_t value;
  } cases[] = {
      {"", 0},
      {"-", 0},
      {"+12-3", 12},
      {" \t-5x", -5},
      {"- 5", 0},
      {"0012", 12},
      {"\n7", 0},
      {"--1", 0},
      {"18446744073709551615", -1},
      {"9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace fetchlist
