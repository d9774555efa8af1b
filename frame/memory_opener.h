// An output opener that creates its outputs in memory, so that a converter that opens its own outputs runs
// without files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/text_stream.h"
#include "frame/tool.h"

namespace frame {

class MemoryOpener : public OutputOpener {
 public:
  // With a failed `failure`, every open fails with it; with a `failing_write`, each output fails from that
  // write on (StringSink).
  explicit MemoryOpener(Status failure = Status::Ok(), std::size_t failing_write = 0)
      : failure_(failure), failing_write_(failing_write) {}

  OutStream* Open(const std::string& name, Status& status) override;

  bool opened(const std::string& name) const { return outputs_.count(name) != 0; }
  // Every name asked for, in order, the failed ones included.
  const std::vector<std::string>& requests() const { return requests_; }
  // The bytes written so far to the output of that name; empty when it was never opened.
  std::string bytes(const std::string& name);

 private:
  struct Output {
    explicit Output(std::size_t failing_write) : sink(failing_write) {}
    StringSink sink;
    OutStream stream{sink};
  };
  Status failure_;
  std::size_t failing_write_;
  std::map<std::string, std::unique_ptr<Output>> outputs_;
  std::vector<std::string> requests_;
};

}  // namespace frame
