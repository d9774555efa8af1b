// The console's texts in the two charsets the tools speak: the Shift-JIS bytes of the DOS programs, and the
// same characters in UTF-8 for a terminal whose locale is UTF-8. Each text holds both forms, made at compile
// time from one literal; the charset is chosen once, at start-up.
#pragma once

#include <string_view>

namespace frame {

enum class Charset { kShiftJis, kUtf8 };

class Text {
 public:
  constexpr Text(std::string_view shift_jis, std::u8string_view utf8) : shift_jis_(shift_jis), utf8_(utf8) {}

  std::string_view In(Charset charset) const {
    if (charset == Charset::kShiftJis) return shift_jis_;
    return std::string_view(reinterpret_cast<const char*>(utf8_.data()), utf8_.size());
  }
  constexpr std::string_view shift_jis() const { return shift_jis_; }

 private:
  std::string_view shift_jis_;
  std::u8string_view utf8_;
};

}  // namespace frame

// Both forms of one string literal. The source that uses it is compiled with the Shift-JIS execution
// character set (CMake's shift_jis_texts), which turns the plain literal into Shift-JIS; a u8 literal stays
// UTF-8 whatever that set is.
#define FRAME_TEXT(literal) ::frame::Text(literal, u8##literal)
