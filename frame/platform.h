// The frame's only door to the operating system: files by descriptor, the terminal query and the directory
// search. Everything above it speaks in these terms, so another platform needs only another implementation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/status.h"

namespace frame::platform {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A descriptor, or -1 with the reason in `status`.
struct Opened {
  int fd = -1;
  Status status;
};

// Opens an existing file for reading. A directory is refused with EISDIR, as no converter can read one.
Opened OpenForReading(const std::string& name);
// Creates a file for writing, or truncates the existing one.
Opened OpenForWriting(const std::string& name);

// Whether something other than a directory stands at `name` (links followed), readable or not.
bool FileExists(const std::string& name);

// Reads up to `capacity` bytes; 0 at the end of the file. Interrupted reads are retried.
long Read(int fd, char* buffer, std::size_t capacity, Status& status);
// Writes all `size` bytes, looping over short and interrupted writes.
Status WriteAll(int fd, const char* data, std::size_t size);
Status Close(int fd);
bool IsTerminal(int fd);

// The directory search: appends to `found` the regular files (links followed) that match `pattern`, in the
// search's own order. Finds nothing when the pattern matches no such file or the search fails.
void FindFiles(const std::string& pattern, std::vector<std::string>& found);

}  // namespace frame::platform
