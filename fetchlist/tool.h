// fetchlist's tool parameters.
#pragma once

#include "frame/tool.h"

namespace fetchlist {

extern const frame::ToolParams kTool;

// The text file (prefix + "_UP.TXT"), which the driver opens, and the download list (prefix + "DOWN.APP"),
// which the maker opens when it needs one.
frame::OutputNames NameOutputs(std::string_view input);

}  // namespace fetchlist
