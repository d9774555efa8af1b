/*
 * Splits a DOS-style command tail into words and matches wildcard patterns against file names,
 * working on Shift-JIS bytes in which characters without a Shift-JIS form appear as marked units.
 * Splitting, the search for the file-name part and matching advance by CharacterSize, so a second
 * byte that equals a backslash or a letter is not taken for one. The functions keep no state
 * between calls; a word that SplitCommandTail flags as a wildcard is the kind of pattern Matches
 * takes.
 */
#include "frame/dos_words.h"

namespace frame::dos {

namespace {

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsQuote(char byte) { return byte == '"' || byte == '\'' || byte == '`'; }

char Folded(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }

// Appends the character at `at` and returns its size.
std::size_t TakeCharacter(std::string_view tail, std::size_t at, std::string& to) {
  // CharacterSize never counts past the end of the tail, so a lead byte in last place is taken
  // alone.
  std::size_t size = CharacterSize(tail.substr(at));
  to.append(tail.substr(at, size));
  return size;
}

// Takes "^" and the character after it at `at`; false when "^" is the last byte.
bool TakeEscape(std::string_view tail, std::size_t& at, std::string& to) {
  if (at + 1 == tail.size()) return false;
  char next = tail[at + 1];
  if (next == 'n' || next == 't') {
    to += next == 'n' ? '\n' : '\t';
    at += 2;
  } else {
    at += 1 + TakeCharacter(tail, at + 1, to);
  }
  return true;
}

// Whether `a` and `b` are the same character: ASCII letters without case, a longer character byte for
// byte (the second byte of a double-byte character is never folded).
bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.size() == 1 ? Folded(a[0]) == Folded(b[0]) : a == b;
}

// Whether `character` is in the set between "[" and "]": one of its characters, or within one of its ranges
// of single-byte characters such as "a-z", without case.
bool InSet(std::string_view set, std::string_view character) {
  for (std::size_t i = 0; i < set.size();) {
    std::size_t size = CharacterSize(set.substr(i));
    // A "-" makes a range only with a character on both sides; in "[a-]" it stands for itself. The
    // three bytes are skipped even when the range misses.
    if (size == 1 && i + 2 < set.size() && set[i + 1] == '-' && CharacterSize(set.substr(i + 2)) == 1) {
      char folded = Folded(character[0]);
      if (character.size() == 1 && Folded(set[i]) <= folded && folded <= Folded(set[i + 2])) return true;
      i += 3;
      continue;
    }
    if (SameCharacter(set.substr(i, size), character)) return true;
    i += size;
  }
  return false;
}

// Matches character by character, so that a pattern byte never meets the second byte of a name's character.
bool MatchFrom(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    char token = pattern.front();
    if (token == '*') {
      pattern.remove_prefix(1);
      for (std::size_t run = 0;; run += CharacterSize(name.substr(run))) {
        // Tries the shortest run first and gives up at a "." or the end: "*.LOG" on "A.B.LOG"
        // fails at run 0, then at run 1, where ".LOG" meets ".B.LOG", and the "." there stops it.
        if (MatchFrom(pattern, name.substr(run))) return true;
        if (run == name.size() || name[run] == '.') return false;
      }
    }
    // Comes after the "*" case, since a star can still match nothing at the end of the name.
    if (name.empty()) return false;
    std::size_t character = CharacterSize(name);
    if (token == '?') {
      if (name.front() == '.') return false;
      pattern.remove_prefix(1);
    } else if (std::size_t close = pattern.find(']', 1); token == '[' && close != std::string_view::npos) {
      if (!InSet(pattern.substr(1, close - 1), name.substr(0, character))) return false;
      pattern.remove_prefix(close + 1);
    } else {
      std::size_t size = CharacterSize(pattern);
      if (!SameCharacter(pattern.substr(0, size), name.substr(0, character))) return false;
      pattern.remove_prefix(size);
    }
    name.remove_prefix(character);
  }
  return name.empty();
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

void AppendMarkedUnit(char16_t unit, std::string& to) {
  to += static_cast<char>(kUnitMark);
  // U+D55C gives FF AD B5 BC: its top four bits are D, the next six 15, the last six 1C, each
  // added to A0.
  for (int shift : {12, 6, 0}) to += static_cast<char>(0xA0 + ((unit >> shift) & 0x3F));
}

bool ReadMarkedUnit(std::string_view text, char16_t& unit) {
  if (text.size() < kMarkedUnitSize || static_cast<unsigned char>(text[0]) != kUnitMark) return false;
  // From here on a failure can leave `unit` partly built, so it counts only when the result is
  // true.
  unit = 0;
  for (std::size_t i = 1; i < kMarkedUnitSize; ++i) {
    unsigned char digit = static_cast<unsigned char>(text[i]);
    if (digit < 0xA0 || digit > 0xDF) return false;
    unit = static_cast<char16_t>(unit << 6 | (digit - 0xA0));
  }
  return true;
}

std::size_t CharacterSize(std::string_view text) {
  // The result is at least 1 even for empty text, so a loop that steps by it always moves on.
  if (text.empty()) return 1;
  char16_t unit = 0, low = 0;
  if (ReadMarkedUnit(text, unit)) {
    bool pair = unit >= 0xD800 && unit <= 0xDBFF && ReadMarkedUnit(text.substr(kMarkedUnitSize), low) &&
                low >= 0xDC00 && low <= 0xDFFF;
    return pair ? 2 * kMarkedUnitSize : kMarkedUnitSize;
  }
  return text.size() >= 2 && IsLeadByte(static_cast<unsigned char>(text[0])) ? 2 : 1;
}

bool SplitCommandTail(std::string_view tail, std::vector<Word>& words, std::string& error) {
  std::size_t at = 0;
  for (;;) {
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    if (at == tail.size()) return true;
    // Made before any quote is read, so a bare pair of quotes still yields an empty word.
    Word word;
    while (at < tail.size() && !IsBlank(tail[at])) {
      char byte = tail[at];
      if (byte == '^') {
        // An escaped "*" does not set `wildcard`, as it never reaches the test for it below.
        if (!TakeEscape(tail, at, word.text)) {
          error = "the command line ends with \"^\"";
          return false;
        }
      } else if (IsQuote(byte)) {
        ++at;
        while (at < tail.size() && tail[at] != byte) {
          if (tail[at] == '^' && byte != '\'') {
            if (!TakeEscape(tail, at, word.text)) {
              error = "the command line ends with \"^\"";
              return false;
            }
          } else {
            at += TakeCharacter(tail, at, word.text);
          }
        }
        if (at == tail.size()) {
          error = std::string("the command line has an unclosed ") + byte;
          return false;
        }
        ++at;
      } else {
        if (byte == '*' || byte == '?' || byte == '[') word.wildcard = true;
        at += TakeCharacter(tail, at, word.text);
      }
    }
    words.push_back(std::move(word));
  }
}

std::size_t FileNamePart(std::string_view name) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < name.size(); at += CharacterSize(name.substr(at))) {
    if (name[at] == '\\' || name[at] == '/' || name[at] == ':') start = at + 1;
  }
  return start;
}

bool Matches(std::string_view pattern, std::string_view name) {
  // A plain byte search is enough, as Shift-JIS second bytes start at 0x40, above "." (0x2E).
  // "README" becomes "README.", so "*.*" matches it, while "*" stops before the dot and fails.
  if (name.find('.') != std::string_view::npos) return MatchFrom(pattern, name);
  std::string dotted(name);
  dotted += '.';
  return MatchFrom(pattern, dotted);
}

}  // namespace frame::dos
