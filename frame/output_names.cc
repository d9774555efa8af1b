/*
 * Works out output names and matches extensions from the bytes of the name alone, asking the
 * platform only where the file-name part starts and whether names ignore case.
 */
#include "frame/output_names.h"

#include "frame/platform.h"

namespace frame {

std::string ReplaceLastByte(std::string_view name, char byte) {
  std::string result(name);
  if (!result.empty()) result.back() = byte;
  return result;
}

// Without a dot, find returns npos and substr keeps everything; the result views the caller's
// bytes.
std::string_view Prefix(std::string_view name) { return name.substr(0, name.find('.', platform::FileNamePart(name))); }

bool HasExtension(std::string_view name, std::string_view extension) {
  return platform::kNamesIgnoreCase ? HasExtensionInAnyCase(name, extension) : name.ends_with(extension);
}

bool HasExtensionInAnyCase(std::string_view name, std::string_view extension) {
  // Keeps the subtraction below from wrapping.
  if (name.size() < extension.size()) return false;
  auto folded = [](char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; };
  std::string_view end = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (folded(end[i]) != folded(extension[i])) return false;
  }
  return true;
}

}  // namespace frame
