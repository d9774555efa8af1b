#include "frame/dos_words.h"

namespace frame::dos {

namespace {

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsQuote(char byte) { return byte == '"' || byte == '\'' || byte == '`'; }

char Folded(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }

// Appends the character at `at` (one byte, or two for a double-byte character) and returns its size.
std::size_t TakeCharacter(std::string_view tail, std::size_t at, std::string& to) {
  std::size_t size = IsLeadByte(static_cast<unsigned char>(tail[at])) && at + 1 < tail.size() ? 2 : 1;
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

// Whether the character `byte` is in the set between "[" and "]" (ranges included), without case.
bool InSet(std::string_view set, char byte) {
  char folded = Folded(byte);
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i + 2 < set.size() && set[i + 1] == '-') {
      if (Folded(set[i]) <= folded && folded <= Folded(set[i + 2])) return true;
      i += 2;
    } else if (Folded(set[i]) == folded) {
      return true;
    }
  }
  return false;
}

bool MatchFrom(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    char token = pattern.front();
    if (token == '*') {
      pattern.remove_prefix(1);
      for (std::size_t run = 0;; ++run) {
        if (MatchFrom(pattern, name.substr(run))) return true;
        if (run == name.size() || name[run] == '.') return false;
      }
    }
    if (name.empty()) return false;
    if (token == '?') {
      if (name.front() == '.') return false;
      pattern.remove_prefix(1);
    } else if (std::size_t close = pattern.find(']', 1); token == '[' && close != std::string_view::npos) {
      if (!InSet(pattern.substr(1, close - 1), name.front())) return false;
      pattern.remove_prefix(close + 1);
    } else {
      if (Folded(token) != Folded(name.front())) return false;
      pattern.remove_prefix(1);
    }
    name.remove_prefix(1);
  }
  return name.empty();
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool SplitCommandTail(std::string_view tail, std::vector<Word>& words, std::string& error) {
  std::size_t at = 0;
  for (;;) {
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    if (at == tail.size()) return true;
    Word word;
    while (at < tail.size() && !IsBlank(tail[at])) {
      char byte = tail[at];
      if (byte == '^') {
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

std::size_t FileNamePart(std::string_view word) {
  std::size_t separator = word.rfind('\\');
  if (separator == std::string_view::npos) separator = word.rfind(':');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool Matches(std::string_view pattern, std::string_view name) {
  if (name.find('.') != std::string_view::npos) return MatchFrom(pattern, name);
  std::string dotted(name);
  dotted += '.';
  return MatchFrom(pattern, dotted);
}

}  // namespace frame::dos
