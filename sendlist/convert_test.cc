/*
 * Runs input text held in memory through a line reader, the converter and an output stream, and
 * compares the bytes that reach the sink with an expected upload list. The table tests state each
 * case with plain line feeds and leave it to one helper to try it in both line-end forms. A
 * generated input then holds the two forms against each other, with whole and with short reads.
 * The last test makes the sink fail and looks at what the converter leaves unread. The tests are
 * parameterised, so they run once for each kernel.
 */
#include "sendlist/convert.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace sendlist {
namespace {

using namespace std::string_literals;

using std::string;
using test_support::Dos;
using test_support::Escaped;

struct Case {
  string name;
  string input;
  string list;  // the upload list, line feeds as "\n"
};

// The list is whole in the sink only after the flush, so that comes before the bytes are taken.
// `chunk` limits what one read of the source gives; the default sets no limit.
string ListOf(std::string_view input, std::size_t chunk = SIZE_MAX) {
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  frame::StringSink sink;
  frame::OutStream output(sink);
  Convert(reader, output);
  EXPECT_TRUE(output.Flush().ok());
  return sink.bytes();
}

// Each input as given, whose LF lines go one by one, and as CR LF lines after an empty one: the converter
// takes those as runs, all but the first, which comes before the reader's first read.
void ExpectLists(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const string& input : {c.input, "\r\n" + Dos(c.input)}) {
      SCOPED_TRACE(c.name + (input == c.input ? "" : ", CR LF"));
      // The list has CR LF line ends whichever form the input had, so both forms must give the
      // same expected bytes.
      EXPECT_EQ(Escaped(ListOf(input)), Escaped(Dos(c.list)));
    }
  }
}

// A record with a header, a board line, the passed-over lines, the file and comment lines, a block and its end.
const string kRecord = "*U\n#02 tools\npassed\nC:\\UP\\A.LZH\nA comment\ntext 1\ntext 2\n.\n";
// "02" is bytes 1 and 2 of "#02 tools". The line "passed" leaves no trace, and "}" stands in for
// the line with the dot.
const string kEntry = "Board\t02\nFile\tC:\\UP\\A.LZH\nComment\tA comment\n{\ntext 1\ntext 2\n}\n";

class SendListTest : public test_support::KernelTest {};
INSTANTIATE_FOR_EACH_KERNEL(SendListTest);

// Between records only a header counts: "*U" starts one, "*UM" does not. Inside a record place
// decides, not content, until a line beginning with a dot ends the block. So in "*U", "*UF", "p",
// "f", "c" the second line gives the board "UF", and as the header was "*U", only "p" is passed
// over.
TEST_P(SendListTest, RecordsAndTheLinesAroundThem) {
  ExpectLists({
      {"empty", "", ""},
      {"0x1A first", "\x1A" + kRecord, ""},
      {"no header", ".\n{\n}\n*UM\n*UMF\n*u\n*\n", ""},
      {"one record", Dos(kRecord), kEntry},
      {"records directly after one another, lines between and after", "x\n" + kRecord + kRecord + "y\n.\n",
       kEntry + kEntry},
      {"*UM is mail, and a header after it starts a record", "*UM\nmail\n.\n*UMF\n" + kRecord, kEntry},
      {"*UF has a second passed-over line", "*UF\n#05\np1\np2\nG.LZH\nc\n.\n",
       "Board\t05\nFile\tG.LZH\nComment\tc\n{\n}\n"},
      {"*UF alone too", "*UF\n#05\np1\np2\nG.LZH\nc\n.\n", "Board\t05\nFile\tG.LZH\nComment\tc\n{\n}\n"},
      {"*U with a lower-case f has not", "*Uf\n#05\np1\nG.LZH\nc\n.\n", "Board\t05\nFile\tG.LZH\nComment\tc\n{\n}\n"},
      {"every line beginning with a dot ends a block", "*U\n#1\np\nf\nc\n t\n..\n*U\n#2\np\nf\nc\n.x\n",
       "Board\t1\n\nFile\tf\nComment\tc\n{\n t\n}\nBoard\t2\n\nFile\tf\nComment\tc\n{\n}\n"},
      {"a header inside a block is text", "*U\n#01\np\nf\nc\n*UF\n.\n", "Board\t01\nFile\tf\nComment\tc\n{\n*UF\n}\n"},
      {"two headers in a row: the second is the board line", "*U\n*UF\np\nf\nc\n.\n",
       "Board\tUF\nFile\tf\nComment\tc\n{\n}\n"},
      {"file and comment lines are taken by their place", "*U\n#01\np\n.file\n*U\n.\n",
       "Board\t01\nFile\t.file\nComment\t*U\n{\n}\n"},
      {"an end line without line feed", "*U\n#01\np\nf\nc\n.", "Board\t01\nFile\tf\nComment\tc\n{\n}\n"},
      {"percent signs and tabs are data", "*U\n#%s\np\n%d\t%s\n100%\n%n\n.\n",
       "Board\t%s\nFile\t%d\t%s\nComment\t100%\n{\n%n\n}\n"},
  });
}

// The two positions are counted in bytes, and the line feed counts as one of them. "#2" thus
// yields "2" and a line feed, and the entry's own line feed after it makes an empty line. A zero
// byte at position 1 or 2 ends the value, one at position 0 does not matter, and a double-byte
// character at position 2 is cut after its first byte.
TEST_P(SendListTest, TheBoardValueIsPositionsOneAndTwo) {
  auto entry = [](string board) { return "Board\t" + board + "\nFile\tf\nComment\tc\n{\n}\n"; };
  ExpectLists({
      {"six bytes", "*U\n#02abc\np\nf\nc\n.\n", entry("02")},
      {"two bytes", "*U\n#2\np\nf\nc\n.\n", entry("2\n")},
      {"one byte", "*U\n#\np\nf\nc\n.\n", entry("\n")},
      {"empty", "*U\n\np\nf\nc\n.\n", entry("")},
      {"Shift-JIS at positions 2 and 3", "*U\n#0\x83\x5C\np\nf\nc\n.\n", entry("0\x83")},
      {"a zero byte at position 1",
       "*U\n#\0"
       "2\np\nf\nc\n.\n"s,
       entry("")},
      {"a zero byte at position 2", "*U\n#1\0\np\nf\nc\n.\n"s, entry("1")},
      {"a zero byte at position 0",
       "*U\n\0"
       "12\np\nf\nc\n.\n"s,
       entry("12")},
  });
}

// The reader hands over at most 255 bytes at a time, and the converter counts each piece as a
// line. After a file line of exactly 255 bytes the line feed is a piece of its own and becomes the
// empty comment, which moves the real comment into the block. In the block, pieces join up again
// unless one begins with a dot.
TEST_P(SendListTest, LongLinesArriveInPieces) {
  // Arrives as 255 bytes, then 45 and the line feed.
  string a300 = string(300, 'a') + "\n";
  string a255 = string(255, 'a');
  ExpectLists({
      {"a long block line is written whole", "*U\n#01\np\nf\nc\n" + a300 + ".\n",
       "Board\t01\nFile\tf\nComment\tc\n{\n" + a300 + "}\n"},
      {"a piece that begins with a dot ends the block, on a line of its own", "*U\n#01\np\nf\nc\n" + a255 + ".rest\n",
       "Board\t01\nFile\tf\nComment\tc\n{\n" + a255 + "\n}\n"},
      {"a long file line spills into the comment, on the next line", "*U\n#01\np\n" + a300 + "c\n.\n",
       "Board\t01\nFile\t" + a255 + "\nComment\t" + string(45, 'a') + "\n{\nc\n}\n"},
      {"a file line of 255 bytes", "*U\n#01\np\n" + a255 + "\nc\n.\n",
       "Board\t01\nFile\t" + a255 + "\nComment\t\n{\nc\n}\n"},
      {"a comment line of 300 bytes: the block starts with its tail", "*U\n#01\np\nf\n" + a300 + ".\n",
       "Board\t01\nFile\tf\nComment\t" + a255 + "\n{\n" + string(45, 'a') + "\n}\n"},
      {"lines of 255 bytes and a line feed", "*U\n#01\np\n" + a255 + "\n" + a255 + "\n" + a255 + "\n.\n",
       "Board\t01\nFile\t" + a255 + "\nComment\t\n{\n" + a255 + "\n" + a255 + "\n}\n"},
      {"a long header: its second piece is the board line", "*U" + string(253, 'h') + "#9\np\nf\nc\n.\n",
       "Board\t9\n\nFile\tf\nComment\tc\n{\n}\n"},
  });
}

TEST_P(SendListTest, ZeroBytes) {
  // The lengths are given because a string made from a bare literal would end at its first zero
  // byte. The text line begins with the zero byte, not with the dot, so it does not end the block.
  string file("f\0g\n", 4), comment("c\0d\n", 4), text("\0.t\n", 4);
  ExpectLists({
      {"lines written whole keep every byte", "*U\n#01\np\n" + file + comment + text + ".\n",
       "Board\t01\nFile\t" + file + "Comment\t" + comment + "{\n" + text + "}\n"},
      {"a header test stops at a zero byte", "*\0U\n"s + kRecord, kEntry},
  });
}

// Values already read are kept, and those still due are written empty. A last line without line
// feed gets one, so that the next key or the closing brace starts a line of its own.
TEST_P(SendListTest, ARecordCutShortIsCompleted) {
  string rest = "File\t\nComment\t\n{\n}\n";
  ExpectLists({
      {"before the board line", "*U\n", "Board\t\n" + rest},
      {"before the passed-over line", "*U\n#01\n", "Board\t01\n" + rest},
      {"before the second passed-over line", "*UF\n#01\np1\n", "Board\t01\n" + rest},
      {"before the file line", "*U\n#01\np\n", "Board\t01\n" + rest},
      {"before the comment line", "*U\n#01\np\nf\n", "Board\t01\nFile\tf\nComment\t\n{\n}\n"},
      {"after a file line without line feed", "*U\n#01\np\nf", "Board\t01\nFile\tf\nComment\t\n{\n}\n"},
      {"after a comment line without line feed", "*U\n#01\np\nf\nC", "Board\t01\nFile\tf\nComment\tC\n{\n}\n"},
      {"in the block", "*U\n#01\np\nf\nc\nt\n", "Board\t01\nFile\tf\nComment\tc\n{\nt\n}\n"},
      {"after a block line without line feed", "*U\n#01\np\nf\nc\nt", "Board\t01\nFile\tf\nComment\tc\n{\nt\n}\n"},
      {"after a piece of a long block line", "*U\n#01\np\nf\nc\n" + string(255, 'b'),
       "Board\t01\nFile\tf\nComment\tc\n{\n" + string(255, 'b') + "\n}\n"},
      {"in the block, right after the comment", "*U\n#01\np\nf\nc\n", "Board\t01\nFile\tf\nComment\tc\n{\n}\n"},
  });
}

// Records one after another with lines between them: heads of every header kind whose lines are empty,
// short, of 63 to 65 bytes (across the 64-byte words of the run's index), of 254, 255 or 300 bytes, hold a
// zero byte or a lone CR, or begin with "." or "*U"; blocks of such lines, headers among them; end lines of
// every kind. With CR LF the converter takes the usual records from
// the reader's runs and any other line by itself, and short reads end runs anywhere in a record; each kernel
// writes for them what it writes for the LF lines, which go one by one.
TEST_P(SendListTest, RunsOfLinesConvertAsSingleLines) {
  const string between[] = {"", "x", "*UM", "*UMF", "*u", "*", ".", "*\0U"s, " *U", "*U"};
  const string headers[] = {"*U", "*UF", "*U ", "*Uf", "*U\0M"s, "*UF\0"s, "*U" + string(300, 'h')};
  // A literal with a digit after its zero byte is split in two: written together, "\012" would be
  // a single octal escape, the line feed.
  const string lines[] = {"",
                          "#",
                          "#2",
                          "#02",
                          "#02 tools",
                          "#\0"
                          "2"s,
                          "#1\0"s,
                          "\0"
                          "12"s,
                          "*U",
                          ".",
                          ".f",
                          "*UF",
                          "a\rb",
                          "x.y",
                          " .",
                          "%s\t%d",
                          string(63, 'e'),
                          string(64, 'f'),
                          string(65, 'g'),
                          string(254, 'a'),
                          string(255, 'b'),
                          string(300, 'c'),
                          string(255, 'd') + ".e",
                          "C:\\UP\\A.LZH",
                          "text of a block"};
  const string ends[] = {".", "..", ".x", ".\0"s};
  // A constant start value gives every kernel and every run the same input.
  std::uint32_t random = 11;
  auto below = [&](std::uint32_t n) {
    random = random * 1103515245u + 12345u;
    // The product wraps at 32 bits, and the upper half is used because the low bits of such a
    // generator repeat quickly. From 11 the first state is 3548745448, whose upper half is 54149;
    // below(4) is then 1, and 1 / 2 puts no line before the first record.
    return (random >> 16) % n;
  };
  string input;
  for (int i = 0; i < 3000; ++i) {
    for (std::uint32_t n = below(4) / 2; n > 0; --n) input += between[below(std::size(between))] + "\n";
    const string& header = headers[below(std::size(headers))];
    input += header + "\n";
    // The lines due before the block: board, one passed over (two after "*UF"), file and comment.
    // After the 302-byte header its own tail is the board line, so the fourth line here falls into
    // the block.
    for (int n = header.starts_with("*UF") ? 5 : 4; n > 0; --n) {
      input += (below(3) == 0 ? lines[below(std::size(lines))] : "#03 head") + "\n";
    }
    for (std::uint32_t n = below(5); n > 0; --n) {
      input += (below(4) == 0 ? lines[below(std::size(lines))] : "text of a block") + "\n";
    }
    input += ends[below(std::size(ends))] + "\n";
  }
  input += "*UF\n#09\np";  // the end of the input inside a record
  // 61 and 7 are odd, so their multiples fall at every offset within a 64-byte word.
  for (std::size_t chunk : {SIZE_MAX, std::size_t{61}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    const string lf = ListOf(input, chunk);
    std::size_t entries = 0;
    for (std::size_t at = lf.find("Board\t"); at != string::npos; at = lf.find("Board\t", at + 1)) ++entries;
    // A stray "*U" takes the next header as its board line, and a dot line can end a block early,
    // so the count need not be 3000. The floor keeps the comparison below from passing on two
    // nearly empty lists.
    EXPECT_GT(entries, 2500u);
    EXPECT_TRUE(test_support::SameBytes(ListOf(Dos(input), chunk), lf));
  }
}

// There is no flush here: the failing write must come from the conversion itself, so the input,
// 20,000 records of 58 bytes, has to make more output than the stream holds back. One write in all
// shows that nothing was tried again after the failure.
TEST_P(SendListTest, AFailedOutputStopsTheConversionAtOnce) {
  string input;
  for (int i = 0; i < 20'000; ++i) input += kRecord;
  frame::MemorySource source(input);
  frame::LineReader reader(source);
  frame::StringSink full(/*failing_write=*/1);
  frame::OutStream output(full);
  Convert(reader, output);
  EXPECT_EQ(output.status().code(), ENOSPC);
  EXPECT_EQ(full.writes(), 1u);
  std::string_view line;
  EXPECT_TRUE(reader.Next(line)) << "the rest of the input is left unread";
}

}  // namespace
}  // namespace sendlist
