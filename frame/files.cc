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

InputFile::~InputFile() { platform::Close(source_.fd()); }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& name, bool replace, Status& status) {
  status = platform::CheckOutputName(name);
  if (!status.ok()) return nullptr;
  std::string temporary;
  platform::Opened opened = platform::CreateTemporaryBeside(name, temporary);
  status = opened.status;
  if (opened.fd < 0) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(opened.fd, name, std::move(temporary), replace));
}

OutStream::Mode OutputFile::WritingMode() {
  static const bool beside = platform::HasSecondProcessor();
  return beside ? OutStream::Mode::kBackground : OutStream::Mode::kBuffered;
}

OutputFile::~OutputFile() {
  Close();
  if (!temporary_.empty()) platform::RemoveTemporary(temporary_);
}

Status OutputFile::Close() {
  if (!open_) return closed_;
  open_ = false;
  closed_ = stream_.Flush();
  closed_.Update(platform::Close(sink_.fd()));
  return closed_;
}

Status OutputFile::PutInPlace() {
  Status status = Close();
  if (status.ok()) status = platform::PutInPlace(temporary_, name_, replace_);
  if (status.ok()) temporary_.clear();
  return status;
}

}  // namespace frame
