// The name list: the command-line words after the directory search, which replaces each word that finds
// files by the files it finds.
#pragma once

#include <string>
#include <vector>

namespace frame {

// Entry 0 is word 0, the program's own path, as it stands. Every later word, in order: where the search does
// not give back stored names (POSIX), a word that names something (a file, a folder, a link, a dangling link)
// or holds none of "*", "?" and "[" stays as it is; any other word is searched for as a pattern, and the
// files it finds replace it, in the search's order; a word that finds nothing stays as it is. The list owns
// copies of its names.
std::vector<std::string> ExpandWords(const std::vector<std::string>& words);

}  // namespace frame
