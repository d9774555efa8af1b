// boardlog's tool parameters.
#pragma once

#include "frame/tool.h"

namespace boardlog {

extern const frame::ToolParams kTool;

// The converted log's name: the capture log's name with its last byte replaced by "$".
frame::OutputNames NameOutputs(std::string_view input);

}  // namespace boardlog
