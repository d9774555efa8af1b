// Large buffers kept from one file to the next. A run over many small files would otherwise have the heap
// grow and shrink, or a block mapped and unmapped, for every name: its buffers are larger than what the
// allocator keeps for itself.
#pragma once

#include <cstddef>
#include <memory>

namespace frame {

// Gives a buffer back to be kept (Buffer's deleter).
struct BufferReturn {
  std::size_t size = 0;
  void operator()(char* buffer) const;
};
using Buffer = std::unique_ptr<char[], BufferReturn>;

// A buffer of `size` bytes, on a page boundary: one given back earlier with that size where one is kept, else
// a new one, or null when no memory is left (the failure is the caller's to tell, not the end of the
// program). Its bytes are whatever they were. Buffers are taken and given back from any thread; a few of them are kept
// and the rest released.
Buffer TakeBuffer(std::size_t size);

}  // namespace frame
