#include "frame/out_stream.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "frame/platform.h"
#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace frame {
namespace {

using test_support::Dos;
using test_support::Escaped;

constexpr OutStream::Mode kFileModes[] = {OutStream::Mode::kBuffered, OutStream::Mode::kBackground};

// Lines of a run as the line reader holds them, followed by bytes that a copy may read: kept in `buffer`.
CrLfLines RunOf(std::string& buffer, std::string_view lines) {
  buffer = std::string(lines) + std::string(CrLfLines::kReadableAfter, '?');
  return CrLfLines(std::string_view(buffer).substr(0, lines.size()));
}

// A line of Next, or a part of one, followed by bytes that a copy may read: kept in `buffer`.
ReadableLine ReadableOf(std::string& buffer, std::string_view line) {
  buffer = std::string(line) + std::string(ReadableLine::kReadableAfter, '\n');
  return ReadableLine(std::string_view(buffer).substr(0, line.size()));
}

TEST(OutStreamTest, WritesLineFeedsAsCrLfAndEveryOtherByteUnchanged) {
  StringSink sink;
  OutStream out(sink);
  out.Write("a\nb\r\n\x82\xD3\x1B[0m\xFF");
  out.WriteLine("line\n");
  out.WriteLine("part");
  out.WriteLine("");
  {
    // A run's lines, and a value that is one of them, already end with CR LF; a line of Next gets it.
    OutStream::Room room(out);
    std::string lines, line;
    room.WriteLine(RunOf(lines, "run\r\nlines\r\n"));
    room.Record("<%s>", RunOf(line, "run line\r\n"));
    room.Record("<%s>", "\n");
    room.WriteLine(std::string_view("next\n"));
    // A line of Next that may be copied in chunks: only the bytes of its view, its line feed as CR LF.
    std::string longer, shorter, empty;
    room.Record("<%s|%s|%s>", ReadableOf(longer, "a line of twenty bytes\n"), ReadableOf(shorter, "part"),
                ReadableOf(empty, ""));
  }
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(Escaped(sink.bytes()), Escaped("a\r\nb\r\r\n\x82\xD3\x1B[0m\xFFline\r\npartrun\r\nlines\r\n<run line\r\n>"
                                           "<\r\n>next\r\n<a line of twenty bytes\r\n|part|>"));
}

// One room for many blocks' bytes: each write that its block has no room for goes on in the next, and a line
// longer than a block goes out by itself, in either form.
TEST(OutStreamTest, ARoomGoesOnFromBlockToBlock) {
  std::string text;
  for (int i = 0; text.size() < 1'500'000; ++i) {
    text += std::string(static_cast<std::size_t>(i % 300), 'y') + "\n";
    if (i % 1000 == 999) text += std::string(OutStream::kBlock + 100 + static_cast<std::size_t>(i % 7), 'l') + "\n";
  }
  for (OutStream::Mode mode : kFileModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    StringSink sink;
    OutStream out(sink, mode);
    {
      OutStream::Room room(out);
      std::string_view rest = text;
      for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = rest.find('\n', at) + 1;
        const std::string_view line = rest.substr(at, end - at);
        std::string buffer;
        const CrLfLines crlf_line = RunOf(buffer, Dos(std::string(line)));
        if (at % 3 == 0) {
          room.WriteLine(line);
        } else if (at % 3 == 1) {
          room.Record("<%s>", crlf_line);
          room.Record("%s", std::string_view("\n"));
        } else {
          room.WriteLine(crlf_line);
        }
        at = end;
      }
    }
    ASSERT_TRUE(out.Flush().ok());
    std::string expected;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      const std::string line = Dos(text.substr(at, end - at));
      expected += at % 3 == 1 ? "<" + line + ">\r\n" : line;
      at = end;
    }
    EXPECT_TRUE(test_support::SameBytes(sink.bytes(), expected));
  }
}

TEST(OutStreamTest, LargeWritesKeepTheirOrderInEveryMode) {
  std::string text;
  // Line lengths run from 0 to 299 and start over, so block ends fall at varying places within
  // lines.
  for (int i = 0; text.size() < 3'000'000; ++i) text += std::string(static_cast<std::size_t>(i % 300), 'y') + "\n";
  for (OutStream::Mode mode : kFileModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    StringSink sink;
    OutStream out(sink, mode);
    out.Write(text.substr(0, 100));
    out.Write(text.substr(100, 1'000'000));
    out.WriteCrLfLines(Dos(text.substr(1'000'100, 600'000)));  // more than a block, as it stands
    std::string_view rest = std::string_view(text).substr(1'600'100);
    for (std::size_t at = 0; at < rest.size();) {  // line by line, as the converters write
      // The text ends in a line feed, so find always succeeds here; npos + 1 would be 0 and send
      // the loop back to the start.
      std::size_t end = rest.find('\n', at) + 1;
      std::string_view line = rest.substr(at, end - at);
      // The byte offset picks the call, which mixes the three ways of writing in one stream.
      if (at % 3 == 0) {
        out.WriteLine(line);
      } else if (at % 3 == 1) {
        out.Record("%s", line);
      } else {
        out.WriteCrLfLines(Dos(line));
      }
      at = end;
    }
    ASSERT_TRUE(out.Flush().ok());
    EXPECT_TRUE(test_support::SameBytes(sink.bytes(), Dos(text)));
    // Whole blocks, but for the last and those that a write too large for the room left handed over early.
    const std::size_t blocks = (Dos(text).size() + OutStream::kBlock - 1) / OutStream::kBlock;
    EXPECT_GE(sink.writes(), blocks) << "handed over a block at a time";
    EXPECT_LE(sink.writes(), blocks + 2) << "handed over a block at a time";
  }
}

// Records that the room left in a block does not fit send the block out in whole pages, the rest of its last
// page going on in the next block: each write to a file but the last is whole pages of it.
TEST(OutStreamTest, AFileIsWrittenInWholePagesButForItsLastWrite) {
  for (OutStream::Mode mode : kFileModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    StringSink sink;
    OutStream out(sink, mode);
    std::string expected;
    for (std::size_t i = 0; expected.size() < 3 * OutStream::kBlock; ++i) {
      const std::string line = std::string(i * 7 % 2000, 'y') + "\n";
      out.Record("<%s>", std::string_view(line));
      expected += "<" + Dos(line) + ">";
    }
    ASSERT_TRUE(out.Flush().ok());
    EXPECT_TRUE(test_support::SameBytes(sink.bytes(), expected));
    ASSERT_GT(sink.sizes().size(), 3u);
    for (std::size_t write = 0; write + 1 < sink.sizes().size(); ++write) {
      EXPECT_EQ(sink.sizes()[write] % platform::kPage, 0u) << "write " << write;
    }
  }
}

TEST(OutStreamTest, FormatFillsValuesAsData) {
  StringSink sink;
  OutStream out(sink);
  // "%s" alone takes a value: "%d", "%x" and the lone "%" stay, and the "%s" inside the first
  // value is not filled in turn.
  out.Format("<%s|%d|%s>%x 100%\n", {"50% %s\n", ""});
  // With no value left, the second "%s" is written as it stands.
  out.Format("%s and %s", {"only one"});
  out.Format("%s", {"line\nfeeds\nwithin\n"});
  out.Record("[%s|%s|%s]\n", "a line\n", "", std::string_view("1234567890abcdefg\n"));
  out.Record("%s%s", "one value for two");
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(Escaped(sink.bytes()),
            Escaped("<50% %s\r\n|%d|>%x 100%\r\nonly one and %sline\r\nfeeds\r\nwithin\r\n[a line\r\n||"
                    "1234567890abcdefg\r\n]\r\none value for two%s"));
}

TEST(OutStreamTest, TemplatesPutTogetherAreOneTemplate) {
  constexpr Template kJoined = Template("a\n%s|") + Template("|%s%d\n") + Template("%s");
  static_assert(kJoined.directives() == 3 && kJoined.size() == 9);
  StringSink sink;
  OutStream out(sink);
  out.Record(kJoined, "1", "2\n", "3");
  out.Record(Template("<%s") + Template(">"), "x");
  ASSERT_TRUE(out.Flush().ok());
  EXPECT_EQ(Escaped(sink.bytes()), Escaped("a\r\n1||2\r\n%d\r\n3<x>"));
}

TEST(OutStreamTest, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  for (OutStream::Mode mode : kFileModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    StringSink sink(/*failing_write=*/2);
    OutStream out(sink, mode);
    std::string block(OutStream::kBlock, 'z');
    // Stops once the status shows the failure, which need not be right at the second block; 20
    // blocks bound the loop.
    for (int i = 0; i < 20 && out.status().ok(); ++i) out.Write(block);
    EXPECT_EQ(out.Flush().code(), ENOSPC);
    // A second flush must report the same error rather than clear it.
    EXPECT_EQ(out.Flush().code(), ENOSPC);
    EXPECT_EQ(sink.writes(), 2u) << "one good block, one failed, then silence";
    EXPECT_EQ(sink.bytes(), block);
  }
}

// A sink that shows each hand-over: texts in [], data in <>.
class MarkingSink : public ByteSink {
 public:
  Status Write(const char* data, std::size_t size) override {
    bytes += "[" + std::string(data, size) + "]";
    return Status::Ok();
  }
  Status WriteData(const char* data, std::size_t size) override {
    bytes += "<" + std::string(data, size) + ">";
    return Status::Ok();
  }
  std::string bytes;
};

TEST(OutStreamTest, AnImmediateStreamHandsOverEveryWriteAndItsValuesAsData) {
  MarkingSink sink;
  OutStream out(sink, OutStream::Mode::kImmediate);
  out.Write(".");
  EXPECT_EQ(sink.bytes, "[.]");
  out.Format("(%s %s)\n", {"x", "y"});
  // Five hand-overs for one format: "(", x, " ", y and ")\r\n", the line feed converted before the
  // sink sees it.
  EXPECT_EQ(sink.bytes, "[.][(]<x>[ ]<y>[)\r\n]");
}

// A terminal, and a console whose sink shows names apart, get the marks gathered and each line at its end.
TEST(OutStreamTest, AWatchedStreamGetsMarksGatheredAndEachLineAtItsEnd) {
  for (OutStream::Mode mode : {OutStream::Mode::kTerminal, OutStream::Mode::kConsole}) {
    SCOPED_TRACE(mode == OutStream::Mode::kTerminal ? "terminal" : "console");
    StringSink sink;
    OutStream out(sink, mode);
    out.Format("progress ", {});
    EXPECT_EQ(sink.bytes(), "progress ") << "a format is shown at once";
    for (int i = 0; i < 1'000'000; ++i) out.Write(".");
    // One write for "progress " and at most 10,000 for the million marks.
    EXPECT_LE(sink.writes(), 1u + 1'000'000 / 100) << "at most one write per 100 marks";
    out.Write(" done\n");
    EXPECT_EQ(sink.bytes(), "progress " + std::string(1'000'000, '.') + " done\r\n") << "a line end shows all";
  }
}

TEST(OutStreamTest, AConsoleHandsOverEachValueOfAFormatAsData) {
  MarkingSink sink;
  OutStream out(sink, OutStream::Mode::kConsole);
  out.Format("A %s B %s ", {"x", "y"});
  out.Write("done\n");
  // The blank after the second value goes out with the format, not together with "done".
  EXPECT_EQ(sink.bytes, "[A ]<x>[ B ]<y>[ ][done\r\n]");
}

}  // namespace
}  // namespace frame
