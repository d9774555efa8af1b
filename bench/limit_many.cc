// The I/O limit of a run over many names: the file operations that a tool must do for each input and output,
// in one process, with no conversion at all.
//   limit_many < LIST
// Each line of LIST is an input's path, then for each of its outputs the output's name in the input's folder
// and its size, all separated by tabs. For each input: the folder opened once, the input opened and read to
// its end; each output written to an unnamed file in that folder, synced and linked to its name, or where a
// file stands there linked to a temporary name and renamed over it; then the folder synced. That is what an
// output must go through so that a crash at any point leaves either the earlier file or the whole new one.
// Buffers start on a page boundary (floor.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floor.h"

namespace {

using floor_io::kReadBlock;

// Links the unnamed file `fd` into `folder` as `name`: by the descriptor itself where the process may, else
// through its /proc path.
bool Link(int fd, int folder, const char* name) {
  static bool by_path = false;
  if (!by_path) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT) return false;
    by_path = true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "limit_many: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

bool Output(int folder, const std::string& name, std::size_t size, const char* data) {
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(name);
  bool done = floor_io::WriteBytes(fd, data, size) && fdatasync(fd) == 0;
  if (done && !Link(fd, folder, name.c_str())) {
    // A file stands at the name: the output replaces it in one rename, through a temporary name.
    const std::string temporary = "." + name + ".new";
    done = errno == EEXIST && Link(fd, folder, temporary.c_str()) &&
           renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  }
  if (close(fd) != 0) done = false;
  return done || Fail(name);
}

// One line of the list.
bool Name(const std::vector<std::string>& fields, char* read_buffer, const char* write_buffer) {
  const std::string& input = fields[0];
  std::size_t slash = input.rfind('/');
  std::string folder_path = slash == std::string::npos ? "." : input.substr(0, slash + 1);
  int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Fail(folder_path);
  int in = openat(folder, input.c_str() + (slash == std::string::npos ? 0 : slash + 1), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(input);
  while (read(in, read_buffer, kReadBlock) > 0) {
  }
  close(in);
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    if (!Output(folder, fields[i], std::strtoull(fields[i + 1].c_str(), nullptr, 10), write_buffer)) return false;
  }
  bool synced = fsync(folder) == 0;
  close(folder);
  return synced || Fail(folder_path);
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: limit_many < LIST\n");
    return 2;
  }
  char* read_buffer = floor_io::PageAligned(kReadBlock);
  if (read_buffer == nullptr) return 1;
  // The whole list is read before the first name, so that its reading is not timed with the names.
  std::string list;
  for (ssize_t got; (got = read(0, read_buffer, kReadBlock)) > 0;)
    list.append(read_buffer, static_cast<std::size_t>(got));
  std::vector<std::vector<std::string>> lines;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::vector<std::string> fields;
    for (std::size_t at = start; at <= end;) {
      std::size_t tab = list.find('\t', at);
      if (tab == std::string::npos || tab > end) tab = end;
      fields.push_back(list.substr(at, tab - at));
      at = tab + 1;
    }
    if (!fields[0].empty()) lines.push_back(std::move(fields));
    start = end + 1;
  }
  std::size_t longest = 0;
  for (const auto& fields : lines) {
    for (std::size_t i = 2; i < fields.size(); i += 2) {
      longest = std::max<std::size_t>(longest, std::strtoull(fields[i].c_str(), nullptr, 10));
    }
  }
  const char* write_buffer = floor_io::WriteBlock(longest);
  if (write_buffer == nullptr) return 1;
  for (const auto& fields : lines) {
    if (!Name(fields, read_buffer, write_buffer)) return 1;
  }
  return 0;
}
