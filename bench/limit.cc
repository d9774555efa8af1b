// The I/O limit of a one-pass converter: reads a file to its end in blocks of 128 KiB and writes a given
// number of bytes in blocks of 1 MiB, doing no conversion at all, then syncs the output and its folder.
//   limit IN BYTES OUT
// Both buffers start on a page boundary (floor.h says why).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "floor.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: limit IN BYTES OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* read_buffer = floor_io::PageAligned(floor_io::kReadBlock);
  char* write_block = floor_io::WriteBlock();
  if (in < 0 || out < 0 || read_buffer == nullptr || write_block == nullptr) {
    std::perror("limit");
    return 1;
  }
  while (read(in, read_buffer, floor_io::kReadBlock) > 0) {
  }
  if (!floor_io::WriteBytes(out, write_block, std::strtoull(argv[2], nullptr, 10)) ||
      !floor_io::SyncOutput(out, argv[3])) {
    std::perror("limit");
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
