// DOS text output: a stream that writes every line feed as CR LF as the bytes are appended, its formats
// translated once, and that hands full blocks to its sink, on a file in the background while the conversion
// goes on. The first failure is kept and nothing is written after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "frame/buffers.h"
#include "frame/byte_io.h"
#include "frame/status.h"
#include "frame/template.h"

namespace frame {

class BlockWriter;

// Lines as a run of the line reader holds them (NextCrLfLines, NextIndexedLines), or a part of such lines,
// for a stream's writes of a line: every line end in them already stands as CR LF, so they are written as
// they stand. Their bytes are followed by at least kReadableAfter bytes that may be read (their values mean
// nothing), as the reader's buffer follows a run, so that short lines are copied in whole chunks.
class CrLfLines : public std::string_view {
 public:
  static constexpr std::size_t kReadableAfter = 16;

  CrLfLines() = default;
  explicit CrLfLines(std::string_view bytes) : std::string_view(bytes) {}
};

// A line as the line reader's Next hands it out, or a part of one, whose bytes are followed by at least
// kReadableAfter bytes that may be read (their values mean nothing), as the reader's buffer follows a line: a
// value of a record written as WriteLine writes a line, a short one copied in whole chunks.
class ReadableLine : public std::string_view {
 public:
  static constexpr std::size_t kReadableAfter = 16;

  ReadableLine() = default;
  explicit ReadableLine(std::string_view bytes) : std::string_view(bytes) {}
};

class OutStream {
  // The free room of a block: from the end of the bytes written to the block's end.
  struct Span {
    char* to;
    char* end;
  };

 public:
  enum class Mode {
    kBuffered,    // full blocks go to the sink as they fill, in the caller's thread
    kBackground,  // full blocks go to the sink in a writer thread of the stream's own, beside the caller
    kTerminal,    // a person watches: bytes are gathered and written at each line end, or every 100 ms
    kImmediate,   // every write goes to the sink at once, the values of a format as data
    kConsole,     // a terminal whose sink shows texts and data apart: gathered as kTerminal is, with a
                  // hand-over before and after each value of a format, which goes as data
  };
  // A block of a file written in the background: its ring of four, for each output, is most of what a run
  // holds in memory.
  static constexpr std::size_t kBlock = 256 * 1024;

  // A stream whose block cannot be had fails with ENOMEM at once and drops every byte. A background stream
  // whose writer thread cannot be had (no memory for its blocks, no thread) writes in the caller's thread.
  explicit OutStream(ByteSink& sink, Mode mode = Mode::kBuffered);
  ~OutStream();  // waits for the writer thread, if any; does not flush
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Any bytes; every line feed among them goes out as CR LF.
  void Write(std::string_view bytes) {
    if (bytes.size() == 1 && bytes[0] != '\n' && used_ < kBlock && !Watched()) {
      block_[used_++] = bytes[0];  // a progress mark
      return;
    }
    WriteSlowly(bytes);
  }
  // A line as the line reader's Next hands it out, or a part of one: a line feed can be its last byte only,
  // and goes out as CR LF.
  void WriteLine(std::string_view line) {
    if (char* to = Reserve(line.size() + 1)) {
      Commit(CopyLine(to, line));
      if (Watched()) AfterWrite(line.ends_with('\n'));
    } else {
      Write(line);
    }
  }
  // Lines that already end with CR LF, as LineReader::NextCrLfLines hands them out: written as they stand.
  void WriteCrLfLines(std::string_view lines) {
    if (lines.empty()) return;  // an empty view may have no bytes to point at
    if (char* to = Reserve(lines.size())) {
      std::memcpy(to, lines.data(), lines.size());
      Commit(to + lines.size());
    } else {
      Append(lines);
    }
    if (Watched()) AfterWrite(/*line_end=*/true);
  }
  // Writes the template with each directive replaced by the next value, in order; a directive without a
  // value is written as it stands. Values are data: a "%" in them is written as it stands; any line feed
  // in them goes out as CR LF.
  void Format(const Template& format, std::initializer_list<std::string_view> values);
  // The same for a record of a converter, whose values are lines or parts of lines in either form (WriteLine
  // or ReadableLine, CrLfLines), one for each directive "%s" of the template: written in one pass into the block, with
  // one check for room.
  template <typename... Parts>
  void Record(const Template& format, const Parts&... parts) {
    Room(*this).Record(format, parts...);
  }

  // Room at the end of the stream for the writes of one step of a converter: its records and lines go into
  // the block one after another, each with one check for room and none of the stream's bookkeeping, and
  // count as written when the room ends. No other write of the stream while a room lasts.
  class Room {
   public:
    explicit Room(OutStream& stream) : stream_(stream) { Take(stream.Here()); }
    ~Room() { stream_.EndRoom(to_); }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // A line of Next, as OutStream::WriteLine, or lines of a run, written as they stand.
    void WriteLine(std::string_view line) { Put(line); }
    void WriteLine(CrLfLines lines) { Put(lines); }
    // As OutStream::Record.
    template <typename... Parts>
    void Record(const Template& format, const Parts&... parts) {
      constexpr std::size_t kParts = sizeof...(Parts);
      const std::size_t most = format.size() + kSlack + (std::size_t{0} + ... + (std::string_view(parts).size() + 1));
      if (kParts != format.directives() || (!Fits(most) && !MoreRoom(most))) {
        Take(RecordPartByPart(stream_, to_, format, {Value{parts}...}));
        return;
      }
      // Each value's copy in the form of its own type; a constant template's pieces are known to the
      // compiler, so that a record is straight code.
      std::size_t piece = 0;
      ((to_ = CopyPiece(to_, format.Piece(piece++)), to_ = CopyLine(to_, parts)), ...);
      to_ = CopyPiece(to_, format.Piece(kParts));
    }

   private:
    // Whether `size` bytes fit in the room: its end against the room's, as addresses, so that the check is
    // one sum and one compare with the size's constant part folded in.
    bool Fits(std::size_t size) const {
      return reinterpret_cast<std::uintptr_t>(to_) + size <= reinterpret_cast<std::uintptr_t>(end_);
    }
    void Take(Span span) {
      to_ = span.to;
      end_ = span.end;
    }
    // A fresh block's room for `size` bytes, what is written so far handed on; false when `size` exceeds a
    // block, what is written committed and the room as it was.
    bool MoreRoom(std::size_t size) {
      const Span span = stream_.RoomAfter(to_, size);
      if (span.to == nullptr) return false;
      Take(span);
      return true;
    }
    template <typename Line>
    void Put(Line line) {
      if (!Fits(line.size() + kSlack) && !MoreRoom(line.size() + kSlack)) {
        Around(line);
        return;
      }
      to_ = CopyLine(to_, line);
    }
    // A line too long for any room, written by the stream's own means.
    void Around(std::string_view line) {
      stream_.WriteLine(line);
      Take(stream_.Here());
    }
    void Around(CrLfLines lines) {
      stream_.WriteCrLfLines(lines);
      Take(stream_.Here());
    }
    // A value of a record in either form, for a record written one part at a time.
    struct Value {
      Value(std::string_view line) : bytes(line), crlf(false) {}  // NOLINT: a value reads as its line
      Value(CrLfLines lines) : bytes(lines), crlf(true) {}        // NOLINT
      std::string_view bytes;
      bool crlf;
    };
    // A record too large for any room, or whose values are not one for each directive, one write at a time
    // in a room of its own after the bytes up to `to`: a directive without a value stands as it is, a value
    // without a directive is dropped. The free room after it.
    static Span RecordPartByPart(OutStream& stream, char* to, const Template& format,
                                 std::initializer_list<Value> values);

    OutStream& stream_;
    char* to_;
    char* end_;
  };

  // Room for `size` bytes at the end of the stream, to be written in place and ended with Commit (with no
  // other write between); null when `size` exceeds a block. After a failure the bytes are dropped.
  char* Reserve(std::size_t size) {
    if (size <= kBlock - used_) return block_ + used_;
    return ReserveSlow(size);
  }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - block_); }
  // Where the room that Reserve gave last ends: its bytes up to here may be written before Commit.
  char* ReservedEnd() const { return block_ + kBlock; }

  // Hands every byte to the sink, waits until they are written, and returns the stream's first failure.
  Status Flush();
  // The first failure known so far; with a writer thread, the failures of the blocks in flight come at the
  // next hand-off.
  Status status() const { return status_; }

 private:
  Span Here() { return {block_ + used_, block_ + kBlock}; }
  // Commits the bytes up to `to` and gives room for `size` more, in a fresh block where the rest of this one
  // is too small; a null `to` when `size` exceeds a block.
  Span RoomAfter(char* to, std::size_t size);
  void EndRoom(char* to) {
    Commit(to);
    if (Watched()) AfterWrite(/*line_end=*/true);
  }

  // Copies a line of Next (WriteLine) to `to`; returns the end of the copy, one byte more for its line feed,
  // which goes out as CR LF.
  static char* CopyLine(char* to, std::string_view line) { return LineFeedAsCrLf(CopyBytes(to, line), line); }
  // Copies lines of a run, as they stand; returns the end of the copy.
  static char* CopyLine(char* to, CrLfLines lines) {
    static_assert(CrLfLines::kReadableAfter >= kSlack - 1, "a chunk from a line's last byte may be read");
    return CopyInChunks(to, lines);
  }
  // The same for a line of Next that may be copied in chunks.
  static char* CopyLine(char* to, ReadableLine line) {
    static_assert(ReadableLine::kReadableAfter >= kSlack - 1, "a chunk from a line's last byte may be read");
    return LineFeedAsCrLf(CopyInChunks(to, line), line);
  }
  // The copy of `line` that ends at `to` with its line feed, if any, made CR LF; returns its new end.
  static char* LineFeedAsCrLf(char* to, std::string_view line) {
    if (!line.empty() && line.back() == '\n') {  // the line's own byte: the copy's would wait on its store
      to[-1] = '\r';
      *to++ = '\n';
    }
    return to;
  }
  // Where a record's value is a view of a small field, g++ warns of the paths for longer views, which the
  // view's size rules out at run time.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  // Copies bytes that are followed by kSlack - 1 bytes that may be read; returns the end of the copy. Short
  // ones go in whole chunks, which may read and write up to kSlack - 1 bytes past their end.
  static char* CopyInChunks(char* to, std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size > kShortLines) {
      std::memcpy(to, bytes.data(), size);
    } else if (size != 0) {  // an empty view may have no bytes to point at
      std::memcpy(to, bytes.data(), kSlack);
      for (std::size_t at = kSlack; at < size; at += kSlack) std::memcpy(to + at, bytes.data() + at, kSlack);
    }
    return to + size;
  }
  // The longest lines that CopyLine copies in chunks of its own.
  static constexpr std::size_t kShortLines = 64;
  // Copies the bytes to `to`; returns the end of the copy. Short lines, the usual, are copied inline, in two
  // overlapping words or chunks and without reading past their end.
  static char* CopyBytes(char* to, std::string_view bytes) {
    const std::size_t size = bytes.size();
    const char* from = bytes.data();
    if (size == 0) return to;  // an empty view may have no bytes to point at
    if (size > 16 && size <= 32) {
      char head[16], tail[16];
      std::memcpy(head, from, 16);
      std::memcpy(tail, from + size - 16, 16);
      std::memcpy(to, head, 16);
      std::memcpy(to + size - 16, tail, 16);
    } else if (size >= 8 && size <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + size - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + size - 4, &tail, 4);
    } else if (size < 4) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    } else {
      std::memcpy(to, from, size);
    }
    return to + size;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Room a write may use beyond its bytes: a template's piece of up to 16 bytes, or a short line of a run,
  // is copied in whole chunks of 16.
  static constexpr std::size_t kSlack = 16;
  static char* CopyPiece(char* to, std::string_view piece) {
    if (piece.empty()) return to;  // a constant template's empty piece costs nothing
    if (piece.size() <= 8) {
      std::memcpy(to, piece.data(), 8);  // a short one, the usual, in one word
    } else if (piece.size() <= kSlack) {
      std::memcpy(to, piece.data(), kSlack);  // a template's text is followed by room to read (Template)
    } else {
      std::memcpy(to, piece.data(), piece.size());
    }
    return to + piece.size();
  }
  void WriteSlowly(std::string_view bytes);
  // Appends the bytes as they stand, handing each block over as it fills.
  void Append(std::string_view bytes);

  char* ReserveSlow(std::size_t size);
  void WriteAnyBytes(std::string_view bytes);
  // Hands the block over (as data, for an immediate stream's values) and starts a fresh one.
  void HandOver(bool data = false);
  bool Watched() const { return watched_; }
  // Whether the values of a format go to the sink as data, on their own.
  bool ValuesApart() const { return mode_ == Mode::kImmediate || mode_ == Mode::kConsole; }
  // After a write of the caller: an immediate stream hands over at once, a terminal or a console at a line
  // end or when 100 ms have passed.
  void AfterWrite(bool line_end);

  ByteSink& sink_;
  Mode mode_;
  const bool watched_;                   // kTerminal, kImmediate or kConsole: each write may be handed over at once
  Buffer own_block_;                     // the block of a stream without a writer thread
  std::unique_ptr<BlockWriter> writer_;  // the blocks and the thread of a background stream
  char* block_;
  std::size_t used_ = 0;
  Status status_;
  std::int64_t handed_over_at_ = 0;  // a terminal's last hand-over, in milliseconds
};

}  // namespace frame
