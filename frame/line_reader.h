// The DOS line reader: a byte source read in large blocks and handed out as lines of at most 255 bytes, every
// carriage return dropped and 0x1A ending the input for good. Lines are views of the reader's one buffer.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "frame/block_reader.h"
#include "frame/buffers.h"
#include "frame/byte_io.h"
#include "frame/simd.h"
#include "frame/status.h"

namespace frame {

#if FRAME_SSE2
// The chunk with the carriage return at byte `i` made a line feed; the chunk as it is for an `i` of 16 to 255.
inline __m128i WithLineFeed(__m128i chunk, std::size_t i) {
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i place = _mm_cmpeq_epi8(places, _mm_set1_epi8(static_cast<char>(i)));
  return _mm_xor_si128(chunk, _mm_and_si128(place, _mm_set1_epi8('\r' ^ '\n')));
}
#endif

// The first bytes by which a converter tells the lines of a run apart: what it asks an index (LineIndex) to
// find, beside where each line ends.
struct LineClasses {
  char first = 0, second = 0;
};

// The index of a run of whole CR LF lines (LineReader::NextIndexedLines): where each of its lines ends, and
// which of them start with one of the classes asked for. Every kernel fills the same index, the plain one a
// byte at a time, so that a converter walks a run's lines by its index alone.
//
// What goes in is `classes` and how the runs are walked (`walk`), fixed when the index is made. What comes
// out describes the run that NextIndexedLines handed out last with this index, until the next such call:
// positions count from the run's start; the bytes of the run are those of its view, valid as long as the
// view is (LineReader::Next). For the 64 bytes at 64 * k from the run's start, bit i of returns[k] stands for
// a carriage return at byte i, and bit i of starts[k] for a line that starts at byte i with `classes.first`
// or `classes.second`; a line starts at the run's start and after each line feed. Bits past the run's end
// mean nothing.
struct LineIndex {
  static constexpr std::size_t kMost = 16384;  // the longest run indexed
  // How a converter walks the runs: by place alone (EndOf, NextStarting, NextClassed), or in order too
  // (LineWalk), for which the index also lists the words that hold a classed start.
  enum class Walk { kByPlace, kInOrder };

  explicit LineIndex(LineClasses asked, Walk how = Walk::kByPlace) : classes(asked), walk(how) {}
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // The run indexed.
  std::string_view run() const { return run_; }
  std::size_t size() const { return run_.size(); }
  // The carriage return that ends the line starting at `line`, a line start in the run.
  std::size_t EndOf(std::size_t line) const {
    std::size_t word = line / 64;
    std::uint64_t ends = returns[word] & ~std::uint64_t{0} << line % 64;
    while (ends == 0) ends = returns[++word];
    return word * 64 + LowestBit(ends);
  }
  // Where the line after the one starting at `line` starts: past its CR LF.
  std::size_t After(std::size_t line) const { return EndOf(line) + 2; }
  // The first line starting at or after `from` (at most the run's size) whose first byte is `byte` (one of
  // the classes), or the run's size.
  std::size_t NextStarting(char byte, std::size_t from) const {
    assert(from <= run_.size());
    const char* const data = run_.data();
    const std::size_t size = run_.size();
    std::size_t word = from / 64;
    // The first word is masked once, before the loop: the lines starting before `from` are not asked about.
    std::uint64_t found = starts[word] & ~std::uint64_t{0} << from % 64;
    for (;;) {
      for (; found != 0; found &= found - 1) {
        const std::size_t at = word * 64 + LowestBit(found);
        if (at >= size) return size;
        if (data[at] == byte) return at;
      }
      while ((found = starts[++word]) == 0) {
      }
    }
  }

  // The first line starting at or after `from` (at most the run's size) whose first byte is either class, or
  // the run's size.
  std::size_t NextClassed(std::size_t from) const {
    assert(from <= run_.size());
    std::size_t word = from / 64;
    std::uint64_t found = starts[word] & ~std::uint64_t{0} << from % 64;
    while (found == 0) found = starts[++word];
    return std::min(word * 64 + LowestBit(found), run_.size());
  }

  const LineClasses classes;
  const Walk walk;
  // starts has one word more than a run fills: the word after the run's last has a line start at its first
  // bit (LineReader::NextIndexedLines), past the run's end, so that the walks above and LineWalk's end there
  // with no test of each word they pass.
  std::uint64_t returns[kMost / 64], starts[kMost / 64 + 1];
  // For Walk::kInOrder, the words of starts that are not 0, in order, that word after the run's last among
  // them: for word i of the list, classed_words[i] is its place in starts and classed_bits[i] its bits. A
  // walk in order (LineWalk) goes from one to the next, where starts would have it pass over the words
  // between.
  std::uint32_t classed_words[kMost / 64 + 1];
  std::uint64_t classed_bits[kMost / 64 + 1];

 private:
  friend class LineReader;

  // Lists the words of starts up to that after the run's last (classed_words, classed_bits).
  void ListClassedWords() {
    std::size_t listed = 0;
    for (std::size_t word = 0, last = (run_.size() + 63) / 64; word <= last; ++word) {
      classed_words[listed] = static_cast<std::uint32_t>(word);  // written in any case, kept where not 0
      classed_bits[listed] = starts[word];
      listed += starts[word] != 0;
    }
  }

  std::string_view run_;
};

// A walk over the lines of the run that an index describes, from its start on. It moves two cursors on
// through the index's words, the carriage returns and the classed line starts still ahead (these through the
// list of the words that hold one), so that where a line ends is the lowest bit ahead: no load of the index
// waits on where the line before ended.
class LineWalk {
 public:
  // A walk of the run that `index` describes now, at its first line; the index walks in order.
  explicit LineWalk(const LineIndex& index) : index_(&index), data_(index.run().data()), size_(index.size()) {
    assert(index.walk == LineIndex::Walk::kInOrder);
  }

  // The line start reached, or the run's size once the walk is done.
  std::size_t at() const { return at_; }
  bool done() const { return at_ == size_; }
  // Takes the line at at(), which must be before the run's end: at() moves past its CR LF. Where its carriage
  // return stands.
  std::size_t TakeLine() {
    while (returns_ == 0) returns_ = index_->returns[++returns_word_];
    const std::size_t end = returns_word_ * 64 + LowestBit(returns_);
    returns_ &= returns_ - 1;
    at_ = end + 2;
    return end;
  }
  // Moves on to the first line from at() on whose first byte is `byte`, one of the index's classes, or to the
  // run's end. Where it stands then; the line there is to be taken next. The test holds the run's bytes, not
  // the walk: a walk whose address went into it would live in memory, where each line's end waits on a store.
  std::size_t SkipTo(char byte) {
    return SkipWhile([data = data_, byte](std::size_t start) { return data[start] != byte; });
  }
  // The same for a line that starts with either class.
  std::size_t SkipToClassed() {
    return SkipWhile([](std::size_t) { return false; });
  }

 private:
  // Passes over the classed lines from at() on that `pass` tells to, and every line between.
  template <typename Pass>
  std::size_t SkipWhile(Pass pass) {
    for (;;) {
      while (starts_ == 0) {  // the word after the run's last ends the list
        ++classed_;
        starts_word_ = index_->classed_words[classed_];
        starts_ = index_->classed_bits[classed_];
      }
      const std::size_t start = starts_word_ * 64 + LowestBit(starts_);
      if (start >= size_) return at_ = size_;
      starts_ &= starts_ - 1;
      if (start >= at_ && !pass(start)) {
        // The carriage returns from the line on.
        returns_word_ = start / 64;
        returns_ = index_->returns[returns_word_] & ~std::uint64_t{0} << start % 64;
        return at_ = start;
      }
    }
  }

  const LineIndex* index_;
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  // Each cursor: a word of the index, and its bits not yet passed; before the first word at the start. The
  // classed starts' word is the classed_-th of the index's list.
  std::size_t returns_word_ = SIZE_MAX, starts_word_ = 0, classed_ = SIZE_MAX;
  std::uint64_t returns_ = 0, starts_ = 0;
};

// Reads a text stream as lines of the DOS line reader with capacity 256: pieces of at most 255 bytes, each
// ending with its line feed unless the line was longer or was the last line and had none. Carriage returns
// are dropped wherever they stand; 0x1A ends the input for good. A read failure ends the input too and is
// kept in status().
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 255;
  // DOS's end of a text file: the input is the bytes before the first one. The reads do not look for it; the
  // scans stop at it as at a line end, and NextSlowly ends the input there (EndAt).
  static constexpr char kEndOfFile = 0x1A;
  // A read: the read-ahead block's size, which stays in the core's cache while it is scanned.
  static constexpr std::size_t kReadBlock = 128 * 1024;
  // The bytes of a line and of a run are followed by at least this many bytes of the reader's buffer, which
  // a scan may load (their values mean nothing), so that a line or a run can be scanned in whole 16- or
  // 32-byte chunks and fetchlist's numbers read as whole words.
  static constexpr std::size_t kReadableAfter = 32;

  // How the blocks are read. kAhead: once the first read has filled its block and the source allows it
  // (ByteSource::MayReadAhead), a thread reads the next blocks while the lines of those before are handed out;
  // where it cannot be had, or for a smaller input, the reads are made as with kInline, when the lines run out.
  enum class Reading { kInline, kAhead };
  // A read-ahead block: large enough that handing one from the thread to the lines costs little per byte.
  static constexpr std::size_t kAheadBlock = 128 * 1024;

  // Without memory for its buffer, the reader has no lines and its status is ENOMEM.
  explicit LineReader(ByteSource& source, Reading reading = Reading::kInline);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end of the input. The view stays valid until the next call of Next or
  // NextCrLfLines or NextIndexedLines, which may move the buffer's bytes; until then the caller may change its bytes in
  // place.
  bool Next(std::string_view& line) {
#ifndef NDEBUG
    run_left_ = 0;
#endif
#if FRAME_SSE2
    // The usual line: whole within the next 32 or 64 bytes, ending with LF or CR LF, no other CR and no
    // end-of-file mark in it: the first of those bytes is its end. (Between calls scan_ is begin_: a line is
    // only ever handed out whole.)
    if (end_ - begin_ >= vector_from_) {
      char* at = buffer_ + begin_;
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
      std::uint64_t ends = LineEnds(low) | LineEnds(high) << 16;
      if (ends == 0 && end_ - begin_ >= 64) {
        ends = (LineEnds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32))) |
                LineEnds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48))) << 16)
               << 32;
      }
      if (ends != 0) {
        std::size_t first = LowestBit(ends);
        if (at[first] == '\n') {
          HandOut(begin_ + first + 1, begin_ + first + 1, line);
          return true;
        }
        if (at[first] == '\r' && begin_ + first + 1 < end_ && at[first + 1] == '\n') {
          // CR LF is handed out as its line feed, in the carriage return's place. A short line's chunk is
          // stored whole, so that a scan of the line that loads it next gets it forwarded from the store,
          // where a single byte's store would stall it.
          if (first < 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), WithLineFeed(low, first));
          } else {
            at[first] = '\n';
          }
          HandOut(begin_ + first + 1, begin_ + first + 2, line);
          return true;
        }
      }
    }
#endif
    return NextSlowly(line);
  }
  // The whole lines from here on that need no change, as one view of the bytes as they were read: each ends
  // with CR LF and holds no other carriage return or line feed and no end-of-file mark, is at most kMaxPiece
  // bytes as Next would hand it out, and does not start with `stop` (kAnyStart: whatever it starts with).
  // They end before the first line that is not such a line, at the end of the bytes read so far, or before
  // `most` bytes; the view may be empty. Next goes on after them, as if it had handed them out one by one
  // (and text() still tells of the line it handed out last). The view stays valid until the next call of
  // Next, NextCrLfLines or NextIndexedLines; no one may change its bytes, which GiveBack hands out again.
  static constexpr char kAnyStart = '\n';  // no such line starts with a line feed
  std::string_view NextCrLfLines(char stop, std::size_t most = SIZE_MAX);
  // The same for a run that may start with anything, of at most `most` and LineIndex::kMost bytes, with its
  // index filled: for a converter that walks the run's lines without looking at their bytes again.
  std::string_view NextIndexedLines(std::size_t most, LineIndex& index);
  // The last `size` bytes of the run that NextCrLfLines or NextIndexedLines handed out last, unchanged and
  // not yet taken: they are handed out again. Only before the next Next, and no more than the run held (a debug
  // build asserts both).
  void GiveBack(std::size_t size);
  // The last line's text as the converters' tests see it: its bytes up to the first zero byte.
  std::string_view text() const { return text_; }
  Status status() const { return status_; }
  // Whether a thread reads ahead now; for the tests.
  bool reading_ahead() const { return ahead_ != nullptr; }

 private:
  bool NextSlowly(std::string_view& line);
#if FRAME_SSE2
  // Bit i: a carriage return, a line feed or the end-of-file mark at byte i of the chunk.
  static std::uint64_t LineEnds(__m128i chunk) {
    const __m128i ends = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))),
        _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kEndOfFile)));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
  }
#endif
  // Hands out [begin_, end) as the line and goes on at `next`.
  void HandOut(std::size_t end, std::size_t next, std::string_view& line) {
    const std::string_view handed(buffer_ + begin_, end - begin_);
    line = handed;
    text_ = handed;  // straight from registers: a view put together in memory costs a stalled load
    if (zero_ < end) [[unlikely]] {
      LookForZero(end);
      if (zero_ < end) text_ = handed.substr(0, zero_ - begin_);
    }
    zero_ = std::max(zero_, next);  // past the line and the LF of its CR LF, if any, which is no zero byte
    begin_ = scan_ = next;
  }
  // Both NextCrLfLines and NextIndexedLines: the run, and its index where `index` is given.
  std::string_view TakeCrLfLines(char stop, std::size_t most, LineIndex* index);
  // Where the lines from begin_ on that TakeCrLfLines takes end, at `end` at the latest; their index in
  // `index`, where given.
  std::size_t EndOfCrLfLines(char stop, std::size_t end, LineIndex* index) const;
  // Drops the lone carriage return at `at` by moving the piece's bytes before it one place on.
  void DropCarriageReturn(std::size_t at);
  // Ends the input for good at the end-of-file mark at `at`: no byte from it on is handed out or read.
  void EndAt(std::size_t at);
  // Keeps the unfinished piece, moved right before the next block's bytes, and reads or takes that block.
  void Refill();
  // Reads the next block into storage_ after the `kept` bytes at buffer_ + begin_; what its bytes hold.
  ReadFindings ReadInline(std::size_t kept);
  // Takes the next block from the thread, with the `kept` bytes at buffer_ + begin_ moved before it; what
  // its bytes hold, which the thread found.
  ReadFindings TakeAhead(std::size_t kept);
  // Moves zero_ on to the first zero byte at or after it, or to a place at or after `end` before which there
  // is none: kZeroLook bytes on at least, so that the lines after it are handed out without a look of their
  // own, and no further, as a run may pass over those bytes before a line is handed out again.
  void LookForZero(std::size_t end);
  static constexpr std::size_t kZeroLook = 2048;

  ByteSource& source_;
  const Kernel kernel_;                 // the active one when the reader was made
  const std::size_t vector_from_;       // the bytes at hand from which Next tries its vector path: 32, or never
  Buffer storage_;                      // null when there was no memory for it
  char* read_at_ = nullptr;             // in storage_: where each read goes, on a page boundary
  char* buffer_;                        // in storage_ or a block of ahead_: the unfinished piece, then one
                                        // read's bytes, cleaned as they are handed out; each refill moves it,
                                        // so that the read lands on a page boundary
  std::size_t begin_ = 0;               // the first byte of the current piece
  std::size_t scan_ = 0;                // [begin_, scan_) holds no carriage return, line feed or end-of-file mark
  std::size_t end_ = 0;                 // the end of the bytes read
  std::size_t zero_ = 0;                // no zero byte stands in [begin_, zero_); zero_ is the first at or after
                                        // begin_, or a place not yet looked at (LookForZero), or end_
  std::size_t zero_before_run_ = 0;     // zero_ before the last run was taken
  bool exhausted_ = false;              // the source has nothing more to give
  bool may_read_ahead_;                 // Reading::kAhead, until the thread is started or found not to be had
  std::unique_ptr<BlockReader> ahead_;  // the blocks and the thread of a read ahead; buffer_ is in one of
                                        // its blocks from the first it hands out on
  bool holding_block_ = false;          // buffer_ is in a block that ahead_ handed out
  std::string_view text_;
  Status status_;
#ifndef NDEBUG
  std::size_t run_left_ = 0;  // what GiveBack may still give back of the last run
#endif
};

// A line's text as the tests of the converters see it: its bytes up to the first zero byte.
inline std::string_view TextOf(std::string_view line) {
  const void* zero = std::memchr(line.data(), '\0', line.size());
  return zero == nullptr ? line
                         : line.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - line.data()));
}

// Copies the line of a run (NextIndexedLines) that starts at `from`, whose carriage return stands `length`
// bytes on, to `to` as Next hands it out: its bytes, then a line feed in the carriage return's place. In
// whole chunks of 16, each stored with the line feed in place, so that loads of the copy right after are
// forwarded from the stores (a single byte's store after them would stall such a load): `to` has room for
// `length` + 16 bytes, and the bytes after the line are read up to 16 past its carriage return, as the
// reader's buffer has them after a run.
inline void CopyRunLine(char* to, const char* from, std::size_t length) {
  static_assert(LineReader::kReadableAfter >= 16 - 2, "the chunk of the line's CR LF may be read whole");
  assert(length < LineReader::kMaxPiece);
#if FRAME_SSE2
  for (std::size_t copied = 0; copied <= length; copied += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + copied));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + copied), WithLineFeed(chunk, length - copied));
  }
#else
  std::memcpy(to, from, length);
  to[length] = '\n';
#endif
}

// The place of the first `byte` in `line`, or its size; the line's bytes are followed by at least 15 that
// may be read, as a line of Next and a ReadableLine are. The usual line has it in its first chunks.
inline std::size_t FindByte(std::string_view line, char byte) {
#if FRAME_SSE2
  for (std::size_t at = 0; at < line.size(); at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte))));
    if (found != 0) return std::min(at + static_cast<std::size_t>(__builtin_ctz(found)), line.size());
  }
  return line.size();
#else
  return std::min(line.find(byte), line.size());
#endif
}

}  // namespace frame
