// The DOS line reader: a byte source read in large blocks and handed out as lines of at most 255 bytes, every
// carriage return dropped and 0x1A ending the input for good. Lines are views of the reader's one buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "frame/status.h"

namespace frame {

// Where a line reader gets its bytes. Called once per block, never per byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end; -1 on a failure, with `status` set.
  virtual long Read(char* buffer, std::size_t capacity, Status& status) = 0;
};

// Reads a text stream as lines of the DOS line reader with capacity 256: pieces of at most 255 bytes, each
// ending with its line feed unless the line was longer or was the last line and had none. Carriage returns
// are dropped wherever they stand; 0x1A ends the input for good. A read failure ends the input too and is
// kept in status().
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 255;
  static constexpr std::size_t kReadBlock = 128 * 1024;
  // A line's bytes are followed by at least this many bytes of the reader's buffer, which a scan may load
  // (their values mean nothing), so that a line can be scanned in whole 16-byte chunks.
  static constexpr std::size_t kReadableAfter = 16;

  explicit LineReader(ByteSource& source);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end of the input. The bytes stay valid until the next call; they may be
  // changed in place.
  bool Next(std::string_view& line);
  // The last line's text as the converters' tests see it: its bytes up to the first zero byte.
  std::string_view text() const { return text_; }
  Status status() const { return status_; }

 private:
  // Hands out [begin_, end) as the line and goes on at `next`.
  void Hand(std::size_t end, std::size_t next, std::string_view& line);
  // Drops the lone carriage return at `at` by moving the piece's bytes before it one place on.
  void DropCarriageReturn(std::size_t at);
  // Keeps the unfinished piece, moved to the front, and reads a block after it.
  void Refill();
  std::size_t FindZero(std::size_t from) const;

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;  // the unfinished piece, then one read's bytes, cleaned as they are handed out
  std::size_t begin_ = 0;           // the first byte of the current piece
  std::size_t scan_ = 0;            // [begin_, scan_) holds no carriage return and no line feed
  std::size_t end_ = 0;             // the end of the bytes read
  std::size_t zero_ = 0;            // the first zero byte at or after begin_, or end_ when there is none
  bool exhausted_ = false;          // the source has nothing more to give
  std::string_view text_;
  Status status_;
};

// A line's text as the tests of the converters see it: its bytes up to the first zero byte.
inline std::string_view TextOf(std::string_view line) {
  const void* zero = std::memchr(line.data(), '\0', line.size());
  return zero == nullptr ? line
                         : line.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - line.data()));
}

}  // namespace frame
