// The I/O limit of a one-pass converter shaped as the tools are where a second processor is there: a thread
// reads the input ahead in a ring of four blocks of 128 KiB, the main thread copies each block into an
// output block of 256 KiB, and a thread writes the output blocks from a ring of four. No conversion at all:
// what no design of that shape beats, whatever its conversion costs. The output and its folder are synced at
// the end, as limit's.
//   limit_threads IN BYTES OUT
// It writes BYTES bytes: the input's, then all 'x' where BYTES is more than the input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "floor.h"

namespace {

constexpr std::size_t kOutBlock = 256 * 1024;

// Blocks handed from one thread to another in order: the producer fills the block at the tail, the
// consumer takes the one at the head; a size of 0 ends the stream.
class Ring {
 public:
  static constexpr int kBlocks = 4;

  bool Allocate(std::size_t size) {
    for (char*& block : blocks_) {
      block = floor_io::PageAligned(size);
      if (block == nullptr) return false;
    }
    return true;
  }
  // The producer's next block, once the consumer is done with it.
  char* Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kBlocks; });
    return blocks_[(head_ + queued_) % kBlocks];
  }
  void Put(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[(head_ + queued_) % kBlocks] = size;
    ++queued_;
    changed_.notify_all();
  }
  // The consumer's next block and its size.
  char* Take(std::size_t& size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ > 0; });
    size = sizes_[head_];
    return blocks_[head_];
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = (head_ + 1) % kBlocks;
    --queued_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  char* blocks_[kBlocks] = {};
  std::size_t sizes_[kBlocks] = {};
  int head_ = 0, queued_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: limit_threads IN BYTES OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static Ring input, output;
  char* filler = floor_io::WriteBlock();
  if (in < 0 || out < 0 || filler == nullptr || !input.Allocate(floor_io::kReadBlock) || !output.Allocate(kOutBlock)) {
    std::perror("limit_threads");
    return 1;
  }
  std::thread reader([in] {
    for (;;) {
      char* block = input.Free();
      ssize_t got = read(in, block, floor_io::kReadBlock);
      input.Put(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (got <= 0) return;
    }
  });
  bool written = true;
  std::thread writer([out, &written] {
    for (;;) {
      std::size_t size = 0;
      const char* block = output.Take(size);
      if (size == 0) return;
      written = written && floor_io::WriteBytes(out, block, size);
      output.Done();
    }
  });

  unsigned long long left = std::strtoull(argv[2], nullptr, 10);
  char* to = output.Free();
  std::size_t used = 0;
  // Appends `size` bytes of `from` (no more than are left to write), handing each output block over as
  // it fills.
  auto append = [&](const char* from, std::size_t size) {
    size = static_cast<std::size_t>(std::min<unsigned long long>(size, left));
    left -= size;
    while (size > 0) {
      std::size_t part = std::min(size, kOutBlock - used);
      std::memcpy(to + used, from, part);
      used += part;
      from += part;
      size -= part;
      if (used == kOutBlock) {
        output.Put(used);
        to = output.Free();
        used = 0;
      }
    }
  };
  for (;;) {
    std::size_t size = 0;
    const char* block = input.Take(size);
    if (size == 0) break;
    append(block, size);
    input.Done();
  }
  while (left > 0) append(filler, floor_io::kWriteBlock);
  if (used > 0) {
    output.Put(used);
    output.Free();  // room for the end
  }
  output.Put(0);
  reader.join();
  writer.join();
  if (!written || !floor_io::SyncOutput(out, argv[3])) {
    std::perror("limit_threads");
    return 1;
  }
  return close(out) == 0 ? 0 : 1;
}
