#include "frame/name_list.h"

#include "frame/platform.h"

namespace frame {

std::vector<std::string> ExpandWords(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  if (words.empty()) return names;
  names.push_back(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!platform::kSearchGivesStoredNames) {
      // A word that names something is that name, not a pattern: a file called "A[1].PAD" stays itself. A
      // word without "*", "?" or "[" is no pattern either, whatever stands there, and needs no look.
      if (word.find_first_of("*?[") == std::string::npos || platform::EntryAt(word) != platform::Entry::kNothing) {
        names.push_back(word);
        continue;
      }
    }
    std::size_t before = names.size();
    platform::FindFiles(word, names);
    if (names.size() == before) names.emplace_back(word);
  }
  return names;
}

}  // namespace frame
