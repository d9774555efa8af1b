#include "frame/naming.h"

namespace frame {

std::string ReplaceLastByte(std::string_view name, char byte) {
  std::string result(name);
  if (!result.empty()) result.back() = byte;
  return result;
}

std::string_view Prefix(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t file_part = slash == std::string_view::npos ? 0 : slash + 1;
  return name.substr(0, name.find('.', file_part));
}

bool HasExtension(std::string_view name, std::string_view extension) { return name.ends_with(extension); }

}  // namespace frame
