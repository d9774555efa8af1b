#include "frame/files.h"

#include "frame/platform.h"

namespace frame {

long DescriptorSource::Read(char* buffer, std::size_t capacity, Status& status) {
  return platform::Read(fd_, buffer, capacity, status);
}

Status DescriptorSink::Write(const char* data, std::size_t size) { return platform::WriteAll(fd_, data, size); }

std::unique_ptr<InputFile> InputFile::Open(const std::string& name, Status& status) {
  platform::Opened opened = platform::OpenForReading(name);
  status = opened.status;
  return opened.fd < 0 ? nullptr : std::unique_ptr<InputFile>(new InputFile(opened.fd));
}

InputFile::~InputFile() { platform::Close(fd_); }

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& name, Status& status) {
  platform::Opened opened = platform::OpenForWriting(name);
  status = opened.status;
  return opened.fd < 0 ? nullptr : std::unique_ptr<OutputFile>(new OutputFile(opened.fd));
}

OutputFile::~OutputFile() { Close(); }

Status OutputFile::Close() {
  if (fd_ < 0) return stream_.status();
  Status status = stream_.Flush();
  status.Update(platform::Close(fd_));
  fd_ = -1;
  return status;
}

}  // namespace frame
