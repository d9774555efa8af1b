/*
 * Derives and tests names as plain bytes, so case counts.
 */
#include "frame/naming.h"

#include "frame/platform.h"

namespace frame {

std::string ReplaceLastByte(std::string_view name, char byte) {
  std::string result(name);
  if (!result.empty()) result.back() = byte;
  return result;
}

// The dot is sought from FileNamePart on; without one, npos makes substr return the whole name.
std::string_view Prefix(std::string_view name) { return name.substr(0, name.find('.', platform::FileNamePart(name))); }

bool HasExtension(std::string_view name, std::string_view extension) { return name.ends_with(extension); }

}  // namespace frame
