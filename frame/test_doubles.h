// Stand-ins for files in the tests, the fuzz targets and the micro-benchmarks: a source of bytes in memory, a
// sink that collects them (or fails like a full disk), and an output opener that creates its outputs in
// memory. The programs do not link them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/line_reader.h"
#include "frame/out_stream.h"
#include "frame/tool.h"

namespace frame {

// A source over bytes in memory, handing out at most `chunk` bytes per read (to exercise block edges).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}
  long Read(char* buffer, std::size_t capacity, Status& status) override;
  bool MayReadAhead() override { return true; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

// A sink that collects every byte in a string; given a `failing_write`, that write (counted from 1) and every
// later one fail with ENOSPC, as on a full disk, and keep nothing.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::size_t failing_write = 0) : failing_write_(failing_write) {}
  Status Write(const char* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }
  std::size_t writes() const { return writes_; }
  const std::vector<std::size_t>& sizes() const { return sizes_; }  // of the writes that kept their bytes

 private:
  std::size_t failing_write_;
  std::size_t writes_ = 0;
  std::vector<std::size_t> sizes_;
  std::string bytes_;
};

// An output opener that creates its outputs in memory, so that a converter that opens its own outputs runs
// without files.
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
