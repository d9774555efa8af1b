// POSIX implementation of the platform layer.
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/platform.h"

namespace frame {

std::string_view Status::text() const { return strerror(code_); }

namespace platform {

namespace {

Opened OpenWith(const std::string& name, int flags) {
  Opened result;
  do {
    result.fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (result.fd < 0 && errno == EINTR);
  if (result.fd < 0) result.status = Status::FromErrno(errno);
  return result;
}

}  // namespace

Opened OpenForReading(const std::string& name) {
  Opened result = OpenWith(name, O_RDONLY);
  struct stat info;
  if (result.fd >= 0 && fstat(result.fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(result.fd);
    result.fd = -1;
    result.status = Status::FromErrno(EISDIR);
  }
  return result;
}

Opened OpenForWriting(const std::string& name) { return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC); }

bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

long Read(int fd, char* buffer, std::size_t capacity, Status& status) {
  ssize_t got;
  do {
    got = read(fd, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) status = Status::FromErrno(errno);
  return got;
}

Status WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return Status::Ok();
}

Status Close(int fd) {
  // On Linux the descriptor is gone even when close reports EINTR, so it is never retried.
  return close(fd) == 0 || errno == EINTR ? Status::Ok() : Status::FromErrno(errno);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void PrepareStandardStreams() {}

bool CommandLineWords(int argc, const char* const* argv, std::vector<std::string>& words, std::string&) {
  // The shell has split and expanded the words already.
  words.assign(argv, argv + argc);
  return true;
}

std::size_t FileNamePart(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

void FindFiles(const std::string& pattern, std::vector<std::string>& found) {
  glob_t matches{};
  // No escapes, braces or tildes: the word is the pattern as it stands. The sort is glob's own, which is
  // byte order in the C locale that the tools run in.
  if (glob(pattern.c_str(), GLOB_NOESCAPE, nullptr, &matches) == 0) {
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
      struct stat info;
      if (stat(matches.gl_pathv[i], &info) == 0 && S_ISREG(info.st_mode)) found.emplace_back(matches.gl_pathv[i]);
    }
  }
  globfree(&matches);
}

}  // namespace platform
}  // namespace frame
