// An output opener that creates its outputs in memory, so that a converter that opens its own outputs runs
// without files.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "frame/text_stream.h"
#include "frame/tool.h"

namespace frame {

class MemoryOpener : public OutputOpener {
 public:
  // With a failed `failure`, every open fails with it.
  explicit MemoryOpener(Status failure = Status::Ok()) : failure_(failure) {}

  OutStream* Open(const std::string& name, Status& status) override;

  bool opened(const std::string& name) const { return outputs_.count(name) != 0; }
  // The bytes written so far to the output of that name; empty when it was never opened.
  std::string bytes(const std::string& name);

 private:
  struct Output {
    StringSink sink;
    OutStream stream{sink};
  };
  Status failure_;
  std::map<std::string, std::unique_ptr<Output>> outputs_;
};

}  // namespace frame
