#include "frame/line_reader.h"

#include <algorithm>
#include <cstring>

namespace frame {

namespace {

constexpr char kEndOfFile = 0x1A;
// Room after the bytes read, so that a scan may load a whole 16-byte chunk at the end.
constexpr std::size_t kPadding = LineReader::kReadableAfter;

// The first carriage return or line feed in [from, end), or `end`. Bytes up to `from` + 15 may be loaded.
const char* FindLineEnd(const char* from, const char* end) {
#if FRAME_SSE2
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; from < end; from += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned found =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
    if (found != 0) return std::min(from + __builtin_ctz(found), end);
  }
  return end;
#else
  for (; from < end; ++from) {
    if (*from == '\r' || *from == '\n') return from;
  }
  return end;
#endif
}

}  // namespace

LineReader::LineReader(ByteSource& source)
    : source_(source), buffer_(new char[kMaxPiece + 1 + kReadBlock + kPadding]) {}

bool LineReader::NextSlowly(std::string_view& line) {
  char* buffer = buffer_.get();
  for (;;) {
    std::size_t limit = std::min(end_, begin_ + kMaxPiece);
    std::size_t at = static_cast<std::size_t>(FindLineEnd(buffer + scan_, buffer + limit) - buffer);
    if (at < limit) {
      if (buffer[at] == '\n') {
        HandOut(at + 1, at + 1, line);
        return true;
      }
      if (at + 1 < end_ && buffer[at + 1] == '\n') {
        buffer[at] = '\n';  // CR LF is handed out as its line feed, in the carriage return's place
        HandOut(at + 1, at + 2, line);
        return true;
      }
      if (at + 1 == end_ && !exhausted_) {
        scan_ = at;  // a line feed may follow in the next block
        Refill();
        continue;
      }
      DropCarriageReturn(at);
      continue;
    }
    if (limit - begin_ == kMaxPiece) {
      HandOut(limit, limit, line);
      return true;
    }
    scan_ = limit;
    if (!exhausted_) {
      Refill();
      continue;
    }
    if (begin_ == end_) return false;
    HandOut(end_, end_, line);
    return true;
  }
}

void LineReader::DropCarriageReturn(std::size_t at) {
  char* buffer = buffer_.get();
  std::memmove(buffer + begin_ + 1, buffer + begin_, at - begin_);
  if (zero_ < at) ++zero_;
  ++begin_;
  scan_ = at + 1;
}

void LineReader::Refill() {
  char* buffer = buffer_.get();
  std::size_t kept = end_ - begin_;
  std::memmove(buffer, buffer + begin_, kept);
  scan_ -= begin_;
  zero_ -= begin_;
  begin_ = 0;
  end_ = kept;
  long got = source_.Read(buffer + kept, kReadBlock, status_);
  if (got <= 0) {
    exhausted_ = true;
    return;
  }
  std::size_t size = static_cast<std::size_t>(got);
  if (const void* mark = std::memchr(buffer + kept, kEndOfFile, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(mark) - (buffer + kept));
    exhausted_ = true;
  }
  end_ = kept + size;
  if (zero_ == kept) zero_ = FindZero(kept);
}

std::size_t LineReader::FindZero(std::size_t from) const {
  const void* zero = std::memchr(buffer_.get() + from, '\0', end_ - from);
  return zero == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer_.get());
}

}  // namespace frame
