// DOS text streams: a line reader that drops every carriage return and stops at 0x1A, and an output stream
// that writes a line feed as CR LF. Both work over a byte source or sink, so converters run on files and on
// memory alike; data moves in large blocks and is scanned with memchr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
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

// Where an output stream puts its bytes. Called once per full buffer and per flush.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(const char* data, std::size_t size) = 0;
};

// A source over bytes in memory, handing out at most `chunk` bytes per read (to exercise block edges).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}
  long Read(char* buffer, std::size_t capacity, Status& status) override;

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

// A sink that collects every byte in a string.
class StringSink : public ByteSink {
 public:
  Status Write(const char* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads a text stream as lines of the DOS line reader with capacity 256: pieces of at most 255 bytes, each
// ending with its line feed unless the line was longer or was the last line and had none. Carriage returns
// are dropped wherever they stand; 0x1A ends the input for good. A read failure ends the input too and is
// kept in status().
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 255;

  explicit LineReader(ByteSource& source);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end of the input. The bytes stay valid until the next call.
  bool Next(std::string_view& line);
  Status status() const { return status_; }

 private:
  void Refill();

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;   // first byte not yet handed out
  std::size_t end_ = 0;     // end of the cleaned bytes
  bool exhausted_ = false;  // the source has nothing more to give
  Status status_;
};

// A line's text as the tests of the converters see it: its bytes up to the first zero byte.
inline std::string_view TextOf(std::string_view line) {
  const void* zero = std::memchr(line.data(), '\0', line.size());
  return zero == nullptr ? line
                         : line.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - line.data()));
}

// One value of a formatted write: the bytes for "%s" or the integer for "%d".
struct FormatValue {
  FormatValue(std::string_view text) : text(text) {}                     // NOLINT: implicit by design
  FormatValue(const char* text) : text(text) {}                          // NOLINT
  FormatValue(const std::string& text) : text(text) {}                   // NOLINT
  FormatValue(std::int64_t number) : number(number), is_number(true) {}  // NOLINT
  std::string_view text;
  std::int64_t number = 0;
  bool is_number = false;
};

// A buffered DOS text output. Every line feed goes out as CR LF; every other byte unchanged. The first
// failure of the sink is kept, and nothing more is written after it; writes return nothing to test, Flush()
// tells. An immediate stream hands every write to its sink at once (a terminal).
class OutStream {
 public:
  explicit OutStream(ByteSink& sink, bool immediate = false);
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  void Write(std::string_view bytes);
  void WriteNumber(std::int64_t number);
  // Writes `format` with each "%s" and "%d" replaced by the next value, in order. Values are data: a "%" in
  // them is written as it stands.
  void Format(std::string_view format, std::initializer_list<FormatValue> values);

  // Hands the buffered bytes to the sink and returns the stream's first failure, if any.
  Status Flush();
  Status status() const { return status_; }

 private:
  void Append(const char* data, std::size_t size);
  void AppendNumber(std::int64_t number);
  void WriteTranslated(std::string_view bytes);
  void Drain();

  ByteSink& sink_;
  bool immediate_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  Status status_;
};

}  // namespace frame
