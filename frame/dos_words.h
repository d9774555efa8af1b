// The DOS start-up's command-line rules: how the command tail is split into words, and how an unquoted
// wildcard word is matched against the names of its folder before the tool starts. Pure functions over
// bytes; the platform layer that has a DOS-style command line (Windows) applies them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frame::dos {

// A word of the command tail, and whether it holds "*", "?" or "[" outside quotes (then the start-up
// replaces it by the names it matches).
struct Word {
  std::string text;
  bool wildcard = false;
};

// Splits a command tail: blanks and tabs separate words; a stretch between quotes (", ' or `) belongs to the
// word, quotes removed; "^" takes the next character literally except between single quotes, "^n" giving a
// line feed and "^t" a tab; a Shift-JIS double-byte character is taken whole. False, with a one-line reason
// in `error`, for an unclosed quote or a "^" at the very end.
bool SplitCommandTail(std::string_view tail, std::vector<Word>& words, std::string& error);

// Whether the Shift-JIS byte starts a double-byte character.
bool IsLeadByte(unsigned char byte);

// A name may hold characters that have no Shift-JIS form (Windows stores names in UTF-16). Each UTF-16 unit
// of such a character is held as four bytes: kUnitMark, a byte that no Shift-JIS text holds, and the unit's
// value in three bytes of 0xA0-0xDF, six bits each, high bits first. So no byte of it is ASCII or starts a
// double-byte character, and in byte order such a character comes after every Shift-JIS one, by its units.
inline constexpr unsigned char kUnitMark = 0xFF;
inline constexpr std::size_t kMarkedUnitSize = 4;
void AppendMarkedUnit(char16_t unit, std::string& to);
// The unit that `text` starts with when it starts with a whole marked unit.
bool ReadMarkedUnit(std::string_view text, char16_t& unit);

// The size of the character that `text` starts with: 2 for a Shift-JIS double-byte character, 4 for a marked
// unit or 8 for a marked surrogate pair, else 1.
std::size_t CharacterSize(std::string_view text);

// Where the file-name part of a name starts on Windows: after its last "\", "/" or ":". Shift-JIS aware: the
// second byte of a double-byte character is never a separator.
std::size_t FileNamePart(std::string_view name);

// Whether `name` (a name of a folder, without its folder) matches `pattern` by the start-up's rules, character
// by character (a double-byte character or a marked character is one): ASCII letters compare without case, the second
// byte of a double-byte character never; "*" matches any run of characters that does not cross a "."; "?" one character
// other than "."; "[...]" one character of the set, which may hold ranges such as "a-z"; a name without "." is matched
// as if it ended with ".".
bool Matches(std::string_view pattern, std::string_view name);

}  // namespace frame::dos
