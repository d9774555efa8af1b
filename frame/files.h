// Files opened by name as DOS text streams. An input owns its descriptor. An output is written unnamed, or
// under a temporary name, beside its real one and takes the real name only when it is whole, together with
// the other outputs of its input; until then the real name keeps what stood there before the run, and a file
// that is never put in place is removed.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "frame/line_reader.h"
#include "frame/out_stream.h"
#include "frame/platform.h"
#include "frame/status.h"

namespace frame {

// Bytes from a descriptor the caller owns.
class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long Read(char* buffer, std::size_t capacity, Status& status) override;
  bool MayReadAhead() override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Bytes to a descriptor the caller owns.
class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  Status Write(const char* data, std::size_t size) override;
  int fd() const { return fd_; }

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
  explicit InputFile(int fd) : source_(fd), reader_(source_, ReadingMode()) {}
  // A thread that reads ahead where it can run beside the conversion (OutputFile::WritingMode).
  static LineReader::Reading ReadingMode();
  DescriptorSource source_;
  LineReader reader_;
};

class OutputFile {
 public:
  // The output that will take `name`; null with the reason in `status` when `name` cannot take an output or
  // no file can be made beside it (platform::CreateOutput), or no memory had for its buffer. With `replace`,
  // an earlier file at `name` is replaced when the output is put in place; without it, nothing is.
  // `seen_absent`: the caller has just seen no entry at `name` (platform::NewOutput).
  static std::unique_ptr<OutputFile> Create(const std::string& name, bool replace, bool seen_absent, Status& status);
  // Removes the file unless it was put in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OutStream& stream() { return stream_; }
  // Writes out the buffer and makes the file ready to take its name (platform::FinishOutput); the first
  // failure of any write or of that.
  Status Close();
  // Gives the closed outputs their real names, all or none (platform::PutInPlace), the first of them last.
  // EEXIST, for outputs without `replace`, when something stands at a name now.
  static Status PutInPlace(std::span<const std::unique_ptr<OutputFile>> files);

 private:
  explicit OutputFile(platform::NewOutput&& file)
      : file_(std::move(file)), sink_(file_.fd), stream_(sink_, WritingMode()) {}
  // A writer thread where it can run beside the conversion; on one processor it would only take turns with
  // it, at the cost of a switch for every block.
  static OutStream::Mode WritingMode();
  platform::NewOutput file_;
  bool open_ = true;
  Status closed_;  // what Close found
  DescriptorSink sink_;
  OutStream stream_;
};

}  // namespace frame
