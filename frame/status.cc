#include "frame/status.h"

#include <string.h>

namespace frame {

// The C library's text for the code, in the C locale that the tools keep for their character handling.
std::string_view Status::text() const { return strerror(code_); }

}  // namespace frame
