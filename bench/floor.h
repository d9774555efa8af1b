// What the I/O limits (limit*.cc) share: page-aligned buffers, a whole write and the syncs of an output.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace floor_io {

constexpr std::size_t kReadBlock = 128 * 1024, kWriteBlock = 1024 * 1024;

// A buffer of `size` bytes that starts on a page boundary, or null. A read into a buffer that starts a few
// bytes past one costs the kernel's copy several times as much on some machines (the copy then runs
// unaligned on every cache line), and a floor slowed that way would flatter every figure measured against it.
// Never freed: the limits hold their buffers until they end.
inline char* PageAligned(std::size_t size) {
  constexpr std::size_t kPage = 4096;
  char* memory = static_cast<char*>(std::malloc(size + kPage));
  if (memory == nullptr) return nullptr;
  return memory + (kPage - reinterpret_cast<std::uintptr_t>(memory) % kPage) % kPage;
}

// The block written: all 'x', or its first `used` bytes where no write is longer (the pages after them are
// never touched, so that a floor of small outputs pays no faults for them).
inline char* WriteBlock(std::size_t used = kWriteBlock) {
  char* block = PageAligned(kWriteBlock);
  if (block != nullptr) std::memset(block, 'x', used < kWriteBlock ? used : kWriteBlock);
  return block;
}

// Writes `size` bytes of `block` (kWriteBlock at a time) to `fd`.
inline bool WriteBytes(int fd, const char* block, unsigned long long size) {
  while (size > 0) {
    std::size_t part = size < kWriteBlock ? static_cast<std::size_t>(size) : kWriteBlock;
    for (const char* data = block; part > 0;) {
      ssize_t put = write(fd, data, part);
      if (put <= 0) return false;
      data += put;
      part -= static_cast<std::size_t>(put);
      size -= static_cast<std::size_t>(put);
    }
  }
  return true;
}

// Syncs the output `fd`, named `path`, and then its folder, as each output of the tools is synced before it
// takes its name and its folder after: the floor of a tool on a disk. bench/nosync, preloaded, makes both
// calls do nothing for the floor without syncs.
inline bool SyncOutput(int fd, [[maybe_unused]] const char* path) {
#if defined(_WIN32)
  return _commit(fd) == 0;  // a folder there has nothing to sync
#else
  if (fdatasync(fd) != 0) return false;
  std::string folder = path;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0) return false;
  const bool synced = fsync(folder_fd) == 0;
  close(folder_fd);
  return synced;
#endif
}

}  // namespace floor_io
