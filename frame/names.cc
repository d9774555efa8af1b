/*
 * Searches for every word after the first and keeps a word whose search adds nothing.
 */
#include "frame/names.h"

#include "frame/platform.h"

namespace frame {

std::vector<std::string> ExpandWords(std::span<const char* const> words) {
  std::vector<std::string> names;
  // subspan(1) needs at least one word, so an empty list returns first.
  if (words.empty()) return names;
  names.emplace_back(words[0]);
  for (const char* word : words.subspan(1)) {
    std::size_t before = names.size();
    platform::FindFiles(word, names);
    if (names.size() == before) names.emplace_back(word);
  }
  return names;
}

}  // namespace frame
