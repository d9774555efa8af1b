#include "frame/block_writer.h"

#include <new>

namespace frame {

std::unique_ptr<BlockWriter> BlockWriter::Start(ByteSink& sink, Buffer& first, std::size_t block_size) {
  std::unique_ptr<BlockWriter> writer(new (std::nothrow) BlockWriter(sink));
  if (writer == nullptr) return nullptr;
  for (std::size_t i = 1; i < kRing; ++i) {
    writer->blocks_[i] = TakeBuffer(block_size);
    if (writer->blocks_[i] == nullptr) return nullptr;
  }
  writer->blocks_[0] = std::move(first);
  if (!platform::StartThread(Run, writer.get(), writer->thread_)) {
    first = std::move(writer->blocks_[0]);
    return nullptr;
  }
  writer->started_ = true;
  return writer;
}

BlockWriter::~BlockWriter() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  platform::JoinThread(thread_);
}

char* BlockWriter::Submit(std::size_t size, Status& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  sizes_[(head_ + queued_) % kRing] = size;
  ++queued_;
  // The thread, which waits while nothing is queued, is woken for half the ring at once: a wake costs a
  // system call on each side, more than a block takes to hand over. Wait wakes it for the rest.
  if (queued_ >= kRing / 2) changed_.notify_all();
  changed_.wait(lock, [this] { return queued_ < kRing; });
  status.Update(failure_);
  return blocks_[(head_ + queued_) % kRing].get();
}

Status BlockWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.notify_all();
  changed_.wait(lock, [this] { return queued_ == 0; });
  return failure_;
}

void BlockWriter::Run(void* writer) { static_cast<BlockWriter*>(writer)->Run(); }

void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ > 0 || stopping_; });
    if (stopping_) return;
    const char* block = blocks_[head_].get();
    std::size_t size = sizes_[head_];
    bool failed = !failure_.ok();
    lock.unlock();
    Status written = failed ? Status::Ok() : sink_.Write(block, size);
    lock.lock();
    failure_.Update(written);
    head_ = (head_ + 1) % kRing;
    --queued_;
    changed_.notify_all();
  }
}

}  // namespace frame
