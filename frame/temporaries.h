// The temporary outputs that exist at this moment, kept where a signal handler can reach them: a fixed table
// of names, changed and read without locks or allocation in the handler.
#pragma once

#include <string>

#include "frame/platform.h"

namespace frame::temporaries {

// Makes a new file of a short name of its own (".bt" and six letters or digits) in `folder` (empty, or ending
// with its separator) with `create_exclusively`, trying other names while one exists; the file is tracked
// before it exists, and `temporary` receives its name (empty when none could be made).
platform::Opened Create(const std::string& folder, platform::Opened (*create_exclusively)(const std::string& name),
                        std::string& temporary);

// Starts tracking a copy of `name`.
void Add(const std::string& name);
// Stops tracking `name`.
void Drop(const std::string& name);
// Calls `remove` with every name tracked now. Safe in a signal handler: no allocation, no lock.
void RemoveAll(void (*remove)(const char* name));

}  // namespace frame::temporaries
