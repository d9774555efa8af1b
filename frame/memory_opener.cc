/*
 * Owns each output under its name and notes every request before it can fail.
 */
#include "frame/memory_opener.h"

namespace frame {

OutStream* MemoryOpener::Open(const std::string& name, Status& status) {
  requests_.push_back(name);
  status = failure_;
  if (!status.ok()) return nullptr;
  std::unique_ptr<Output>& output = outputs_[name];
  // Opening a name again destroys its earlier Output, so a stream pointer from before is dead.
  output = std::make_unique<Output>(failing_write_);
  return &output->stream;
}

std::string MemoryOpener::bytes(const std::string& name) {
  auto found = outputs_.find(name);
  if (found == outputs_.end()) return {};
  found->second->stream.Flush();
  return found->second->sink.bytes();
}

}  // namespace frame
