/*
 * Turns text with carriage returns into plain lines on the way in and writes CR LF on the way out.
 * A LineReader reads a raw block, copies it without carriage returns behind the unfinished rest of
 * its buffer, and cuts lines at the line feed offsets recorded during that copy. An OutStream
 * gathers bytes in a block and translates them when it drains to its sink, keeping the first
 * failure.
 */
#include "frame/text_stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frame {

namespace {

constexpr std::size_t kReadBlock = 128 * 1024;
constexpr char kEndOfFile = 0x1A;

// Copies [from, end) to `to` without its carriage returns and returns the end of the copy; appends to `feeds`
// the offset from `base` of every line feed in the copy. `to` has room for the bytes and 16 more, and does not
// overlap them.
char* CopyWithoutCarriageReturns(const char* from, const char* end, char* to, const char* base,
                                 std::uint32_t* feeds, std::size_t& feed_count) {
#if defined(__SSE2__)
  // Sixteen bytes at a time; a chunk with a carriage return is stored whole, and `to` moves only past the
  // bytes before it.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - from >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
    unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
    std::size_t kept = crs == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(crs));
    // A line feed after the carriage return is not kept in this round, so it must not be recorded.
    // For "ab\r\n", kept is 2, the mask 3 drops bit 3, and the next round starts at the line feed.
    if (kept < 16) lfs &= (1u << kept) - 1;
    for (auto at = static_cast<std::uint32_t>(to - base); lfs != 0; lfs &= lfs - 1) {
      feeds[feed_count++] = at + static_cast<std::uint32_t>(__builtin_ctz(lfs));
    }
    to += kept;
    from += crs == 0 ? 16 : kept + 1;
  }
#endif
  for (; from < end; ++from) {
    if (*from == '\r') continue;
    if (*from == '\n') feeds[feed_count++] = static_cast<std::uint32_t>(to - base);
    *to++ = *from;
  }
  return to;
}

// Copies [from, end) to `to` with every line feed written as CR LF; returns the end of the copy. `to` has room
// for twice the bytes and 16 more.
char* AddCarriageReturns(const char* from, const char* end, char* to) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - from >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
    if (mask == 0) {
      to += 16;
      from += 16;
      continue;
    }
    std::size_t before = static_cast<std::size_t>(__builtin_ctz(mask));
    to += before;
    *to++ = '\r';
    *to++ = '\n';
    // With a line feed at offset 3, three bytes stay, CR LF overwrites the next two places, and
    // reading resumes at offset 4.
    from += before + 1;
  }
#endif
  for (; from < end; ++from) {
    if (*from == '\n') *to++ = '\r';
    *to++ = *from;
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
  if (++writes_ >= failing_write_ && failing_write_ != 0) return Status::FromErrno(ENOSPC);
  bytes_.append(data, size);
  return Status::Ok();
}

LineReader::LineReader(ByteSource& source)
    : source_(source),
      raw_(new char[kReadBlock]),
      buffer_(new char[kMaxPiece + kReadBlock + 16]),
      feeds_(new std::uint32_t[kReadBlock]) {}

// Yields a line with its line feed, a piece of kMaxPiece bytes when no line feed comes sooner, or
// the rest at the end of input. The view points into the buffer, which the next call may shift, so
// it holds only until then.
bool LineReader::Next(std::string_view& line) {
  for (;;) {
    std::size_t available = end_ - begin_;
    std::size_t size = 0;
    if (next_feed_ < feed_count_ && feeds_[next_feed_] - begin_ < kMaxPiece) {
      size = feeds_[next_feed_++] - begin_ + 1;
    } else if (available >= kMaxPiece) {
      size = kMaxPiece;
    } else if (!exhausted_) {
      // No recorded line feed is left here, since one this near would have been taken above;
      // Refill may therefore reset the offsets.
      Refill();
      continue;
    } else if (available == 0) {
      return false;
    } else {
      size = available;
    }
    line = std::string_view(buffer_.get() + begin_, size);
    // text_ stops before the first zero byte, line does not: for "ab\0c\n", line has 5 bytes and
    // text_ has 2.
    text_ = zero_ < begin_ + size ? line.substr(0, zero_ - begin_) : line;
    begin_ += size;
    // zero_ must not fall behind begin_, or the subtraction above would wrap; searching only once
    // it is passed spares a scan per line.
    if (zero_ < begin_) zero_ = FindZero(begin_);
    return true;
  }
}

// Moves the unfinished line (shorter than a piece, without a line feed) to the front and reads a block after it.
void LineReader::Refill() {
  char* buffer = buffer_.get();
  std::size_t kept = end_ - begin_;
  std::memmove(buffer, buffer + begin_, kept);
  begin_ = 0;
  end_ = kept;
  next_feed_ = feed_count_ = 0;
  // Set before the read, because the kept bytes are still handed out when the read ends or fails.
  zero_ = FindZero(0);
  char* raw = raw_.get();
  long got = source_.Read(raw, kReadBlock, status_);
  if (got <= 0) {
    exhausted_ = true;
    return;
  }
  const char* raw_end = raw + got;
  // The end-of-file byte and what follows it in the block are dropped, and the source is not read
  // again.
  if (const char* mark = static_cast<const char*>(std::memchr(raw, kEndOfFile, static_cast<std::size_t>(got)))) {
    raw_end = mark;
    exhausted_ = true;
  }
  end_ = static_cast<std::size_t>(
      CopyWithoutCarriageReturns(raw, raw_end, buffer + kept, buffer, feeds_.get(), feed_count_) - buffer);
  zero_ = FindZero(0);
}

std::size_t LineReader::FindZero(std::size_t from) const {
  const void* zero = std::memchr(buffer_.get() + from, '\0', end_ - from);
  return zero == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer_.get());
}

OutStream::OutStream(ByteSink& sink, bool immediate)
    : sink_(sink), immediate_(immediate), gathered_(new char[kBlock]), translated_(new char[2 * kBlock + 16]) {}

void OutStream::WriteNumber(std::int64_t number) {
  AppendNumber(number);
  if (immediate_) Drain();
}

void OutStream::Format(const Template& format, std::initializer_list<FormatValue> values) {
  const FormatValue* value = values.begin();
  for (std::size_t i = 0; i < format.count_; ++i) {
    Append(format.pieces_[i].data(), format.pieces_[i].size());
    // A directive without a value is written back as it stands; surplus values are ignored.
    if (value == values.end()) {
      const char directive[2] = {'%', format.kinds_[i]};
      Append(directive, 2);
      continue;
    }
    // An immediate stream sends the literal text first, so that the value reaches the sink
    // separately, through WriteData.
    if (immediate_) Drain();
    if (value->is_number) {
      AppendNumber(value->number);
    } else {
      Append(value->text.data(), value->text.size());
    }
    ++value;
    if (immediate_) Drain(/*data=*/true);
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
  constexpr std::size_t kLongest = 20;  // "-9223372036854775808"
  // Room for the longest number is made first, so to_chars cannot run out of space.
  if (kBlock - used_ < kLongest) Drain();
  char* at = gathered_.get() + used_;
  used_ += static_cast<std::size_t>(std::to_chars(at, at + kLongest, number).ptr - at);
}

void OutStream::Drain(bool data) {
  // After a failure nothing more reaches the sink, but the block is still emptied, so appending
  // can go on within its bounds.
  if (used_ > 0 && status_.ok()) {
    char* end = AddCarriageReturns(gathered_.get(), gathered_.get() + used_, translated_.get());
    std::size_t size = static_cast<std::size_t>(end - translated_.get());
    status_ = data ? sink_.WriteData(translated_.get(), size) : sink_.Write(translated_.get(), size);
  }
  used_ = 0;
}

}  // namespace frame
