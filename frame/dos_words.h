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

// Where the file-name part of a name starts on Windows: after its last "\", "/" or ":". Shift-JIS aware: the
// second byte of a double-byte character is never a separator.
std::size_t FileNamePart(std::string_view name);

// Whether `name` (a name of a folder, without its folder) matches `pattern` by the start-up's rules, character
// by character (a double-byte character is one): ASCII letters compare without case, the second byte of a
// double-byte character never; "*" matches any run of characters that does not cross a "."; "?" one
// character other than "."; "[...]" one character of the set, which may hold ranges such as "a-z"; a name
// without "." is matched as if it ended with ".".
bool Matches(std::string_view pattern, std::string_view name);

}  // namespace frame::dos
