/*
 * Runs LineReader over in-memory and failing sources, and OutStream over sinks that collect or
 * refuse bytes, and compares the exact bytes that come out. The reader cases repeat each input
 * with several read sizes, since the pieces must not depend on where a block ends. The stream
 * cases call Flush() before they look at the sink, except for the immediate stream, which must
 * have delivered already.
 */
#include "frame/text_stream.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace frame {
namespace {

using namespace std::string_literals;

using test_support::Dos;
using test_support::Escaped;

// Each piece is copied into a string at once, because the view from Next() is valid only until the
// next call.
std::vector<std::string> ReadPieces(std::string_view input, std::size_t chunk) {
  MemorySource source(input, chunk);
  LineReader reader(source);
  std::vector<std::string> pieces;
  std::string_view line;
  while (reader.Next(line)) pieces.emplace_back(line);
  EXPECT_FALSE(reader.Next(line)) << "the end of the input is for good";
  return pieces;
}

// The brackets keep piece boundaries visible: "ab" in one piece gives [ab], in two pieces [a][b].
std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += "[" + Escaped(piece) + "]";
  return text;
}

TEST(LineReaderTest, DeliversDosLinesInPiecesOfAtMost255Bytes) {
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
      {"a last line without line feed", "x\ny", {"x\n", "y"}},
      {"a line of 300 bytes", std::string(300, 'a') + "\n", {a255, std::string(45, 'a') + "\n"}},
      {"a line of exactly 255 bytes", a255 + "\n", {a255, "\n"}},
      {"dropped CRs do not count towards a piece",
       std::string(254, 'a') + "\rbc\n",
       {std::string(254, 'a') + "b", "c\n"}},
      {"a zero byte is stored like any other", "a\0b\n"s, {"a\0b\n"s}},
      {"high bytes and escapes pass unchanged", "\x82\xD3\x1B[0m\xFF\n", {"\x82\xD3\x1B[0m\xFF\n"}},
  };
  for (const Case& c : cases) {
    // A chunk of 1 puts a block edge after every byte; SIZE_MAX gives the whole input in one read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{256}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(Joined(ReadPieces(c.input, chunk)), Joined(c.pieces));
    }
  }
}

TEST(LineReaderTest, LinesAcrossManyBlocksArriveWhole) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; input.size() < 1'000'000; ++i) {
    // At most 249 filler bytes, four digits and the line feed make 254 bytes, so no line is long
    // enough to be split.
    std::string line = std::string(static_cast<std::size_t>(i % 250), 'x') + std::to_string(i) + "\n";
    input += line.substr(0, line.size() - 1) + "\r\n";
    expected.push_back(line);
  }
  EXPECT_EQ(ReadPieces(input, SIZE_MAX), expected);
  // Reads of 4093 bytes make the block edges fall at varying places within the lines.
  EXPECT_EQ(ReadPieces(input, 4093), expected);
}

// A source that fails with EIO after handing out its bytes.
class FailingSource : public ByteSource {
 public:
  // The capacity is ignored, so the caller must offer room for at least two bytes.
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

TEST(LineReaderTest, AReadFailureEndsTheInputAndIsKept) {
  FailingSource source;
  LineReader reader(source);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "a\n");
  // To Next() a failure looks like a plain end of input; only status() tells them apart.
  EXPECT_FALSE(reader.Next(line));
  EXPECT_EQ(reader.status().code(), EIO);
}

TEST(OutStreamTest, WritesLineFeedsAsCrLfAndEveryOtherByteUnchanged) {
  StringSink sink;
  OutStream out(sink);
  // The CR already in the text passes unchanged and the line feed still gains its own, hence CR CR
  // LF.
  out.Write("a\nb\r\n\x82\xD3\x1B[0m\xFF");
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit integer, so
  // it cannot be negated as a literal.
  out.WriteNumber(-9223372036854775807 - 1);
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(Escaped(sink.bytes()), Escaped("a\r\nb\r\r\n\x82\xD3\x1B[0m\xFF-9223372036854775808"));
}

TEST(OutStreamTest, LargeWritesKeepTheirOrder) {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) text += std::string(static_cast<std::size_t>(i % 300), 'y') + "\n";
  StringSink sink;
  OutStream out(sink);
  out.Write(text.substr(0, 100));
  // This part exceeds the 64 KiB block while 100 bytes are still waiting, and those must reach the
  // sink first.
  out.Write(text.substr(100));
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_TRUE(test_support::SameBytes(sink.bytes(), Dos(text)));
}

TEST(OutStreamTest, FormatFillsValuesAsData) {
  StringSink sink;
  OutStream out(sink);
  // The "%s" inside the first value is not filled again, but its line feed is still translated.
  // "%x" and "% " are no directives and use up no value.
  out.Format("<%s|%d|%s>%x 100%\n", {"50% %s\n", std::int64_t{-42}, ""});
  out.Format("%s and %s", {"only one"});
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(Escaped(sink.bytes()), Escaped("<50% %s\r\n|-42|>%x 100%\r\nonly one and %s"));
}

// A sink whose every write after the first `good` ones fails with ENOSPC.
class FullSink : public ByteSink {
 public:
  explicit FullSink(int good) : good_(good) {}
  Status Write(const char* data, std::size_t size) override {
    ++calls_;
    // Tested before it is decremented: with `good` 1, the first call sees 1 and passes, the second
    // sees 0 and fails. A refused call is still counted.
    if (good_-- <= 0) return Status::FromErrno(ENOSPC);
    bytes_.append(data, size);
    return Status::Ok();
  }
  int calls_ = 0;
  int good_;
  std::string bytes_;
};

TEST(OutStreamTest, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  FullSink sink(1);
  OutStream out(sink);
  // Three of these make 300,000 bytes, over four full blocks, so a stream that went on after the
  // failure would show in calls_.
  std::string block(100'000, 'z');
  out.Write(block);
  out.Write(block);
  out.Write(block);
  EXPECT_EQ(out.Flush().code(), ENOSPC);
  // Reporting the failure does not clear it.
  EXPECT_EQ(out.Flush().code(), ENOSPC);
  EXPECT_EQ(sink.calls_, 2) << "one good block, one failed, then silence";
  EXPECT_EQ(sink.bytes_, std::string(64 * 1024, 'z'));
}

TEST(OutStreamTest, AnImmediateStreamHandsOverEveryWrite) {
  FullSink sink(100);
  OutStream out(sink, /*immediate=*/true);
  out.Write(".");
  // Checked without a Flush(), which would hide a write that was merely buffered.
  EXPECT_EQ(sink.bytes_, ".");
  out.Format("%s\n", {"x"});
  EXPECT_EQ(sink.bytes_, ".x\r\n");
}

TEST(TextOfTest, EndsAtTheFirstZeroByte) {
  // The length is given because a view made from a bare literal would itself stop at the zero
  // byte.
  EXPECT_EQ(TextOf(std::string_view("ab\0cd\n", 6)), "ab");
  EXPECT_EQ(TextOf("abc\n"), "abc\n");
  EXPECT_EQ(TextOf(std::string_view("\0", 1)), "");
}

}  // namespace
}  // namespace frame
