#include "frame/text_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace frame {

namespace {

constexpr std::size_t kReadBlock = 128 * 1024;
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
      text_ = zero_ < begin_ + size ? line.substr(0, zero_ - begin_) : line;
      begin_ += size;
      if (zero_ < begin_) zero_ = FindZero(begin_);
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
  zero_ = FindZero(0);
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
  zero_ = FindZero(0);
}

std::size_t LineReader::FindZero(std::size_t from) const {
  const void* zero = std::memchr(buffer_.get() + from, '\0', end_ - from);
  return zero == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer_.get());
}

OutStream::OutStream(ByteSink& sink, bool immediate)
    : sink_(sink), immediate_(immediate), gathered_(new char[kBlock]), translated_(new char[2 * kBlock]) {}

void OutStream::WriteNumber(std::int64_t number) {
  AppendNumber(number);
  if (immediate_) Drain();
}

void OutStream::Format(const Template& format, std::initializer_list<FormatValue> values) {
  const FormatValue* value = values.begin();
  for (std::size_t i = 0; i < format.count_; ++i) {
    Append(format.pieces_[i].data(), format.pieces_[i].size());
    if (value == values.end()) {
      const char directive[2] = {'%', format.kinds_[i]};
      Append(directive, 2);
    } else if (value->is_number) {
      AppendNumber((value++)->number);
    } else {
      Append(value->text.data(), value->text.size());
      ++value;
    }
  }
  Append(format.tail_.data(), format.tail_.size());
  if (immediate_) Drain();
}

Status OutStream::Flush() {
  Drain();
  return status_;
}

void OutStream::AppendLarge(const char* data, std::size_t size) {
  while (size > 0) {
    if (used_ == kBlock) Drain();
    std::size_t part = std::min(size, kBlock - used_);
    std::memcpy(gathered_.get() + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

void OutStream::AppendNumber(std::int64_t number) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  Append(digits, static_cast<std::size_t>(end - digits));
}

void OutStream::Drain() {
  if (used_ > 0 && status_.ok()) {
    const char* from = gathered_.get();
    const char* const end = from + used_;
    char* to = translated_.get();
    while (from < end) {
      const char* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const char* stop = feed == nullptr ? end : feed;
      std::memcpy(to, from, static_cast<std::size_t>(stop - from));
      to += stop - from;
      if (feed == nullptr) break;
      *to++ = '\r';
      *to++ = '\n';
      from = feed + 1;
    }
    status_ = sink_.Write(translated_.get(), static_cast<std::size_t>(to - translated_.get()));
  }
  used_ = 0;
}

}  // namespace frame
