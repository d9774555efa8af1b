// Files opened by name as DOS text streams. Each owns its descriptor and closes it when it is destroyed; an
// output first writes out what it still holds, so a run that ends early leaves every output as far as it was
// written.
#pragma once

#include <memory>
#include <string>

#include "frame/status.h"
#include "frame/text_stream.h"

namespace frame {

// Bytes from a descriptor the caller owns.
class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long Read(char* buffer, std::size_t capacity, Status& status) override;

 private:
  int fd_;
};

// Bytes to a descriptor the caller owns.
class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  Status Write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

class InputFile {
 public:
  // The file opened for reading ("r"), or null with the reason in `status`.
  static std::unique_ptr<InputFile> Open(const std::string& name, Status& status);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  LineReader& reader() { return reader_; }

 private:
  explicit InputFile(int fd) : fd_(fd), source_(fd), reader_(source_) {}
  int fd_;
  DescriptorSource source_;
  LineReader reader_;
};

class OutputFile {
 public:
  // The file created or truncated for writing ("w"), or null with the reason in `status`.
  static std::unique_ptr<OutputFile> Open(const std::string& name, Status& status);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OutStream& stream() { return stream_; }
  // Writes out the buffer and closes the file; the first failure of any write or of the close.
  Status Close();

 private:
  explicit OutputFile(int fd) : fd_(fd), sink_(fd), stream_(sink_) {}
  int fd_;
  DescriptorSink sink_;
  OutStream stream_;
};


}  // namespace frame
