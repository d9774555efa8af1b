// What the I/O limits (limit.cc, limit_many.cc) share: page-aligned buffers and a whole write.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The block written: all 'x'.
inline char* WriteBlock() {
  char* block = PageAligned(kWriteBlock);
  if (block != nullptr) std::memset(block, 'x', kWriteBlock);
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

}  // namespace floor_io
