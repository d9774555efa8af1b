// sendlist's tool parameters.
#pragma once

#include "frame/tool.h"

namespace sendlist {

extern const frame::ToolParams kTool;

// The upload list's name: the prefix followed by "UP.APP".
frame::OutputNames NameOutputs(std::string_view input);

}  // namespace sendlist
