// The DOS line reader: a byte source read in large blocks and handed out as lines of at most 255 bytes, every
// carriage return dropped and 0x1A ending the input for good. Lines are views of the reader's one buffer.
#pragma once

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

// The lines of a run of whole CR LF lines as the run's scan saw them: for the 64 bytes at 64 * k from the
// run's start, bit i of returns[k] for a carriage return at byte i, and of starts[k] for a line that starts at
// byte i with `first` or `second`. Bits past the run's end mean nothing. Only the vector kernels mark a run;
// `filled` tells whether the last run was marked.
struct LineMarks {
  static constexpr std::size_t kMost = 16384;  // the longest run marked
  char first = 0, second = 0;
  bool filled = false;
  std::uint64_t returns[kMost / 64], starts[kMost / 64];
};

// Reads a text stream as lines of the DOS line reader with capacity 256: pieces of at most 255 bytes, each
// ending with its line feed unless the line was longer or was the last line and had none. Carriage returns
// are dropped wherever they stand; 0x1A ends the input for good. A read failure ends the input too and is
// kept in status().
class LineReader {
 public:
  static constexpr std::size_t kMaxPiece = 255;
  static constexpr std::size_t kReadBlock = 64 * 1024;  // a read that stays in the core's cache while it is scanned
  // The bytes of a line and of a run are followed by at least this many bytes of the reader's buffer, which
  // a scan may load (their values mean nothing), so that a line or a run can be scanned in whole 16-byte
  // chunks and fetchlist's numbers read as whole words.
  static constexpr std::size_t kReadableAfter = 16;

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
  // NextCrLfLines, which may move the buffer's bytes; until then the caller may change its bytes in place.
  bool Next(std::string_view& line) {
#ifndef NDEBUG
    run_left_ = 0;
#endif
#if FRAME_SSE2
    // The usual line: whole within the next 32 or 64 bytes, ending with LF or CR LF, no other CR in it: the
    // first CR or LF is its end. (Between calls scan_ is begin_: a line is only ever handed out whole.)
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
        std::size_t first = static_cast<std::size_t>(__builtin_ctzll(ends));
        if (at[first] == '\n') {
          HandOut(begin_ + first + 1, begin_ + first + 1, line);
          return true;
        }
        if (begin_ + first + 1 < end_ && at[first + 1] == '\n') {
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
  // with CR LF and holds no other carriage return or line feed, is at most kMaxPiece bytes as Next would hand
  // it out, and does not start with `stop` (kAnyStart: whatever it starts with). They end before the first
  // line that is not such a line, at the end of the bytes read so far, or before `most` bytes; the view may
  // be empty. Next goes on after them, as if it had handed them out one by one (and text() still tells of
  // the line it handed out last). The view stays valid until the next call of Next or NextCrLfLines; no one
  // may change its bytes, which GiveBack hands out again.
  static constexpr char kAnyStart = '\n';  // no such line starts with a line feed
  std::string_view NextCrLfLines(char stop, std::size_t most = SIZE_MAX);
  // The same for runs that may start with anything (kAnyStart), of at most LineMarks::kMost bytes, with the
  // marks of their lines: what the run's scan saw, for a converter that walks the lines without looking at
  // their bytes again.
  std::string_view NextCrLfLines(char stop, std::size_t most, LineMarks& marks);
  // The last `size` bytes of the run that NextCrLfLines handed out last, unchanged and not yet taken: Next
  // and NextCrLfLines hand them out again. Only before the next Next, and no more than the run held (a debug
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
  // Bit i: a carriage return or a line feed at byte i of the chunk.
  static std::uint64_t LineEnds(__m128i chunk) {
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
  }
  // The chunk with the carriage return at byte `i` made a line feed.
  static __m128i WithLineFeed(__m128i chunk, std::size_t i) {
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i place = _mm_cmpeq_epi8(places, _mm_set1_epi8(static_cast<char>(i)));
    return _mm_xor_si128(chunk, _mm_and_si128(place, _mm_set1_epi8('\r' ^ '\n')));
  }
#endif
  // Hands out [begin_, end) as the line and goes on at `next`.
  void HandOut(std::size_t end, std::size_t next, std::string_view& line) {
    const std::string_view handed(buffer_ + begin_, end - begin_);
    line = handed;
    text_ = handed;  // straight from registers: a view put together in memory costs a stalled load
    if (zero_ < end) [[unlikely]] {
      text_ = handed.substr(0, zero_ - begin_);
      zero_ = FindZero(next);
    }
    begin_ = scan_ = next;
  }
  // Both ways of NextCrLfLines: the run, and its marks where `marks` is given.
  std::string_view TakeCrLfLines(char stop, std::size_t most, LineMarks* marks);
  // Where the lines from begin_ on that NextCrLfLines takes end, at `end` at the latest; their marks in
  // `marks`, where given and the kernel is a vector one.
  std::size_t EndOfCrLfLines(char stop, std::size_t end, LineMarks* marks) const;
  // Drops the lone carriage return at `at` by moving the piece's bytes before it one place on.
  void DropCarriageReturn(std::size_t at);
  // Keeps the unfinished piece, moved right before the next block's bytes, and reads or takes that block.
  void Refill();
  // Reads the next block into storage_ after the `kept` bytes at buffer_ + begin_; the marks of its bytes.
  ReadMarks ReadInline(std::size_t kept);
  // Takes the next block from the thread, with the `kept` bytes at buffer_ + begin_ moved before it; the
  // marks of its bytes, which the thread found.
  ReadMarks TakeAhead(std::size_t kept);
  std::size_t FindZero(std::size_t from) const;

  ByteSource& source_;
  const Kernel kernel_;  // the active one when the reader was made
  const std::size_t vector_from_;  // the bytes at hand from which Next tries its vector path: 32, or never
  Buffer storage_;       // null when there was no memory for it
  char* read_at_ = nullptr;          // in storage_: where each read goes, on a page boundary
  char* buffer_;                     // in storage_, after a byte that a scan may load: the unfinished piece,
                                     // then one read's bytes, cleaned as they are handed out; each refill
                                     // moves it, so that the read lands at read_at_
  std::size_t begin_ = 0;            // the first byte of the current piece
  std::size_t scan_ = 0;             // [begin_, scan_) holds no carriage return and no line feed
  std::size_t end_ = 0;              // the end of the bytes read
  std::size_t zero_ = 0;             // the first zero byte at or after begin_, or end_ when there is none
  std::size_t zero_before_run_ = 0;  // zero_ before NextCrLfLines took its last run
  bool exhausted_ = false;           // the source has nothing more to give
  bool may_read_ahead_;              // Reading::kAhead, until the thread is started or found not to be had
  std::unique_ptr<BlockReader> ahead_;  // the blocks and the thread of a read ahead; buffer_ is in one of
                                        // its blocks from the first it hands out on
  bool holding_block_ = false;       // buffer_ is in a block that ahead_ handed out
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

}  // namespace frame
