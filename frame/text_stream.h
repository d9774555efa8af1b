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
  // Bytes that are data (a name, the system's text) rather than the tools' own texts, for a sink that
  // shows the two differently (a Windows console); an immediate stream tells them apart.
  virtual Status WriteData(const char* data, std::size_t size) { return Write(data, size); }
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

// A sink that collects every byte in a string; given a `failing_write`, that write (counted from 1) and every
// later one fail with ENOSPC, as on a full disk, and keep nothing.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::size_t failing_write = 0) : failing_write_(failing_write) {}
  Status Write(const char* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }
  std::size_t writes() const { return writes_; }

 private:
  std::size_t failing_write_;
  std::size_t writes_ = 0;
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
  // The last line's text as the converters' tests see it: its bytes up to the first zero byte.
  std::string_view text() const { return text_; }
  Status status() const { return status_; }

 private:
  void Refill();
  std::size_t FindZero(std::size_t from) const;

  ByteSource& source_;
  std::unique_ptr<char[]> raw_;     // one read, as the source gave it
  std::unique_ptr<char[]> buffer_;  // the unfinished line, then the read without its carriage returns
  std::unique_ptr<std::uint32_t[]> feeds_;  // the offsets of the line feeds in buffer_, in order
  std::size_t next_feed_ = 0;               // the first of them not yet handed out
  std::size_t feed_count_ = 0;
  std::size_t begin_ = 0;   // first byte not yet handed out
  std::size_t end_ = 0;     // end of the cleaned bytes
  std::size_t zero_ = 0;    // the first zero byte at or after begin_, or end_ when there is none
  bool exhausted_ = false;  // the source has nothing more to give
  std::string_view text_;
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

// A format split once, at compile time where it is a constant, into its literal pieces and its directives
// "%s" and "%d"; every other "%" is literal. At most kMaxDirectives are taken; any later one stays literal.
class Template {
 public:
  static constexpr std::size_t kMaxDirectives = 8;

  constexpr Template(const char* format) : Template(std::string_view(format)) {}  // NOLINT
  constexpr Template(std::string_view format) {  // NOLINT: a format reads as its template
    std::size_t from = 0;
    for (std::size_t at = format.find('%'); at != std::string_view::npos && count_ < kMaxDirectives;
         at = format.find('%', at + 1)) {
      char kind = at + 1 < format.size() ? format[at + 1] : '\0';
      if (kind != 's' && kind != 'd') continue;
      pieces_[count_] = format.substr(from, at - from);
      kinds_[count_++] = kind;
      from = at + 2;
      at = from - 1;
    }
    tail_ = format.substr(from);
  }

 private:
  friend class OutStream;
  std::string_view pieces_[kMaxDirectives];  // the literal text before each directive
  char kinds_[kMaxDirectives] = {};          // 's' or 'd'
  std::size_t count_ = 0;
  std::string_view tail_;  // the literal text after the last directive
};

// A buffered DOS text output. Every line feed goes out as CR LF; every other byte unchanged. The first
// failure of the sink is kept, and nothing more is written after it; writes return nothing to test, Flush()
// tells. An immediate stream hands every write to its sink at once (a terminal). Bytes are gathered as they
// come and translated a block at a time, when the block goes to the sink.
class OutStream {
 public:
  explicit OutStream(ByteSink& sink, bool immediate = false);
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  void Write(std::string_view bytes) {
    Append(bytes.data(), bytes.size());
    if (immediate_) Drain();
  }
  void WriteNumber(std::int64_t number);
  // Writes the template with each directive replaced by the next value, in order; a directive without a
  // value is written as it stands. Values are data: a "%" in them is written as it stands.
  void Format(const Template& format, std::initializer_list<FormatValue> values);

  // Hands the buffered bytes to the sink and returns the stream's first failure, if any.
  Status Flush();
  Status status() const { return status_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  void Append(const char* data, std::size_t size) {
    if (size == 0) return;  // an empty view may have no bytes to point at
    if (size <= kBlock - used_) {
      std::memcpy(gathered_.get() + used_, data, size);
      used_ += size;
    } else {
      AppendLarge(data, size);
    }
  }
  void AppendLarge(const char* data, std::size_t size);
  void AppendNumber(std::int64_t number);
  // Hands the gathered bytes to the sink, as the tools' texts or (`data`) as data.
  void Drain(bool data = false);

  ByteSink& sink_;
  bool immediate_;
  std::unique_ptr<char[]> gathered_;    // bytes as written, line feeds untranslated
  std::unique_ptr<char[]> translated_;  // the same block with CR LF, as the sink gets it
  std::size_t used_ = 0;
  Status status_;
};

}  // namespace frame
