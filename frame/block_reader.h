// The reads of a read-ahead line reader: a ring of blocks and a thread that fills them from the source, in
// order, while the reader hands out the lines of the blocks filled before.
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

// A read of the line reader, and what was looked for in it by whichever thread made it: the thread that read
// the bytes has them in its cache. `size`: the bytes read; `zero`: the first zero byte among them, or `size`;
// 0, a place not looked at, where the zero byte was not looked for.
struct ReadFindings {
  std::size_t size = 0, zero = 0;
};
// The findings of a read of `size` bytes at `bytes`, the zero byte looked for.
ReadFindings FindingsOf(const char* bytes, std::size_t size);

// Each block has `room` bytes before its read area, which starts on a page boundary, and `after` bytes after
// it. The thread reads until the source ends or fails, and then reads nothing more.
class BlockReader {
 public:
  static constexpr std::size_t kRing = 4;
  static constexpr std::size_t kPage = platform::kPage;

  // What one read gave: `size` bytes at `data`, and what was found in them; with `last`, the source has nothing after
  // them (it ended, or failed with `status`).
  struct Filled {
    char* data = nullptr;
    std::size_t size = 0;
    ReadFindings found;
    bool last = false;
    Status status;
  };

  // The reader, its blocks had and its thread started; null when either cannot be had.
  static std::unique_ptr<BlockReader> Start(ByteSource& source, std::size_t room, std::size_t read_size,
                                            std::size_t after);
  // Where a block's read area is: the first page boundary at least `room` bytes into `block`.
  static char* ReadArea(char* block, std::size_t room);

  ~BlockReader();  // stops the thread once its read in progress, if any, returns
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block filled, waiting until it is; not after a `last` one. It stays the caller's, its bytes and
  // the room before them free to change, until Release.
  Filled Take();
  // Gives the block taken first of those still taken back to be filled again.
  void Release();

 private:
  BlockReader(ByteSource& source, std::size_t room, std::size_t read_size)
      : source_(source), room_(room), read_size_(read_size) {}
  static void Run(void* reader);
  void Run();

  ByteSource& source_;
  const std::size_t room_, read_size_;
  Buffer blocks_[kRing];
  Filled filled_[kRing];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;   // the block taken next
  std::size_t ready_ = 0;  // blocks filled and not yet taken, from next_ on
  std::size_t taken_ = 0;  // blocks taken and not yet given back, right before next_
  bool ended_ = false;     // the source has ended or failed: nothing more is read
  bool stopping_ = false;
  platform::Thread thread_;
  bool started_ = false;
};

}  // namespace frame
