// Where the streams' bytes come from and go to: the interfaces that the files, the console and the tests'
// stand-ins implement, apart from the streams that use them.
#pragma once

#include <cstddef>

#include "frame/status.h"

namespace frame {

// Where a line reader gets its bytes. Called once per block, never per byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end; -1 on a failure, with `status` set.
  virtual long Read(char* buffer, std::size_t capacity, Status& status) = 0;
  // Whether its reads may be made ahead of need, from another thread: true for a source whose read returns
  // at once with what there is (a file), false for one whose read may wait for a writer (a pipe, a
  // terminal), as a reader that stops early would then wait for that writer too.
  virtual bool MayReadAhead() { return false; }
};

// Where an output stream puts its bytes: called with whole blocks, from one thread at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(const char* data, std::size_t size) = 0;
  // Bytes that are data (a name, the system's text) rather than the tools' own texts, for a sink that
  // shows the two differently (a Windows console); an immediate stream tells them apart.
  virtual Status WriteData(const char* data, std::size_t size) { return Write(data, size); }
};

}  // namespace frame
