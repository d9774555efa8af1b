/*
 * Serves reads from a shrinking view, gathers writes in a string, and keeps a sink with its stream
 * under each opened name.
 */
#include "frame/test_doubles.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace frame {

long MemorySource::Read(char* buffer, std::size_t capacity, Status&) {
  // With chunk_ 4 and 10 bytes left, a large buffer gets 4, 4, 2, then 0 for the end.
  std::size_t size = std::min({capacity, chunk_, bytes_.size()});
  if (size > 0) std::memcpy(buffer, bytes_.data(), size);
  bytes_.remove_prefix(size);
  return static_cast<long>(size);
}

Status StringSink::Write(const char* data, std::size_t size) {
  if (++writes_ >= failing_write_ && failing_write_ != 0) return Status::FromErrno(ENOSPC);
  bytes_.append(data, size);
  sizes_.push_back(size);
  return Status::Ok();
}

OutStream* MemoryOpener::Open(const std::string& name, Status& status) {
  requests_.push_back(name);
  status = failure_;
  if (!status.ok()) return nullptr;
  std::unique_ptr<Output>& output = outputs_[name];
  // Opening a name again destroys its earlier stream and bytes.
  output = std::make_unique<Output>(failing_write_);
  return &output->stream;
}

std::string MemoryOpener::bytes(const std::string& name) {
  auto found = outputs_.find(name);
  if (found == outputs_.end()) return {};
  // The stream buffers, so the sink may lack bytes until this flush.
  found->second->stream.Flush();
  return found->second->sink.bytes();
}

}  // namespace frame
