#include "frame/block_reader.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

namespace frame {

ReadFindings FindingsOf(const char* bytes, std::size_t size) {
  ReadFindings found{size, size};
  if (size == 0) return found;  // an empty read may have no bytes to point at
  if (const void* zero = std::memchr(bytes, '\0', size)) {
    found.zero = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
  }
  return found;
}

std::unique_ptr<BlockReader> BlockReader::Start(ByteSource& source, std::size_t room, std::size_t read_size,
                                                std::size_t after) {
  std::unique_ptr<BlockReader> reader(new (std::nothrow) BlockReader(source, room, read_size));
  if (reader == nullptr) return nullptr;
  for (Buffer& block : reader->blocks_) {
    block = TakeBuffer(room + kPage - 1 + read_size + after);
    if (block == nullptr) return nullptr;
  }
  if (!platform::StartThread(Run, reader.get(), reader->thread_)) return nullptr;
  reader->started_ = true;
  return reader;
}

char* BlockReader::ReadArea(char* block, std::size_t room) {
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) + room;
  return block + ((first + kPage - 1) / kPage * kPage - reinterpret_cast<std::uintptr_t>(block));
}

BlockReader::~BlockReader() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  platform::JoinThread(thread_);
}

BlockReader::Filled BlockReader::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  assert(!(ended_ && ready_ == 0) && "no block is taken after the last");
  changed_.wait(lock, [this] { return ready_ > 0; });
  const Filled filled = filled_[next_];
  next_ = (next_ + 1) % kRing;
  --ready_;
  ++taken_;
  return filled;
}

void BlockReader::Release() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(taken_ > 0);
    --taken_;
    // The thread, which waits while the ring is full, is woken for half the ring at once: a wake costs a
    // system call on each side, more than a read of a block takes to hand over.
    wake = kRing - ready_ - taken_ >= kRing / 2;
  }
  if (wake) changed_.notify_all();
}

void BlockReader::Run(void* reader) { static_cast<BlockReader*>(reader)->Run(); }

void BlockReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (!ended_ && ready_ + taken_ < kRing); });
    if (stopping_) return;
    // The block after the ready ones; the caller moves next_ and ready_ together, so it stays this one.
    const std::size_t index = (next_ + ready_) % kRing;
    char* data = ReadArea(blocks_[index].get(), room_);
    lock.unlock();
    Filled filled;
    filled.data = data;
    const long got = source_.Read(data, read_size_, filled.status);
    filled.size = got > 0 ? static_cast<std::size_t>(got) : 0;
    filled.found = FindingsOf(data, filled.size);
    filled.last = got <= 0;
    lock.lock();
    filled_[index] = filled;
    ++ready_;
    ended_ = filled.last;
    changed_.notify_all();
  }
}

}  // namespace frame
