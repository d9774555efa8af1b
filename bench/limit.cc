// The I/O limit of a one-pass converter: reads a file to its end in blocks of 128 KiB and writes a given
// number of bytes in large blocks, doing no conversion at all.
//   limit IN BYTES OUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: limit IN BYTES OUT\n");
    return 2;
  }
  constexpr std::size_t kReadBlock = 128 * 1024, kWriteBlock = 1024 * 1024;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("limit");
    return 1;
  }
  auto read_buffer = std::make_unique<char[]>(kReadBlock);
  auto write_buffer = std::make_unique<char[]>(kWriteBlock);
  std::memset(write_buffer.get(), 'x', kWriteBlock);
  while (read(in, read_buffer.get(), kReadBlock) > 0) {
  }
  for (unsigned long long left = std::strtoull(argv[2], nullptr, 10); left > 0;) {
    std::size_t part = left < kWriteBlock ? static_cast<std::size_t>(left) : kWriteBlock;
    if (!WriteAll(out, write_buffer.get(), part)) {
      std::perror("limit");
      return 1;
    }
    left -= part;
  }
  return close(out) == 0 ? 0 : 1;
}
