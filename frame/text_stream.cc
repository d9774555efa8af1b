#include "frame/text_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace frame {

namespace {

constexpr std::size_t kReadBlock = 128 * 1024;
constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr char kEndOfFile = 0x1A;

// Removes every carriage return from [begin, end) and returns the new end.
char* DropCarriageReturns(char* begin, char* end) {
  char* to = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
  if (to == nullptr) return end;
  const char* from = to + 1;
  while (from < end) {
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    const char* stop = cr == nullptr ? end : cr;
    std::memmove(to, from, static_cast<std::size_t>(stop - from));
    to += stop - from;
    from = stop + 1;
  }
  return to;
}

}  // namespace

long MemorySource::Read(char* buffer, std::size_t capacity, Status&) {
  std::size_t size = std::min({capacity, chunk_, bytes_.size()});
  std::memcpy(buffer, bytes_.data(), size);
  bytes_.remove_prefix(size);
  return static_cast<long>(size);
}

Status StringSink::Write(const char* data, std::size_t size) {
  bytes_.append(data, size);
  return Status::Ok();
}

LineReader::LineReader(ByteSource& source) : source_(source), buffer_(new char[kReadBlock + kMaxPiece]) {}

bool LineReader::Next(std::string_view& line) {
  for (;;) {
    const char* begin = buffer_.get() + begin_;
    std::size_t available = end_ - begin_;
    std::size_t window = std::min(available, kMaxPiece);
    const char* feed = static_cast<const char*>(std::memchr(begin, '\n', window));
    std::size_t size = feed != nullptr          ? static_cast<std::size_t>(feed - begin) + 1
                       : available >= kMaxPiece ? kMaxPiece
                       : exhausted_             ? available
                                                : 0;
    if (size > 0) {
      line = std::string_view(begin, size);
      begin_ += size;
      return true;
    }
    if (exhausted_) return false;
    Refill();
  }
}

// Moves the unfinished line (shorter than a piece) to the front and reads a block after it.
void LineReader::Refill() {
  char* buffer = buffer_.get();
  std::size_t kept = end_ - begin_;
  std::memmove(buffer, buffer + begin_, kept);
  begin_ = 0;
  end_ = kept;
  long got = source_.Read(buffer + kept, kReadBlock, status_);
  if (got <= 0) {
    exhausted_ = true;
    return;
  }
  char* fresh = buffer + kept;
  char* fresh_end = fresh + got;
  if (char* mark = static_cast<char*>(std::memchr(fresh, kEndOfFile, static_cast<std::size_t>(got)))) {
    fresh_end = mark;
    exhausted_ = true;
  }
  end_ = static_cast<std::size_t>(DropCarriageReturns(fresh, fresh_end) - buffer);
}

OutStream::OutStream(ByteSink& sink, bool immediate)
    : sink_(sink), immediate_(immediate), buffer_(new char[kWriteBlock]) {}

void OutStream::Write(std::string_view bytes) {
  WriteTranslated(bytes);
  if (immediate_) Drain();
}

void OutStream::WriteNumber(std::int64_t number) {
  AppendNumber(number);
  if (immediate_) Drain();
}

void OutStream::Format(std::string_view format, std::initializer_list<FormatValue> values) {
  const FormatValue* value = values.begin();
  std::size_t from = 0;
  for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at + 1)) {
    char kind = at + 1 < format.size() ? format[at + 1] : '\0';
    if ((kind != 's' && kind != 'd') || value == values.end()) continue;
    WriteTranslated(format.substr(from, at - from));
    if (value->is_number) {
      AppendNumber(value->number);
    } else {
      WriteTranslated(value->text);
    }
    ++value;
    from = at + 2;
    at = from - 1;
  }
  WriteTranslated(format.substr(from));
  if (immediate_) Drain();
}

Status OutStream::Flush() {
  Drain();
  return status_;
}

void OutStream::WriteTranslated(std::string_view bytes) {
  while (!bytes.empty()) {
    const char* feed = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (feed == nullptr) {
      Append(bytes.data(), bytes.size());
      return;
    }
    std::size_t run = static_cast<std::size_t>(feed - bytes.data());
    Append(bytes.data(), run);
    Append("\r\n", 2);
    bytes.remove_prefix(run + 1);
  }
}

void OutStream::AppendNumber(std::int64_t number) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  Append(digits, static_cast<std::size_t>(end - digits));
}

void OutStream::Append(const char* data, std::size_t size) {
  while (size > 0 && status_.ok()) {
    if (used_ == kWriteBlock) Drain();
    std::size_t part = std::min(size, kWriteBlock - used_);
    std::memcpy(buffer_.get() + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

void OutStream::Drain() {
  if (used_ > 0 && status_.ok()) status_ = sink_.Write(buffer_.get(), used_);
  used_ = 0;
}

}  // namespace frame
