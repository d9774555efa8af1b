/*
 * Builds at compile time the table of comma-led decimal texts from which FileNumber writes numbers
 * below 10,000, and reads a number from text as the list counts it.
 */
#include "fetchlist/file_number.h"

namespace fetchlist {

namespace {

constexpr SmallTexts MakeSmallTexts() {
  SmallTexts texts{};
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < SmallTexts::kSmall; ++n) {
    texts.start[n] = static_cast<std::uint16_t>(at);
    texts.bytes[at++] = ',';
    char digits[8] = {};
    std::size_t size = 0;
    // Testing the size first gives 0 its one digit; digits come out last first.
    for (std::uint64_t rest = n; size == 0 || rest != 0; rest /= 10)
      digits[size++] = static_cast<char>('0' + rest % 10);
    // For 12 the low bytes are ',', '1', '2' and the top byte is 3, comma included.
    texts.word[n] = std::uint64_t{1 + size} << SmallTexts::kLengthShift | ',';
    for (unsigned shift = 8; size > 0; shift += 8) {
      texts.word[n] |= std::uint64_t{static_cast<unsigned char>(digits[size - 1])} << shift;
      texts.bytes[at++] = digits[--size];
    }
  }
  texts.start[SmallTexts::kSmall] = static_cast<std::uint16_t>(at);
  return texts;
}

}  // namespace

constexpr SmallTexts kSmallTexts = MakeSmallTexts();
static_assert(kSmallTexts.start[SmallTexts::kSmall] == SmallTexts::kBytes, "every small number's text is there");

std::int64_t ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  // Unsigned arithmetic wraps modulo 2^64 without undefined behaviour: -5 is 0 - 5, and 2^64 - 1
  // becomes -1.
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

}  // namespace fetchlist
