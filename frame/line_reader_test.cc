#include "frame/line_reader.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace frame {
namespace {

using namespace std::string_literals;

using test_support::Dos;
using test_support::Escaped;

using Reading = LineReader::Reading;

// The pieces a reader hands out for `input`, read `chunk` bytes at a time; `ahead` tells whether a thread
// read ahead.
std::vector<std::string> ReadPieces(std::string_view input, std::size_t chunk, Reading reading = Reading::kInline,
                                    bool* ahead = nullptr) {
  MemorySource source(input, chunk);
  LineReader reader(source, reading);
  std::vector<std::string> pieces;
  std::string_view line;
  while (reader.Next(line)) pieces.emplace_back(line);
  EXPECT_FALSE(reader.Next(line)) << "the end of the input is for good";
  if (ahead != nullptr) *ahead = reader.reading_ahead();
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += "[" + Escaped(piece) + "]";
  return text;
}

class LineReaderTest : public test_support::KernelTest {};
INSTANTIATE_FOR_EACH_KERNEL(LineReaderTest);

TEST_P(LineReaderTest, DeliversDosLinesInPiecesOfAtMost255Bytes) {
  const std::string a255(255, 'a');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> pieces;
  } cases[] = {
      {"empty input", "", {}},
      {"only the end-of-file mark",
       "\x1A"
       "abc\n",
       {}},
      {"CR LF ends a line with one line feed", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"a lone CR is dropped", "A\rB\n\r\r\n", {"AB\n", "\n"}},
      {"0x1A ends the input for good",
       "ab\ncd\x1A"
       "ef\n",
       {"ab\n", "cd"}},
      {"0x1A right before a line feed, with 32 bytes at hand after the line before",
       "x\nab\x1A\n" + std::string(40, 'c'),
       {"x\n", "ab"}},
      {"a last line without line feed", "x\ny", {"x\n", "y"}},
      {"a line of 300 bytes: its last piece is whole",
       std::string(300, 'a') + "\n",
       {a255, std::string(45, 'a') + "\n"}},
      {"a line of exactly 255 bytes", a255 + "\n", {a255, "\n"}},
      {"dropped CRs do not count towards a piece",
       std::string(254, 'a') + "\rbc\n",
       {std::string(254, 'a') + "b", "c\n"}},
      {"a zero byte is stored like any other", "a\0b\n"s, {"a\0b\n"s}},
      {"high bytes and escapes pass unchanged", "\x82\xD3\x1B[0m\xFF\n", {"\x82\xD3\x1B[0m\xFF\n"}},
      {"CR LF after 254 bytes ends a piece of 255",
       std::string(254, 'a') + "\r\nb\n",
       {std::string(254, 'a') + "\n", "b\n"}},
      {"a CR after a full piece", a255 + "\r\n", {a255, "\n"}},
      {"CRs before CR LF and at the very end", "a\r\r\r\nb\r", {"a\n", "b"}},
      {"a CR alone", "\r", {}},
      {"lone CRs in a piece that fills up",
       std::string(100, 'a') + "\r" + std::string(200, 'b') + "\r\n",
       {std::string(100, 'a') + std::string(155, 'b'), std::string(45, 'b') + "\n"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{256}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(Joined(ReadPieces(c.input, chunk)), Joined(c.pieces));
    }
  }
}

TEST_P(LineReaderTest, TheTextEndsAtTheFirstZeroByteAlsoWhenCarriageReturnsMoveIt) {
  struct Case {
    std::string input;
    std::vector<std::string> lines, texts;
  } cases[] = {
      {"ab\0cd\n"s, {"ab\0cd\n"s}, {"ab"}},
      {"a\rb\0c\rd\r\n"s, {"ab\0cd\n"s}, {"ab"}},
      {"\r\r\0\n"s, {"\0\n"s}, {""}},
      {"abc\r\n"s, {"abc\n"}, {"abc\n"}},
      // After a line with a zero byte, one that starts with a lone CR, then a zero byte in a later read.
      {"ab\0\n\rcd\r\ne\0f\n"s, {"ab\0\n"s, "cd\n", "e\0f\n"s}, {"ab", "cd\n", "e"}},
      // A read (of 5) that ends with a line's CR right after a line looked at up to it, then a zero byte in
      // a line that a read ends in.
      {"ab\nc\r\nd\0xyz\r\n"s, {"ab\n", "c\n", "d\0xyz\n"s}, {"ab\n", "c\n", "d"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5}, SIZE_MAX}) {
      SCOPED_TRACE(Escaped(c.input) + ", chunk " + std::to_string(chunk));
      MemorySource source(c.input, chunk);
      LineReader reader(source);
      std::vector<std::string> lines, texts;
      for (std::string_view line; reader.Next(line);) {
        lines.emplace_back(line);
        texts.emplace_back(reader.text());
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(texts, c.texts);
    }
  }
}

TEST_P(LineReaderTest, LinesAcrossManyBlocksArriveWhole) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; input.size() < 1'000'000; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 250), 'x') + std::to_string(i) + "\n";
    input += line.substr(0, line.size() - 1) + "\r\n";
    expected.push_back(line);
  }
  EXPECT_EQ(ReadPieces(input, SIZE_MAX), expected);
  EXPECT_EQ(ReadPieces(input, 4093), expected);
  // Read ahead by a thread: once the first read fills its block, even where the later reads are short; a
  // short first read is the mark of a small input, read without one.
  const struct {
    std::size_t chunk;
    bool ahead;
  } ahead_cases[] = {{SIZE_MAX, true}, {LineReader::kReadBlock + 4093, true}, {4093, false}};
  for (const auto& c : ahead_cases) {
    SCOPED_TRACE("chunk " + std::to_string(c.chunk));
    bool ahead = !c.ahead;
    EXPECT_EQ(ReadPieces(input, c.chunk, Reading::kAhead, &ahead), expected);
    EXPECT_EQ(ahead, c.ahead);
  }
}

// Reads `input` as a converter that takes the runs of NextCrLfLines(stop, most) wherever it can, and with
// `give_back` gives back the second half of each run's lines: the pieces of the runs' lines (each checked,
// its CR LF made a line feed) and of Next, in order; `in_runs` counts the former.
// The first bit of a run's index that is not what the run's bytes say (its list of classed words too), or ""
// when all are; the walks of the index, its own and a LineWalk's (a copy of one walk that has taken each line
// before), are checked at every line start.
std::string WrongInIndex(std::string_view run, const LineIndex& index) {
  if (index.run().data() != run.data() || index.size() != run.size()) return "another run";
  const LineClasses classes = index.classes;
  for (std::size_t word = 0, listed = 0; word <= (run.size() + 63) / 64; ++word) {
    if (index.starts[word] == 0) continue;
    if (index.classed_words[listed] != word || index.classed_bits[listed] != index.starts[word]) {
      return "the list of classed words at word " + std::to_string(word);
    }
    ++listed;
  }
  LineWalk walk(index);
  for (std::size_t i = 0; i < run.size(); ++i) {
    const bool line_start = i == 0 || run[i - 1] == '\n';
    const bool cr = index.returns[i / 64] >> i % 64 & 1, start = index.starts[i / 64] >> i % 64 & 1;
    if (cr != (run[i] == '\r') || start != (line_start && (run[i] == classes.first || run[i] == classes.second))) {
      return "byte " + std::to_string(i) + " of " + Escaped(run);
    }
    if (!line_start) continue;
    const std::size_t end = run.find('\r', i);
    if (index.EndOf(i) != end || index.After(i) != end + 2) return "the end of the line at " + std::to_string(i);
    for (char byte : {classes.first, classes.second}) {
      std::size_t next = i;
      while (next < run.size() && !(run[next] == byte && (next == 0 || run[next - 1] == '\n'))) ++next;
      if (index.NextStarting(byte, i) != next) return "the next line from " + std::to_string(i);
    }
    std::size_t classed = i;
    while (classed < run.size() && !((run[classed] == classes.first || run[classed] == classes.second) &&
                                     (classed == 0 || run[classed - 1] == '\n'))) {
      ++classed;
    }
    if (index.NextClassed(i) != classed) return "the next classed line from " + std::to_string(i);
    if (walk.at() != i) return "the walk at " + std::to_string(walk.at()) + ", not " + std::to_string(i);
    for (char byte : {classes.first, classes.second}) {
      LineWalk skip = walk;
      const std::size_t next = index.NextStarting(byte, i);
      if (skip.SkipTo(byte) != next || skip.at() != next || (!skip.done() && skip.TakeLine() != run.find('\r', next))) {
        return "the walk's next line from " + std::to_string(i);
      }
    }
    LineWalk skip = walk;
    if (skip.SkipToClassed() != classed) return "the walk's next classed line from " + std::to_string(i);
    if (walk.done() || walk.TakeLine() != end || walk.at() != end + 2) {
      return "the walk's end of the line at " + std::to_string(i);
    }
  }
  if (!walk.done()) return "the walk not done at the run's end";
  return "";
}

// With `index`, the runs are taken with their index (NextIndexedLines, `most` no more than LineIndex::kMost),
// which must be what each run's bytes say.
std::vector<std::string> ReadPiecesAndRuns(std::string_view input, std::size_t chunk, char stop, std::size_t& in_runs,
                                           std::size_t most = SIZE_MAX, bool give_back = false,
                                           Reading reading = Reading::kInline, LineIndex* index = nullptr) {
  MemorySource source(input, chunk);
  LineReader reader(source, reading);
  std::vector<std::string> pieces;
  in_runs = 0;
  for (std::string_view line;;) {
    std::string_view run = index == nullptr ? reader.NextCrLfLines(stop, most) : reader.NextIndexedLines(most, *index);
    EXPECT_LE(run.size(), most);
    if (index != nullptr && !run.empty()) {
      EXPECT_EQ(WrongInIndex(run, *index), "");
    }
    if (give_back) {
      const std::size_t lines = static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
      std::size_t kept = 0;
      for (std::size_t i = 0; i < (lines + 1) / 2; ++i) kept = run.find('\n', kept) + 1;
      reader.GiveBack(run.size() - kept);
      run = run.substr(0, kept);
    }
    while (!run.empty()) {
      const std::size_t size = run.find('\n') + 1;
      const std::string_view one = run.substr(0, size);
      EXPECT_TRUE(size >= 2 && one.substr(0, size - 2).find_first_of("\r\n") == std::string_view::npos &&
                  one.ends_with("\r\n") && one[0] != stop && size <= LineReader::kMaxPiece + 1)
          << Escaped(one);
      pieces.push_back(std::string(one.substr(0, size - 2)) + "\n");
      ++in_runs;
      run.remove_prefix(size);
    }
    if (!reader.Next(line)) break;
    pieces.emplace_back(line);
    EXPECT_EQ(Escaped(reader.text()), Escaped(TextOf(line)));
  }
  return pieces;
}

TEST_P(LineReaderTest, RunsOfLinesThatNeedNoChangeReadAsTheLinesOneByOne) {
  const std::string a254(254, 'a');
  struct Case {
    const char* name;
    std::string input;
    std::size_t in_runs;  // read at once (the first line comes by Next, which makes the first read)
  } cases[] = {
      {"lines up to one that starts with the stop byte", "a\r\nb\r\n.c\r\nd\r\n", 2},
      {"the stop byte first", ".a\r\nb\r\n", 1},
      {"lone line feeds", "a\nb\r\nc\n", 1},
      {"a lone carriage return", "a\r\nb\rc\r\nd\r\n", 1},
      {"empty lines and zero bytes", "\r\n\r\na\0b\r\n"s, 2},
      {"the longest whole line, then one too long", a254 + "\r\n" + a254 + "a\r\nb\r\n", 2},
      {"0x1A", "a\r\nb\x1A\r\nc\r\n", 0},
      {"a last line without its end", "a\r\nb", 0},
      {"a line of 300 bytes", std::string(300, 'x') + "\r\n.\r\n", 1},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{256}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      std::size_t in_runs = 0;
      EXPECT_EQ(Joined(ReadPiecesAndRuns(c.input, chunk, '.', in_runs)), Joined(ReadPieces(c.input, chunk)));
      if (chunk == SIZE_MAX) {
        EXPECT_EQ(in_runs, c.in_runs);
      }
    }
  }
  // Lines of every length and ending across many blocks.
  std::string input;
  std::minstd_rand random(7);
  while (input.size() < 1'000'000) {
    std::string line(random() % 300, 'y');
    if (!line.empty() && random() % 8 == 0) line[0] = '.';
    if (line.size() > 3 && random() % 16 == 0) line[random() % line.size()] = '\r';
    input += line + (random() % 32 == 0 ? "\n" : "\r\n");
  }
  std::string with_zeros = input;
  for (std::size_t at = 0; at < with_zeros.size(); at += 997) {
    if (with_zeros[at] != '\r' && with_zeros[at] != '\n') with_zeros[at] = '\0';
  }
  for (std::size_t chunk : {std::size_t{4093}, LineReader::kReadBlock + 4093, SIZE_MAX}) {
    const std::vector<std::string> pieces = ReadPieces(input, chunk);
    const std::vector<std::string> pieces_with_zeros = ReadPieces(with_zeros, chunk);
    for (Reading reading : {Reading::kInline, Reading::kAhead}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + (reading == Reading::kAhead ? ", read ahead" : ""));
      std::size_t in_runs = 0;
      EXPECT_EQ(ReadPiecesAndRuns(input, chunk, '.', in_runs, SIZE_MAX, false, reading), pieces);
      EXPECT_GT(in_runs, 1000u);
      // Runs of at most 300 bytes, half of each given back, also where some lines hold zero bytes.
      EXPECT_EQ(ReadPiecesAndRuns(input, chunk, LineReader::kAnyStart, in_runs, 300, true, reading), pieces);
      EXPECT_GT(in_runs, 1000u);
      EXPECT_EQ(ReadPiecesAndRuns(with_zeros, chunk, LineReader::kAnyStart, in_runs, 300, true, reading),
                pieces_with_zeros);
    }
  }
}

TEST_P(LineReaderTest, TheIndexOfARunIsItsLineEndsAndItsLinesThatStartWithEitherByte) {
  // Lines that start with either byte or with neither, across the 64-byte blocks of the index in every
  // place, some too long for a run or ended by a lone line feed, some with a zero byte or a lone CR.
  std::string input;
  std::minstd_rand random(11);
  while (input.size() < 300'000) {
    std::string line(random() % 300, 'y');
    if (!line.empty() && random() % 4 == 0) line[0] = "*.-"[random() % 3];
    if (line.size() > 3 && random() % 32 == 0) line[random() % line.size()] = random() % 2 ? '\r' : '\0';
    input += line + (random() % 64 == 0 ? "\n" : "\r\n");
  }
  // Classes one bit apart, which the vector kernels find with one compare, and classes that are not.
  for (const LineClasses classes : {LineClasses{'*', '.'}, LineClasses{'*', '-'}}) {
    LineIndex index(classes, LineIndex::Walk::kInOrder);
    for (std::size_t chunk : {std::size_t{4093}, SIZE_MAX}) {
      const std::vector<std::string> pieces = ReadPieces(input, chunk);
      for (Reading reading : {Reading::kInline, Reading::kAhead}) {
        SCOPED_TRACE(std::string("classes ") + classes.first + classes.second + ", chunk " + std::to_string(chunk) +
                     (reading == Reading::kAhead ? ", read ahead" : ""));
        std::size_t in_runs = 0;
        EXPECT_EQ(
            ReadPiecesAndRuns(input, chunk, LineReader::kAnyStart, in_runs, LineIndex::kMost, false, reading, &index),
            pieces);
        EXPECT_GT(in_runs, 100u);
      }
    }
  }
}

// What a reader made with the active kernel hands out for `input`, read `chunk` bytes at a time: by Next
// alone, by runs up to a stop byte, and by short runs that are half given back.
std::string EverythingRead(std::string_view input, std::size_t chunk) {
  std::size_t in_runs = 0;
  std::string read = Joined(ReadPieces(input, chunk));
  read += "|" + Joined(ReadPiecesAndRuns(input, chunk, '.', in_runs)) + std::to_string(in_runs);
  read +=
      "|" + Joined(ReadPiecesAndRuns(input, chunk, LineReader::kAnyStart, in_runs, 40, true)) + std::to_string(in_runs);
  return read;
}

// An index is kept from one run to the next: a run whose last line feed is the first byte of a 64-byte block
// must not leave that block's bits as the run before had them.
TEST_P(LineReaderTest, TheIndexOfARunTellsOfItsBytesAloneAfterALongerRun) {
  LineIndex index({'*', '.'}, LineIndex::Walk::kInOrder);
  std::string longer;
  for (int i = 0; i < 40; ++i) longer += "*.\r\n";  // a line starting with "*" at every fourth byte
  for (const std::string& input : {longer, std::string(63, 'y') + "\r\n", std::string(127, 'y') + "\r\n"}) {
    SCOPED_TRACE(Escaped(input));
    const std::string read = "read first\n" + input;
    MemorySource source(read);
    LineReader reader(source);
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    const std::string_view run = reader.NextIndexedLines(SIZE_MAX, index);
    EXPECT_EQ(run.size(), input.size());
    EXPECT_EQ(WrongInIndex(run, index), "");
  }
}

// Two lines of lengths around the edges of the 16-, 32- and 64-byte chunks that the vector kernels load and
// of a piece, each ended in every way (with a zero byte before its end, too), then a line that ends a run: the
// kernel reads them as the plain one does, however the reads cut them.
TEST_P(LineReaderTest, ReadsAsThePlainKernelAtTheEdgesOfItsChunks) {
  if (GetParam() == Kernel::kPlain) GTEST_SKIP() << "the plain kernel is the rule";
  const std::size_t lengths[] = {0,  1,  13, 14, 15, 16, 17, 29,  30,  31,  32,  33,
                                 47, 48, 61, 62, 63, 64, 65, 127, 128, 254, 255, 256};
  const std::string_view ends[] = {"\r\n", "\n", "\r", "\r\r\n", std::string_view("\0\r\n", 3), "\x1A\n"};
  std::size_t failures = 0;
  for (std::size_t first : lengths) {
    for (std::string_view first_end : ends) {
      for (std::size_t second : lengths) {
        for (std::string_view second_end : ends) {
          const std::string input = std::string(first, 'a') + std::string(first_end) + std::string(second, 'b') +
                                    std::string(second_end) + ".z\r\n";
          // Whole, in short reads, a read that ends on the first line's carriage return or with its last
          // byte of text, and reads that leave 33 or 50 bytes of the second line after the first.
          const std::size_t after_first = first + first_end.size();
          for (std::size_t chunk : {SIZE_MAX, std::size_t{16}, first + 1, std::max<std::size_t>(first, 1),
                                    after_first + 33, after_first + 50}) {
            ASSERT_TRUE(ForceKernel(Kernel::kPlain));
            const std::string plain = EverythingRead(input, chunk);
            ASSERT_TRUE(ForceKernel(GetParam()));
            const std::string read = EverythingRead(input, chunk);
            if (read != plain && ++failures <= 3) {
              ADD_FAILURE() << Escaped(input) << ", chunk " << chunk << ":\n" << read << "\nnot\n" << plain;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

// A run of short lines, each 64-byte block with line feeds, and in it at every place of its first blocks a
// line with a byte that ends the run, or a line that starts with the stop byte: the kernel ends the run where
// the plain one does, also where the byte before that one stands in the block before.
TEST_P(LineReaderTest, EndsARunAsThePlainKernelWhereverItsFirstWrongByteStands) {
  if (GetParam() == Kernel::kPlain) GTEST_SKIP() << "the plain kernel is the rule";
  const std::string_view wrong_lines[] = {".\r\n", "a\nb\r\n", "a\rb\r\n", "\r\r\n", "\n\r\n", "a\x1A\r\n"};
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "ab\r\n";
  auto read = [](const std::string& input, std::size_t chunk) {
    std::size_t in_runs = 0;
    std::string read = Joined(ReadPiecesAndRuns(input, chunk, '.', in_runs)) + std::to_string(in_runs);
    read += "|" + Joined(ReadPiecesAndRuns(input, chunk, LineReader::kAnyStart, in_runs)) + std::to_string(in_runs);
    return read;
  };
  std::size_t failures = 0;
  for (std::string_view wrong : wrong_lines) {
    for (std::size_t at = 0; at <= 200; ++at) {
      if (at == 1) continue;  // no line is a byte long
      // The run starts after the first line, which the first read hands out; the wrong line at `at` of it.
      const std::string before =
          at == 0 ? "" : std::string((at - 2) % 4, 'c') + "\r\n" + lines.substr(0, (at - 2) / 4 * 4);
      const std::string input = "0\r\n" + before + std::string(wrong) + lines + ".z\r\n";
      for (std::size_t chunk : {SIZE_MAX, std::size_t{100}}) {
        ASSERT_TRUE(ForceKernel(Kernel::kPlain));
        const std::string plain = read(input, chunk);
        ASSERT_TRUE(ForceKernel(GetParam()));
        if (read(input, chunk) != plain && ++failures <= 3) {
          ADD_FAILURE() << Escaped(input) << ", chunk " << chunk;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

// The reads do not look for the end-of-file mark: wherever it stands in a long input, before, in or after a
// run of the first block, across the blocks' edges and after a lone CR, the lines, the runs and the indexed
// runs end where they would if the input were the bytes before it.
TEST_P(LineReaderTest, TheInputIsTheBytesBeforeTheEndOfFileMarkWhereverItStands) {
  std::string lines;
  for (int i = 0; lines.size() < LineReader::kReadBlock + 1000; ++i) {
    lines += std::string(i % 70, static_cast<char>('a' + i % 3)) + (i % 9 == 0 ? "\r\r\n" : "\r\n");
  }
  std::vector<std::size_t> places = {0, 1, 2, 3, 63, 64, 65, 1000, 5000};
  for (std::size_t at = LineReader::kReadBlock - 200; at < LineReader::kReadBlock + 200; at += 9) places.push_back(at);
  for (std::size_t at : places) {
    std::string input = lines;
    input.insert(at, "\x1A");
    const std::string expected = Joined(ReadPieces(lines.substr(0, at), SIZE_MAX));
    for (Reading reading : {Reading::kInline, Reading::kAhead}) {
      for (std::size_t chunk : {SIZE_MAX, std::size_t{4093}}) {
        SCOPED_TRACE("mark at " + std::to_string(at) + ", chunk " + std::to_string(chunk) +
                     (reading == Reading::kAhead ? ", read ahead" : ""));
        EXPECT_EQ(Joined(ReadPieces(input, chunk, reading)), expected);
        std::size_t in_runs = 0;
        EXPECT_EQ(Joined(ReadPiecesAndRuns(input, chunk, 'b', in_runs, SIZE_MAX, false, reading)), expected);
        LineIndex index({'a', 'b'}, LineIndex::Walk::kInOrder);
        EXPECT_EQ(Joined(ReadPiecesAndRuns(input, chunk, LineReader::kAnyStart, in_runs, LineIndex::kMost, false,
                                           reading, &index)),
                  expected);
      }
    }
  }
}

#ifndef NDEBUG
TEST(LineReaderDeathTest, GivesBackOnlyTheLastRunBeforeTheNextLine) {
  const std::string input = "ab\r\ncd\r\nef\r\n";
  EXPECT_DEATH(
      {
        MemorySource source(input);
        LineReader reader(source);
        std::string_view line;
        reader.Next(line);
        const std::string_view run = reader.NextCrLfLines(LineReader::kAnyStart);
        reader.Next(line);
        reader.GiveBack(run.size());
      },
      "GiveBack");
  EXPECT_DEATH(
      {
        MemorySource source(input);
        LineReader reader(source);
        std::string_view line;
        reader.Next(line);
        reader.GiveBack(reader.NextCrLfLines(LineReader::kAnyStart).size() + 1);
      },
      "GiveBack");
}
#endif

// A source that fails with EIO after handing out its bytes.
class FailingSource : public ByteSource {
 public:
  long Read(char* buffer, std::size_t, Status& status) override {
    if (!given_) {
      given_ = true;
      buffer[0] = 'a';
      buffer[1] = '\n';
      return 2;
    }
    status = Status::FromErrno(EIO);
    return -1;
  }

 private:
  bool given_ = false;
};

TEST_P(LineReaderTest, AReadFailureEndsTheInputAndIsKept) {
  FailingSource source;
  LineReader reader(source);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "a\n");
  EXPECT_FALSE(reader.Next(line));
  EXPECT_EQ(reader.status().code(), EIO);
}

// Hands out its bytes in reads as large as asked for, then fails with EIO, or, where it may not be read
// ahead, ends.
class LargeSource : public MemorySource {
 public:
  LargeSource(std::string_view bytes, bool may_read_ahead) : MemorySource(bytes), may_read_ahead_(may_read_ahead) {}
  long Read(char* buffer, std::size_t capacity, Status& status) override {
    const long got = MemorySource::Read(buffer, capacity, status);
    if (got > 0 || !may_read_ahead_) return got;
    status = Status::FromErrno(EIO);
    return -1;
  }
  bool MayReadAhead() override { return may_read_ahead_; }

 private:
  bool may_read_ahead_;
};

TEST_P(LineReaderTest, AReadAheadEndsAtAFailureOrAt0x1AAndOnlyASourceThatAllowsItIsReadAhead) {
  std::string lines;
  for (int i = 0; lines.size() < 5 * LineReader::kAheadBlock; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const std::size_t count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  const struct {
    const char* name;
    std::string input;
    bool may_read_ahead;
    std::size_t lines;
    int failure;
  } cases[] = {
      {"a failure after the lines", lines, true, count, EIO},
      {"0x1A", lines + "a\x1A" + lines, true, count + 1, 0},
      {"a source read as it is needed", lines, false, count, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LargeSource source(c.input, c.may_read_ahead);
    LineReader reader(source, Reading::kAhead);
    std::size_t read = 0;
    std::string last;
    for (std::string_view line; reader.Next(line); ++read) last = line;
    EXPECT_EQ(read, c.lines);
    EXPECT_EQ(last, c.failure == 0 && c.may_read_ahead ? "a" : "line " + std::to_string(count - 1) + "\n");
    EXPECT_EQ(reader.status().code(), c.failure);
    EXPECT_EQ(reader.reading_ahead(), c.may_read_ahead);
  }
}

TEST(TextOfTest, EndsAtTheFirstZeroByte) {
  EXPECT_EQ(TextOf(std::string_view("ab\0cd\n", 6)), "ab");
  EXPECT_EQ(TextOf("abc\n"), "abc\n");
  EXPECT_EQ(TextOf(std::string_view("\0", 1)), "");
}

// Every length of a run's line, from the empty one to the longest, each with a carriage return and bytes after
// it that the copy may read but must not take: its bytes, then a line feed, and nothing of what follows.
TEST(CopyRunLineTest, IsTheLineAsNextHandsItOut) {
  for (std::size_t length = 0; length < LineReader::kMaxPiece; ++length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
    const std::string run = line + "\r\n" + std::string(16, '\r');
    std::string copy(length + 16, '\r');
    CopyRunLine(copy.data(), run.data(), length);
    ASSERT_EQ(copy.substr(0, length + 1), line + "\n") << "length " << length;
  }
}

// The byte sought at the edges of the chunks and not at all, each line followed by bytes that hold it.
TEST(FindByteTest, FindsTheFirstOneInTheLineAlone) {
  struct Case {
    std::size_t size, k;  // the line: `size` bytes, a 'k' at `k` where that is before `size`
  } cases[] = {{0, 0}, {1, 0}, {15, 15}, {16, 16}, {17, 16}, {31, 31}, {32, 17}, {40, 33}, {40, 40}};
  for (const Case& c : cases) {
    std::string buffer = std::string(c.size + 1, 'a') + std::string(15, 'k');
    if (c.k < c.size) buffer[c.k] = 'k';
    EXPECT_EQ(FindByte(std::string_view(buffer.data(), c.size), 'k'), std::min(c.k, c.size))
        << "size " << c.size << ", k at " << c.k;
  }
}

}  // namespace
}  // namespace frame
