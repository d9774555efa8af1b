#include "frame/files.h"

#include <iterator>
#include <new>

#include "frame/platform.h"

namespace frame {

namespace {

// Whether a thread runs beside the conversion rather than in turns with it, at the cost of a switch for
// every block it hands over.
bool ThreadsRunBeside() {
  // Asked once, at the first call, so every input and output of the run gets the same answer.
  static const bool beside = platform::HasSecondProcessor();
  return beside;
}

}  // namespace

long DescriptorSource::Read(char* buffer, std::size_t capacity, Status& status) {
  return platform::Read(fd_, buffer, capacity, status);
}

bool DescriptorSource::MayReadAhead() { return platform::IsRegularFile(fd_); }

Status DescriptorSink::Write(const char* data, std::size_t size) { return platform::WriteAll(fd_, data, size); }

std::unique_ptr<InputFile> InputFile::Open(const std::string& name, Status& status) {
  platform::Opened opened = platform::OpenForReading(name);
  status = opened.status;
  if (opened.fd < 0) return nullptr;
  std::unique_ptr<InputFile> input(new (std::nothrow) InputFile(opened.fd));
  if (input == nullptr) {
    platform::Close(opened.fd);
    status = Status::FromErrno(ENOMEM);
    return nullptr;
  }
  status = input->reader().status();  // no memory for its buffer
  // The destructor closes the descriptor here, so the caller gets null and has nothing to release.
  if (!status.ok()) input.reset();
  return input;
}

InputFile::~InputFile() { platform::Close(source_.fd()); }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& name, bool replace, bool seen_absent,
                                               Status& status) {
  platform::NewOutput file;
  file.seen_absent = seen_absent;
  status = platform::CreateOutput(name, replace, file);
  if (!status.ok()) {
    platform::EndOutput(file);
    return nullptr;
  }
  std::unique_ptr<OutputFile> output(new (std::nothrow) OutputFile(std::move(file)));
  if (output == nullptr) {
    // With no memory the constructor never ran, so nothing was moved out of the local file and it
    // must be ended here.
    platform::EndOutput(file);
    status = Status::FromErrno(ENOMEM);
    return nullptr;
  }
  status = output->stream_.status();  // no memory for its buffer
  if (!status.ok()) output.reset();
  return output;
}

LineReader::Reading InputFile::ReadingMode() {
  return ThreadsRunBeside() ? LineReader::Reading::kAhead : LineReader::Reading::kInline;
}

OutStream::Mode OutputFile::WritingMode() {
  return ThreadsRunBeside() ? OutStream::Mode::kBackground : OutStream::Mode::kBuffered;
}

OutputFile::~OutputFile() {
  // The writer thread is done with the descriptor before it goes.
  if (open_) stream_.Flush();
  platform::EndOutput(file_);
}

Status OutputFile::Close() {
  // A repeated call returns the stored result, so PutInPlace can close outputs the driver has
  // already closed without finishing them twice.
  if (!open_) return closed_;
  open_ = false;
  closed_ = stream_.Flush();
  // Finished only after a clean flush, so a write failure is the one reported.
  if (closed_.ok()) closed_ = platform::FinishOutput(file_);
  return closed_;
}

Status OutputFile::PutInPlace(std::span<const std::unique_ptr<OutputFile>> files) {
  platform::NewOutput* outputs[platform::kMostOutputs];
  if (files.size() > std::size(outputs)) return Status::FromErrno(EINVAL);
  // The last opened takes its name first and the driver's own last, so that where the driver's output is
  // new, every other output of its input is new too: a kill between two names never leaves fetchlist's new
  // text file beside an old or missing download list.
  for (std::size_t i = 0; i < files.size(); ++i) {
    Status closed = files[i]->Close();
    if (!closed.ok()) return closed;
    outputs[files.size() - 1 - i] = &files[i]->file_;
  }
  return platform::PutInPlace(std::span(outputs, files.size()));
}

}  // namespace frame
