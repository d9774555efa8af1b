// The writer of a background output stream: a ring of blocks and a thread that writes them to the sink in
// order while the stream fills the next one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "frame/buffers.h"
#include "frame/byte_io.h"
#include "frame/platform.h"
#include "frame/status.h"

namespace frame {

// The stream fills one block while the thread writes the others; after the first failure the thread writes
// nothing more.
class BlockWriter {
 public:
  static constexpr std::size_t kRing = 4;

  // The writer, with `first` as its first block of `block_size` bytes and the thread started; null, `first`
  // left as it was, when the other blocks or the thread cannot be had.
  static std::unique_ptr<BlockWriter> Start(ByteSink& sink, Buffer& first, std::size_t block_size);

  ~BlockWriter();  // stops the thread; the blocks still queued are not written
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Queues the filled block (`size` bytes; it is the ring's next) and returns the next to fill, waiting
  // until it is free; `status` takes the first failure so far.
  char* Submit(std::size_t size, Status& status);
  // Waits until every queued block is written; the first failure.
  Status Wait();

 private:
  explicit BlockWriter(ByteSink& sink) : sink_(sink) {}
  static void Run(void* writer);
  void Run();

  ByteSink& sink_;
  Buffer blocks_[kRing];
  std::size_t sizes_[kRing] = {};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;    // the block written next
  std::size_t queued_ = 0;  // blocks filled and not yet written, from head_ on
  bool stopping_ = false;
  Status failure_;
  platform::Thread thread_;
  bool started_ = false;
};

}  // namespace frame
