#include "frame/buffers.h"

#include <mutex>

#include "frame/platform.h"

namespace frame {

namespace {

// Enough for what one name holds at once: the reader and its read-ahead ring, the console's block and the
// blocks of the writer rings of two outputs. An address-sanitized build keeps none, so that a view of a
// buffer that outlives it is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKept = 0;
#else
constexpr int kKept = 14;
#endif

struct Kept {
  std::mutex mutex;
  char* buffers[kKept + 1] = {};  // one more, so that neither is empty
  std::size_t sizes[kKept + 1] = {};
};

// Never destroyed: outputs may give buffers back while the program ends.
Kept& TheKept() {
  static Kept* kept = new Kept;
  return *kept;
}

}  // namespace

void BufferReturn::operator()(char* buffer) const {
  if (buffer == nullptr) return;
  Kept& kept = TheKept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (int i = 0; i < kKept; ++i) {
      if (kept.buffers[i] == nullptr) {
        kept.buffers[i] = buffer;
        kept.sizes[i] = size;
        return;
      }
    }
  }
  platform::FreePages(buffer);
}

Buffer TakeBuffer(std::size_t size) {
  Kept& kept = TheKept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (int i = 0; i < kKept; ++i) {
      if (kept.buffers[i] != nullptr && kept.sizes[i] == size) {
        char* buffer = kept.buffers[i];
        kept.buffers[i] = nullptr;
        return Buffer(buffer, BufferReturn{size});
      }
    }
  }
  return Buffer(platform::AllocatePages(size), BufferReturn{size});
}

}  // namespace frame
