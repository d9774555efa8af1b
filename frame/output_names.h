// The rules that derive output names from an input name. Output names stand beside their input: only the
// file-name part, after the platform's last directory separator, is looked at.
#pragma once

#include <string>
#include <string_view>

namespace frame {

// The outputs of one input: the driver opens the first; the converter, by name, the second when there is one.
struct OutputNames {
  std::string first;
  std::string second;
};

// The name with its last byte replaced by `byte` (boardlog's "$" rule). An empty name stays empty.
std::string ReplaceLastByte(std::string_view name, char byte);

// The name up to the first "." of its file-name part, the directory part whole; all of it when there is none.
std::string_view Prefix(std::string_view name);

// Whether the name's last bytes are `extension`: byte for byte, or, where names ignore case (Windows), with
// ASCII letters of either case.
bool HasExtension(std::string_view name, std::string_view extension);

// Whether the name's last bytes are `extension` with ASCII letters of either case, wherever it runs.
bool HasExtensionInAnyCase(std::string_view name, std::string_view extension);

}  // namespace frame
