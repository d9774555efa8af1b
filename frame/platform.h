// The frame's only door to the operating system: files by descriptor, the terminal query and the directory
// search. Everything above it speaks in these terms, so another platform needs only another implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// Prepares the standard streams before anything is written: binary mode (the line-end translation is the
// tools' own) and a console that shows colour sequences, where the platform needs either.
void PrepareStandardStreams();

// The command-line words as the platform's start-up makes them: word 0 the program's own path, then the
// arguments. False, with a one-line reason in `error`, when the command line cannot be split.
bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string& error);

// Where the file-name part of a name starts, for naming outputs beside their input: after the last
// directory separator of the platform.
std::size_t FileNamePart(std::string_view name);

// The directory search: appends to `found` the regular files (links followed) that match `pattern`, in the
// search's own order. Finds nothing when the pattern matches no such file or the search fails.
void FindFiles(const std::string& pattern, std::vector<std::string>& found);

}  // namespace frame::platform
