#include "frame/line_reader.h"

#include <algorithm>
#include <cstring>

#if FRAME_AVX2
#include <immintrin.h>
#endif

namespace frame {

namespace {

// Room after the bytes read, so that a scan may load a whole chunk that starts at the last byte read, and
// before them, for the unfinished piece of a line that each refill moves there.
constexpr std::size_t kWidestLoad = 32;  // the AVX2 run scan's
constexpr std::size_t kPadding = 32;
constexpr std::size_t kRoomForPiece = LineReader::kMaxPiece + 1;
using platform::kPage;
static_assert(kPadding >= kWidestLoad - 1, "a chunk loaded from the last byte read stays in the buffer");
static_assert(kPadding >= LineReader::kReadableAfter, "the bytes after a line or a run are the buffer's");
// The run scan checks the length of the first line that ends in each 64-byte block only: any later one is
// shorter than the block.
static_assert(LineReader::kMaxPiece >= 64, "a line that ends after another in one block is never too long");

// The first carriage return, line feed or end-of-file mark in [from, end), or `end`.
const char* FindLineEnd(const char* from, const char* end) {
  for (; from < end; ++from) {
    if (*from == '\r' || *from == '\n' || *from == LineReader::kEndOfFile) return from;
  }
  return end;
}

#if FRAME_SSE2
// The same 16 bytes at a time: bytes up to `from` + 15 may be loaded.
const char* FindLineEnd16(const char* from, const char* end) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(LineReader::kEndOfFile);
  for (; from < end; from += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)), _mm_cmpeq_epi8(chunk, mark))));
    if (found != 0) return std::min(from + __builtin_ctz(found), end);
  }
  return end;
}
#endif

// What up to 64 bytes of a run of lines that need no change (LineReader::NextCrLfLines) hold, bit i for byte
// i: `feeds`, the line feeds; `wrong`, the bytes that cannot be in such a run: a line feed after no carriage
// return, the byte after a carriage return that is no line feed, the stop byte after a line feed, the
// end-of-file mark.
struct RunBits {
  std::uint64_t feeds = 0, wrong = 0;
};

// Takes the bits of the `size` bytes at `at` into the run whose current line starts at `line`: moves `line`
// past the lines they end; false where the run ends, at `line`: a wrong byte, or a line too long to be whole.
inline bool TakeIntoRun(RunBits bits, std::size_t at, std::size_t size, std::size_t& line) {
  if (size < 64) {
    const std::uint64_t valid = (std::uint64_t{1} << size) - 1;
    bits.feeds &= valid;
    bits.wrong &= valid;
  }
  // The line feeds that end good lines: those before the first wrong byte.
  const std::uint64_t ends = bits.feeds & BitsBelowLowest(bits.wrong);
  if (ends != 0) {
    if (at + LowestBit(ends) - line > LineReader::kMaxPiece) return false;
    line = at + 64 - static_cast<std::size_t>(__builtin_clzll(ends));
  }
  return bits.wrong == 0 && at + size - line <= LineReader::kMaxPiece;
}

// The end of the run of lines from `start`, a byte at a time: the plain kernel, the rule of the others. It
// fills the index as it goes, each word cleared when the scan first reaches its bytes.
std::size_t PlainRunEnd(const char* buffer, const std::size_t start, std::size_t end, char stop, LineIndex* index) {
  std::size_t cleared = 0;  // words of the index cleared
  const auto reach = [&](std::size_t at) {
    for (const std::size_t word = (at - start) / 64; cleared <= word; ++cleared) {
      index->returns[cleared] = index->starts[cleared] = 0;
    }
  };
  const auto bit = [start](std::size_t at) { return std::uint64_t{1} << (at - start) % 64; };
  for (std::size_t line = start, at = start;;) {
    if (at == end || (at == line && buffer[at] == stop) || buffer[at] == '\n' || buffer[at] == LineReader::kEndOfFile) {
      return line;
    }
    if (index != nullptr && at == line) {
      reach(at);
      if (buffer[at] == index->classes.first || buffer[at] == index->classes.second) {
        index->starts[(at - start) / 64] |= bit(at);
      }
    }
    if (buffer[at] == '\r') {
      if (at + 1 == end || buffer[at + 1] != '\n' || at + 1 - line > LineReader::kMaxPiece) return line;
      if (index != nullptr) {
        reach(at + 1);  // the line feed's word too, which may be the next
        index->returns[(at - start) / 64] |= bit(at);
      }
      line = at += 2;
      continue;
    }
    if (++at - line > LineReader::kMaxPiece) return line;
  }
}

#if FRAME_SSE2
// Bit i of each: byte i of up to 64 bytes is a line feed, a carriage return, the end-of-file mark, the stop
// byte, one of the two first bytes of an index's classes (LineClasses).
struct ByteMasks {
  std::uint64_t feeds = 0, returns = 0, marks = 0, stops = 0, classed = 0;
};

// The bytes that a scan looks for beside the line ends: the stop byte, and the classes of an index.
struct Wanted {
  char stop;
  LineClasses classes = {};
};

// How a scan finds the bytes of an index's classes: not at all, as either byte, or, where the two differ in
// one bit alone (or not at all), as the one byte that each is with that bit set: one compare, not two.
enum class ClassTest { kNone, kEither, kOneBitApart };
bool AreOneBitApart(LineClasses classes) {
  const unsigned apart = static_cast<unsigned char>(classes.first ^ classes.second);
  return (apart & (apart - 1)) == 0;
}

// Where the bytes of a chunk are one of the classes' (kClasses other than kNone).
template <ClassTest kClasses>
inline __m128i ClassedBytes(__m128i bytes, Wanted wanted) {
  if constexpr (kClasses == ClassTest::kOneBitApart) {
    const __m128i apart = _mm_set1_epi8(static_cast<char>(wanted.classes.first ^ wanted.classes.second));
    const __m128i either = _mm_set1_epi8(static_cast<char>(wanted.classes.first | wanted.classes.second));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, apart), either);
  }
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted.classes.first)),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted.classes.second)));
}

// The masks of the `size` bytes at `at`, in whole chunks of 16, so that up to 15 bytes after them are loaded.
// Without kStops no stop byte is looked for: with kAnyStart, a line feed after a line feed is already wrong
// as one after no carriage return.
// With kClasses, the bytes of the classes too.
template <bool kStops, ClassTest kClasses = ClassTest::kNone>
inline ByteMasks ByteMasksOf(const char* at, std::size_t size, Wanted wanted) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), stop = _mm_set1_epi8(wanted.stop);
  const __m128i mark = _mm_set1_epi8(LineReader::kEndOfFile);
  ByteMasks masks;
  for (std::size_t i = 0; i < 64 && i < size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    masks.feeds |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))} << i;
    masks.returns |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))} << i;
    masks.marks |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, mark)))} << i;
    if constexpr (kStops) {
      masks.stops |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, stop)))} << i;
    }
    if constexpr (kClasses != ClassTest::kNone) {
      masks.classed |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(ClassedBytes<kClasses>(bytes, wanted)))}
                       << i;
    }
  }
  return masks;
}

// A kernel's masks of up to 64 bytes (ByteMasksOf, ByteMasksOf32).
using MasksOf = ByteMasks (*)(const char*, std::size_t, Wanted);

// Whether the 64 bytes at `at`, the byte before which is the last of the block before, hold a line feed and
// no wrong byte (WrongBytes, which this tells from the bytes themselves, each beside the byte before it in a
// chunk loaded one byte earlier): the test of RunEndWith's short way, which makes no masks. With kStops, for
// a run that stops at a byte. With kClasses, for a run that is indexed: the block's carriage returns and
// classed line starts go to word `word` of `index` as it is tested (as IndexRecord keeps them; where the block
// is not clean they mean nothing, and the block's masks are kept again).
using CleanOf = bool (*)(const char*, Wanted, LineIndex*, std::size_t);
template <bool kStops, ClassTest kClasses = ClassTest::kNone>
inline bool CleanBlock(const char* at, Wanted wanted, [[maybe_unused]] LineIndex* index,
                       [[maybe_unused]] std::size_t word) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), stop = _mm_set1_epi8(wanted.stop);
  const __m128i mark = _mm_set1_epi8(LineReader::kEndOfFile);
  __m128i wrong = _mm_setzero_si128(), feeds = _mm_setzero_si128();
  std::uint64_t returns = 0, starts = 0;
  for (std::size_t i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i - 1));
    const __m128i feed = _mm_cmpeq_epi8(bytes, lf);
    wrong =
        _mm_or_si128(wrong, _mm_or_si128(_mm_xor_si128(feed, _mm_cmpeq_epi8(before, cr)), _mm_cmpeq_epi8(bytes, mark)));
    if constexpr (kStops) {
      wrong = _mm_or_si128(wrong, _mm_and_si128(_mm_cmpeq_epi8(before, lf), _mm_cmpeq_epi8(bytes, stop)));
    }
    if constexpr (kClasses != ClassTest::kNone) {
      const __m128i start = _mm_and_si128(_mm_cmpeq_epi8(before, lf), ClassedBytes<kClasses>(bytes, wanted));
      returns |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))} << i;
      starts |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(start))} << i;
    }
    feeds = _mm_or_si128(feeds, feed);
  }
  if constexpr (kClasses != ClassTest::kNone) {
    index->returns[word] = returns;
    index->starts[word] = starts;
  }
  return _mm_movemask_epi8(wrong) == 0 && _mm_movemask_epi8(feeds) != 0;
}

// The wrong bytes (RunBits) of a block with these masks, after the block with the masks `before`. Each mask
// moved up by one bit, with the top bit of the block before carried into bit 0, tells of the byte before
// each byte. A line feed wants a carriage return right before it and a carriage return a line feed right
// after it, so where exactly one of "a line feed here" and "a carriage return before" holds, the byte is
// wrong: a line feed after no carriage return, or the byte after a lone carriage return. A stop byte is
// wrong where a line feed stands before it, as the first byte of a line, and an end-of-file mark wherever
// it stands. For the bytes "a\r\n\\b\rc\n" with the stop byte "\\" (bit i for byte i, lowest first,
// nothing carried in):
//   bytes                     a  \r \n \  b  \r c  \n
//   feeds                     0  0  1  0  0  0  0  1
//   returns << 1 | carry      0  0  1  0  0  0  1  0
//   ^                         0  0  0  0  0  0  1  1    c after a lone \r, \n after no \r
//   feeds << 1 | carry        0  0  0  1  0  0  0  0
//   & stops                   0  0  0  1  0  0  0  0    \ starts a line
//   | marks                   0  0  0  0  0  0  0  0    no 0x1A
//   wrong                     0  0  0  1  0  0  1  1
inline std::uint64_t WrongBytes(const ByteMasks& masks, const ByteMasks& before) {
  return (masks.feeds ^ (masks.returns << 1 | before.returns >> 63)) |
         ((masks.feeds << 1 | before.feeds >> 63) & masks.stops) | masks.marks;
}

// The end of the run of lines from `start` (a line start, whose first byte is no line feed and not `stop`),
// with the masks of kMasksOf, 64 bytes at a time. The masks of a block look at the byte before each of its
// bytes, which for the first is the last of the block before; before the first block stands a line feed, as
// if, so that the run's first line starts after one as every other line does (its first byte is no stop
// byte, and a line feed before it is no carriage return). The usual block, in which lines end and nothing is
// wrong, after one in which a line ended, goes the short way: no line can be too long there, since the line
// that ends first in it started in the block before at the earliest, and where the run goes on is only
// worked out after the last such block; the short way's blocks after its first are tested by kCleanOf,
// which keeps what `record` would of them, and only the last one's masks are made again.
// Inlined into each scan, so that the masks are inlined with the scan's instructions. Each block's masks go
// to `record`, with its place from the run's start and the masks of the block before, in order, before the
// run's end is worked out from them.
template <MasksOf kMasksOf, CleanOf kCleanOf, typename Record>
[[gnu::always_inline]] inline std::size_t RunEndWith(const char* buffer, const std::size_t start, std::size_t end,
                                                     Wanted wanted, Record record) {
  // Positions count from the run's start, as the index's do: one count for the bytes and the index alike.
  const char* const run = buffer + start;
  const std::size_t size = end - start;
  std::size_t line = 0;
  ByteMasks before;  // of the block before, for the first as if it ended with a line feed
  before.feeds = std::uint64_t{1} << 63;
  auto take = [&](std::size_t at, std::size_t bytes, const ByteMasks& masks) {
    record(at, masks, before);
    const RunBits bits{masks.feeds, WrongBytes(masks, before)};
    before = masks;
    return TakeIntoRun(bits, at, bytes, line);
  };
  std::size_t at = 0;
  for (;;) {
    const std::size_t first = at;
    // The short way needs a line that ends in the block before (or the run's first line) to start from.
    for (; at + 64 <= size && before.feeds != 0; at += 64) {
      const ByteMasks masks = kMasksOf(run + at, 64, wanted);
      if (WrongBytes(masks, before) != 0 || masks.feeds == 0) break;
      record(at, masks, before);
      before = masks;
      std::size_t next = at + 64;
      while (next + 64 <= size && kCleanOf(run + next, wanted, record.index, next / 64)) next += 64;
      if (next != at + 64) {
        at = next - 64;
        before = kMasksOf(run + at, 64, wanted);
      }
    }
    if (at != first) line = at - static_cast<std::size_t>(__builtin_clzll(before.feeds));
    if (at + 64 > size) break;
    if (!take(at, 64, kMasksOf(run + at, 64, wanted))) return start + line;
    at += 64;
  }
  if (at < size) take(at, size - at, kMasksOf(run + at, size - at, wanted));
  return start + line;
}

// No record kept.
struct NoRecord {
  static constexpr LineIndex* index = nullptr;
  void operator()(std::size_t, const ByteMasks&, const ByteMasks&) const {}
};

// Keeps each block's carriage returns and classed line starts in `index`: a line starts after each line
// feed, the run's start among them (RunEndWith).
struct IndexRecord {
  LineIndex* index;
  [[gnu::always_inline]] void operator()(std::size_t from_start, const ByteMasks& masks,
                                         const ByteMasks& before) const {
    const std::uint64_t starts = masks.feeds << 1 | before.feeds >> 63;
    index->returns[from_start / 64] = masks.returns;
    index->starts[from_start / 64] = masks.classed & starts;
  }
};

// The scan a run asks for, with one kernel's masks, each with its test of the short way: `kIndexing` where it
// is to be indexed (which only a run that may start with anything is; `kIndexingOneBitApart` for classes one
// bit apart), `kAny` for another such run, `kStopping` for one that stops at a byte.
template <MasksOf kAny, CleanOf kAnyClean, MasksOf kStopping, CleanOf kStoppingClean, MasksOf kIndexing,
          CleanOf kIndexingClean, MasksOf kIndexingOneBitApart, CleanOf kIndexingOneBitApartClean>
[[gnu::always_inline]] inline std::size_t RunEndFor(const char* buffer, std::size_t start, std::size_t end, char stop,
                                                    LineIndex* index) {
  if (index != nullptr) {
    const Wanted wanted{stop, index->classes};
    return AreOneBitApart(index->classes)
               ? RunEndWith<kIndexingOneBitApart, kIndexingOneBitApartClean>(buffer, start, end, wanted,
                                                                             IndexRecord{index})
               : RunEndWith<kIndexing, kIndexingClean>(buffer, start, end, wanted, IndexRecord{index});
  }
  return stop == LineReader::kAnyStart
             ? RunEndWith<kAny, kAnyClean>(buffer, start, end, Wanted{stop}, NoRecord{})
             : RunEndWith<kStopping, kStoppingClean>(buffer, start, end, Wanted{stop}, NoRecord{});
}

std::size_t RunEnd(const char* buffer, std::size_t start, std::size_t end, char stop, LineIndex* index) {
  return RunEndFor<ByteMasksOf<false>, CleanBlock<false>, ByteMasksOf<true>, CleanBlock<true>,
                   ByteMasksOf<false, ClassTest::kEither>, CleanBlock<false, ClassTest::kEither>,
                   ByteMasksOf<false, ClassTest::kOneBitApart>, CleanBlock<false, ClassTest::kOneBitApart>>(
      buffer, start, end, stop, index);
}

#if FRAME_AVX2
// ClassedBytes for 32 bytes.
template <ClassTest kClasses>
[[gnu::target("avx2")]] inline __m256i ClassedBytes32(__m256i bytes, Wanted wanted) {
  if constexpr (kClasses == ClassTest::kOneBitApart) {
    const __m256i apart = _mm256_set1_epi8(static_cast<char>(wanted.classes.first ^ wanted.classes.second));
    const __m256i either = _mm256_set1_epi8(static_cast<char>(wanted.classes.first | wanted.classes.second));
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, apart), either);
  }
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted.classes.first)),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(wanted.classes.second)));
}

// The same 32 bytes at a time, on a machine with AVX2.
template <bool kStops, ClassTest kClasses = ClassTest::kNone>
[[gnu::target("avx2")]] inline ByteMasks ByteMasksOf32(const char* at, std::size_t size, Wanted wanted) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(wanted.stop);
  const __m256i mark = _mm256_set1_epi8(LineReader::kEndOfFile);
  ByteMasks masks;
  for (std::size_t i = 0; i < 64 && i < size; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
    masks.feeds |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))} << i;
    masks.returns |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)))} << i;
    masks.marks |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, mark)))} << i;
    if constexpr (kStops) {
      masks.stops |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, stop)))} << i;
    }
    if constexpr (kClasses != ClassTest::kNone) {
      masks.classed |=
          std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(ClassedBytes32<kClasses>(bytes, wanted)))} << i;
    }
  }
  return masks;
}

// The same 32 bytes at a time.
template <bool kStops, ClassTest kClasses = ClassTest::kNone>
[[gnu::target("avx2")]] inline bool CleanBlock32(const char* at, Wanted wanted, [[maybe_unused]] LineIndex* index,
                                                 [[maybe_unused]] std::size_t word) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(wanted.stop);
  const __m256i mark = _mm256_set1_epi8(LineReader::kEndOfFile);
  __m256i wrong = _mm256_setzero_si256(), feeds = _mm256_setzero_si256();
  std::uint64_t returns = 0, starts = 0;
  for (std::size_t i = 0; i < 64; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i - 1));
    const __m256i feed = _mm256_cmpeq_epi8(bytes, lf);
    wrong = _mm256_or_si256(
        wrong, _mm256_or_si256(_mm256_xor_si256(feed, _mm256_cmpeq_epi8(before, cr)), _mm256_cmpeq_epi8(bytes, mark)));
    if constexpr (kStops) {
      wrong = _mm256_or_si256(wrong, _mm256_and_si256(_mm256_cmpeq_epi8(before, lf), _mm256_cmpeq_epi8(bytes, stop)));
    }
    if constexpr (kClasses != ClassTest::kNone) {
      const __m256i start = _mm256_and_si256(_mm256_cmpeq_epi8(before, lf), ClassedBytes32<kClasses>(bytes, wanted));
      returns |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)))} << i;
      starts |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(start))} << i;
    }
    feeds = _mm256_or_si256(feeds, feed);
  }
  if constexpr (kClasses != ClassTest::kNone) {
    index->returns[word] = returns;
    index->starts[word] = starts;
  }
  return _mm256_testz_si256(wrong, wrong) && !_mm256_testz_si256(feeds, feeds);
}

[[gnu::target("avx2")]] std::size_t RunEnd32(const char* buffer, std::size_t start, std::size_t end, char stop,
                                             LineIndex* index) {
  return RunEndFor<ByteMasksOf32<false>, CleanBlock32<false>, ByteMasksOf32<true>, CleanBlock32<true>,
                   ByteMasksOf32<false, ClassTest::kEither>, CleanBlock32<false, ClassTest::kEither>,
                   ByteMasksOf32<false, ClassTest::kOneBitApart>, CleanBlock32<false, ClassTest::kOneBitApart>>(
      buffer, start, end, stop, index);
}
#endif
#endif

}  // namespace

LineReader::LineReader(ByteSource& source, Reading reading)
    : source_(source),
      kernel_(ActiveKernel()),
      vector_from_(kernel_ == Kernel::kPlain ? SIZE_MAX : 32),
      storage_(TakeBuffer(kRoomForPiece + kPage - 1 + kReadBlock + kPadding)),
      buffer_(nullptr),
      may_read_ahead_(reading == Reading::kAhead) {
  if (storage_ != nullptr) {
    read_at_ = BlockReader::ReadArea(storage_.get(), kRoomForPiece);
    buffer_ = read_at_;
  } else {
    // An empty buffer that is never filled: scans may still load its padding.
    static char empty[kPadding];
    buffer_ = empty;
    exhausted_ = true;
    status_ = Status::FromErrno(ENOMEM);
  }
}

bool LineReader::NextSlowly(std::string_view& line) {
  for (;;) {
    char* buffer = buffer_;  // again after each refill, which moves it
    std::size_t limit = std::min(end_, begin_ + kMaxPiece);
#if FRAME_SSE2
    const char* found = kernel_ == Kernel::kPlain ? FindLineEnd(buffer + scan_, buffer + limit)
                                                  : FindLineEnd16(buffer + scan_, buffer + limit);
#else
    const char* found = FindLineEnd(buffer + scan_, buffer + limit);
#endif
    std::size_t at = static_cast<std::size_t>(found - buffer);
    if (at < limit) {
      if (buffer[at] == kEndOfFile) {
        EndAt(at);
        continue;
      }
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

std::string_view LineReader::NextCrLfLines(char stop, std::size_t most) { return TakeCrLfLines(stop, most, nullptr); }

std::string_view LineReader::NextIndexedLines(std::size_t most, LineIndex& index) {
  const std::string_view run = TakeCrLfLines(kAnyStart, std::min(most, LineIndex::kMost), &index);
  index.run_ = run;
  index.starts[(run.size() + 63) / 64] = 1;  // the end of the index's walks
  if (index.walk == LineIndex::Walk::kInOrder) index.ListClassedWords();
  return run;
}

std::string_view LineReader::TakeCrLfLines(char stop, std::size_t most, LineIndex* index) {
  const std::size_t from = begin_;
  const std::size_t to = EndOfCrLfLines(stop, most < end_ - begin_ ? begin_ + most : end_, index);
  if (to == from) return {};
#ifndef NDEBUG
  run_left_ = to - from;
#endif
  begin_ = scan_ = to;
  zero_before_run_ = zero_;
  if (zero_ < to) zero_ = to;  // looked for when a line is handed out
  return std::string_view(buffer_ + from, to - from);
}

void LineReader::GiveBack(std::size_t size) {
  if (size == 0) return;
#ifndef NDEBUG
  assert(size <= run_left_ && "GiveBack gives back bytes of the last run alone, before the next Next");
  run_left_ -= size;
#endif
  begin_ = scan_ = begin_ - size;
  // None before zero_before_run_; where it stood in the part taken, the bytes given back are not looked at yet.
  zero_ = std::max(zero_before_run_, begin_);
}

// Inlined into TakeCrLfLines, whose one call it is.
[[gnu::always_inline]] inline std::size_t LineReader::EndOfCrLfLines(char stop, std::size_t end,
                                                                     LineIndex* index) const {
#if FRAME_SSE2
  if (kernel_ != Kernel::kPlain) {
    if (begin_ == end || buffer_[begin_] == '\n' || buffer_[begin_] == stop) return begin_;
#if FRAME_AVX2
    if (kernel_ == Kernel::kAvx2) return RunEnd32(buffer_, begin_, end, stop, index);
#endif
    return RunEnd(buffer_, begin_, end, stop, index);
  }
#endif
  return PlainRunEnd(buffer_, begin_, end, stop, index);
}

void LineReader::DropCarriageReturn(std::size_t at) {
  char* buffer = buffer_;
  std::memmove(buffer + begin_ + 1, buffer + begin_, at - begin_);
  if (zero_ <= at) ++zero_;  // a zero byte moves with the piece; a place not looked at, too, or past the CR
  ++begin_;
  scan_ = at + 1;
}

void LineReader::EndAt(std::size_t at) {
  end_ = at;
  exhausted_ = true;
  zero_ = std::min(zero_, at);  // a look for a zero byte may have gone past the mark
}

void LineReader::Refill() {
  const std::size_t kept = end_ - begin_;
  const ReadFindings found = ahead_ != nullptr ? TakeAhead(kept) : ReadInline(kept);
  scan_ -= begin_;
  zero_ -= begin_;
  begin_ = 0;
  end_ = kept + found.size;
  if (zero_ == kept) zero_ = kept + found.zero;
#ifndef NDEBUG
  // The bytes after those read mean nothing. A debug build makes them line feeds and carriage returns, so that a scan
  // that takes them for data goes wrong in the tests rather than only where an earlier read left a line end there.
  for (std::size_t i = 0; i < kPadding; ++i) buffer_[end_ + i] = i % 2 == 0 ? '\n' : '\r';
#endif
}

ReadFindings LineReader::ReadInline(std::size_t kept) {
  // The unfinished piece goes right before the read, which starts on a page boundary: the kernel copies into
  // such a buffer several times as fast as into one a few bytes past a boundary.
  char* buffer = read_at_ == nullptr ? buffer_ : read_at_ - kept;
  std::memmove(buffer, buffer_ + begin_, kept);
  buffer_ = buffer;
  const long got = source_.Read(buffer + kept, kReadBlock, status_);
  if (got <= 0) exhausted_ = true;
  if (may_read_ahead_) {
    // A thread only for an input that fills the first block: a small file's second read is its end.
    may_read_ahead_ = false;
    if (got == static_cast<long>(kReadBlock) && source_.MayReadAhead()) {
      ahead_ = BlockReader::Start(source_, kRoomForPiece, kAheadBlock, kPadding);
    }
  }
  // The main thread looks for zero bytes only where it hands out a line (LookForZero), and its scans stop at
  // an end-of-file mark: the runs that the converters take need neither look, so a look at the whole block
  // would be a pass over its bytes for nothing.
  return ReadFindings{got > 0 ? static_cast<std::size_t>(got) : 0, 0};
}

ReadFindings LineReader::TakeAhead(std::size_t kept) {
  const BlockReader::Filled filled = ahead_->Take();
  char* buffer = filled.data - kept;
  std::memmove(buffer, buffer_ + begin_, kept);
  if (holding_block_) ahead_->Release();  // the bytes of the block before are no line's any more
  holding_block_ = true;
  buffer_ = buffer;
  if (filled.last) exhausted_ = true;
  status_.Update(filled.status);
  return filled.found;
}

void LineReader::LookForZero(std::size_t end) {
  if (buffer_[zero_] == '\0') return;
  const std::size_t until = std::min(end_, std::max(end, zero_ + kZeroLook));
  const void* zero = std::memchr(buffer_ + zero_, '\0', until - zero_);
  zero_ = zero == nullptr ? until : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer_);
}

}  // namespace frame
