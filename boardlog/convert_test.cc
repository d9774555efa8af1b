/*
 * Runs the converter on logs held in memory and compares every byte of its two outputs, the
 * converted log and the console's dots. Small builders make heading and entry lines for the input
 * and the records expected from them, so a case states only what varies. The shared runner adds
 * the header and closing lines itself. One test does without that runner: it lets the output's
 * first write fail and checks that the conversion stops.
 */
#include "boardlog/convert.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace boardlog {
namespace {

using namespace std::string_literals;

using std::string;
using test_support::Dos;
using test_support::Escaped;
using test_support::Sjis;

// The records of the converted log, as the tests expect them (line feeds as "\n").
const string kHeader = Sjis("\x1B[32mＢ100 -------- \x1B[m----------< Binary board >-----------\n");
const string kClosing = Sjis("\n\x1B[mアクセスありがとでした☆\n\n");

// Takes the title before the tag, as the record shows them, while Heading holds the tag first, as
// the input line does.
string HeadingRecord(string number, string title, string tag) {
  return Sjis("\x1B[32mＢ1") + number + " F" + number + "      \x1B[m" + title + " ::::: (" + tag + ")\n";
}

struct Heading {
  string number, tag, title;
};

// Name and size are given as the converter cuts them from the line: the name with its padding, the
// size with the line feed where no "k" ended it. The last line feed makes the empty line after
// each entry.
string EntryRecords(const Heading& h, string serial, string comment, string name, string size) {
  return Sjis("\x1B[36m§[Ｂ1") + h.number + Sjis("]《") + h.title + " ::::: (" + h.tag + Sjis(")》 [ ") + serial +
         "/9999] 97/07/10  0:07:10: NoReply\x1B[33m\n" + Sjis("●ゆきだるま<雪達磨>(SysOp)『\x1B[36;7m") + comment +
         Sjis("\x1B[33m』\x1B[m\n") + "[" + name + "]  " + size + "KB\n\n";
}

// A heading line: the mark, then number, tag and title in their columns, then `tail`.
string HeadingLine(const Heading& h, string tail = "  \n") {
  // The mark takes 7 bytes, so the number stands at column 7, the tag at 10 and the title at 22,
  // counted from 0. With an 8-byte tag, a 20-byte title and the default tail the line has 45
  // bytes, the longest that still counts as a heading.
  return "\x1B[32m# " + h.number + " " + h.tag + "    " + h.title + tail;
}

// An entry line: serial, name and size in their columns, "k", ten bytes, the comment, a line feed.
string EntryLine(string serial, string name, string size, string comment) {
  // The name stands at column 4 and the size at 17. A 3-byte size puts the "k" at 20 and the
  // comment at 31; each further size byte moves both on by one.
  return serial + " " + name + " " + size + "kB 97/4/19 " + comment + "\n";
}

const Heading kTools = {"01", "TOOLS   ", "Tools and utilities "};
const Heading kGames = {"02", "GAMES   ", "Games for the PC-98 "};

struct Case {
  string name;
  string input;
  string output;  // between the board header and the closing lines
  string dots;
};

// Each input with its line feeds, and as CR LF lines, which the converter may take as runs.
void ExpectConversions(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Both forms must give the same bytes, so a carriage return may neither count towards a
    // heading's 45 bytes nor end up in a field.
    for (const string& input : {c.input, Dos(c.input)}) {
      SCOPED_TRACE(c.name + (input == c.input ? "" : ", CR LF"));
      frame::MemorySource source(input);
      frame::LineReader reader(source);
      frame::StringSink output_sink, console_sink;
      frame::OutStream output(output_sink), console(console_sink);
      Convert(reader, output, console);
      ASSERT_TRUE(output.Flush().ok());
      ASSERT_TRUE(console.Flush().ok());
      EXPECT_EQ(Escaped(output_sink.bytes()), Escaped(Dos(kHeader + c.output + kClosing)));
      EXPECT_EQ(console_sink.bytes(), c.dots);
    }
  }
}

class BoardLogTest : public test_support::KernelTest {};
INSTANTIATE_FOR_EACH_KERNEL(BoardLogTest);

// The noise holds a line shaped like an entry and one shaped like a description delimiter: before
// the first heading neither means anything, so no dot is due. 0x1A ends the input even where a
// heading follows it directly.
TEST_P(BoardLogTest, InputsWithoutHeadingsGiveOnlyHeaderAndClosing) {
  ExpectConversions({
      {"empty", "", "", ""},
      {"only 0x1A", "\x1A", "", ""},
      {"noise", "\x1B[0mWelcome\r\n001 ABC.LZH      12kB\r\n\n-\t\r\n", "", ""},
      {"a heading after 0x1A is never read", "x\n\x1A" + HeadingLine(kTools), "", ""},
  });
}

// An empty line ends a group and is written as an empty line; what follows is dropped up to the
// next heading. A heading that is too long opens no group, so the entry after it gives neither
// records nor a dot.
TEST_P(BoardLogTest, HeadingGroupsAndEntries) {
  string three = EntryLine("001", "TOOLS.LZH   ", "123", "A fine tool");
  string four = EntryLine("002", "MORE.LZH    ", "1234", "Another one");
  ExpectConversions({
      {"two entries with 3- and 4-byte sizes, a group end, noise, a second group",
       Dos(HeadingLine(kTools) + three + four + "\n" + "noise\n" + HeadingLine(kGames) + three),
       HeadingRecord("01", kTools.title, kTools.tag) +
           EntryRecords(kTools, "001", "A fine tool", "TOOLS.LZH   ", "123") +
           EntryRecords(kTools, "002", "Another one", "MORE.LZH    ", "1234") + "\n" +
           HeadingRecord("02", kGames.title, kGames.tag) +
           EntryRecords(kGames, "001", "A fine tool", "TOOLS.LZH   ", "123"),
       "..."},
      {"a heading right after a heading: no group end between", HeadingLine(kTools) + HeadingLine(kGames) + "\n",
       HeadingRecord("01", kTools.title, kTools.tag) + HeadingRecord("02", kGames.title, kGames.tag) + "\n", ""},
      {"45 bytes is a heading line", HeadingLine(kTools, "ab\n"), HeadingRecord("01", kTools.title, kTools.tag), ""},
      {"46 bytes is dropped with every line up to the next heading",
       HeadingLine(kTools, "abc\n") + three + "\n" + HeadingLine(kGames) + three,
       HeadingRecord("02", kGames.title, kGames.tag) +
           EntryRecords(kGames, "001", "A fine tool", "TOOLS.LZH   ", "123"),
       "."},
      {"a heading of 30 bytes has a title ending in its line feed", "\x1B[32m# 07 SHORTTAG    Abcdefg\n",
       HeadingRecord("07", "Abcdefg\n", "SHORTTAG"), ""},
      {"a heading of 22 bytes has an empty title", "\x1B[32m# 07 SHORTTAG   \n", HeadingRecord("07", "", "SHORTTAG"),
       ""},
      {"a heading of 8 bytes has only the line feed as number", "\x1B[32m# \n", HeadingRecord("\n", "", ""), ""},
      {"a description delimiter right after a heading is an entry line", HeadingLine(kTools) + "-\tX\n",
       HeadingRecord("01", kTools.title, kTools.tag) + EntryRecords(kTools, "-\tX", "", "", ""), "."},
      {"the input ends right after a heading line", HeadingLine(kTools), HeadingRecord("01", kTools.title, kTools.tag),
       ""},
  });
}

// The size runs from column 17 to the line's first lower-case "k" and is empty where that stands
// earlier. The comment starts at column 31, or at 32 when that "k" is at 21, and leaves out the
// line's last byte, whatever it is. A 7-byte size puts the "k" at 24 and the date's "/19" at 31 to
// 33, so the comment becomes "/19 c7".
TEST_P(BoardLogTest, EntryColumns) {
  string head = HeadingLine(kTools);
  string records = HeadingRecord("01", kTools.title, kTools.tag);
  // The 2-byte size in its case puts this text at column 30, one before the column where the
  // comment is taken, so 99 of the 100 bytes are expected.
  string comment100(100, 'c');
  ExpectConversions({
      {"a first k at column 24 gives a 7-byte size", head + EntryLine("003", "BIG.LZH     ", "1234567", "c7"),
       records + EntryRecords(kTools, "003", "/19 c7", "BIG.LZH     ", "1234567"), "."},
      {"a k in the name gives an empty size and a comment from column 31",
       head + "004 kit.lzh      1234kB 97/4/19 comment\n",
       records + EntryRecords(kTools, "004", " comment", "kit.lzh     ", ""), "."},
      {"no k and a long line: the size runs to the line's end", head + "005 NOK.LZH      12345678901234567\n",
       records + EntryRecords(kTools, "005", "567", "NOK.LZH     ", "12345678901234567\n"), "."},
      {"a comment of more than 59 bytes is held whole", head + EntryLine("006", "LONG.LZH    ", "12", comment100),
       records + EntryRecords(kTools, "006", comment100.substr(1), "LONG.LZH    ", "12"), "."},
      {"32 bytes give an empty comment", head + "007 A.LZH        123kB 97/4/19 \n",
       records + EntryRecords(kTools, "007", "", "A.LZH       ", "123"), "."},
      {"33 bytes give a 1-byte comment", head + "008 A.LZH        123kB 97/4/19 Z\n",
       records + EntryRecords(kTools, "008", "Z", "A.LZH       ", "123"), "."},
      {"33 bytes with k at column 21 give an empty comment", head + "009 A.LZH        1234kB 97/4/1 Z\n",
       records + EntryRecords(kTools, "009", "", "A.LZH       ", "1234"), "."},
      {"a short line ends its fields", head + "01\n", records + EntryRecords(kTools, "01\n", "", "", ""), "."},
      {"a last line without line feed loses its last byte from the comment",
       head + "010 A.LZH        123kB 97/4/19 Last",
       records + EntryRecords(kTools, "010", "Las", "A.LZH       ", "123"), "."},
      {"a zero byte ends the fields", head + "011 A.LZ\0H       123kB 97/4/19 Comment\n"s,
       records + EntryRecords(kTools, "011", "", "A.LZ", ""), "."},
      {"a percent sign is data", head + EntryLine("%s%", "%d.LZH      ", "1%", "100%"),
       records + EntryRecords(kTools, "%s%", "00%", "%d.LZH      ", "1%"), "."},
      {"Shift-JIS is not decoded: a second byte 0x6B is a k",
       head + EntryLine("012", "\x83k.LZH      ", "1", "comment"),
       records + EntryRecords(kTools, "012", "mment", "\x83k.LZH      ", ""), "."},
  });
}

TEST_P(BoardLogTest, DescriptionBlocks) {
  string head = HeadingLine(kTools);
  string entry = EntryLine("001", "TOOLS.LZH   ", "123", "A fine tool");
  string records =
      HeadingRecord("01", kTools.title, kTools.tag) + EntryRecords(kTools, "001", "A fine tool", "TOOLS.LZH   ", "123");
  // Outside a block the empty line would end the group and the entry line would give records and a
  // dot. Inside they are only copied, so the first case expects two dots, for the entries before
  // and after the block.
  string inside = "\n" + entry + "  Shift-JIS \x83\x5C\x95\x5C and 100% \x1B[0m\n";
  string long_line = string(300, 'd') + "\n";
  // These are 2 + 253 = 255 bytes, and the line feed after them arrives as a line of its own. The
  // delimiter has already closed the block, so that empty line ends the group, and the entry
  // behind it gives no records and no dot.
  string delimiter255 = "-\t" + string(253, '=');
  ExpectConversions({
      {"a block is copied with both delimiters, then entries go on",
       head + entry + "-\t\n" + inside + "-\t end\n" + entry + "\n",
       records + "-\t\n" + inside + "-\t end\n" + EntryRecords(kTools, "001", "A fine tool", "TOOLS.LZH   ", "123") +
           "\n",
       ".."},
      {"a heading inside a block ends it and is not copied", head + entry + "-\t\ninside\n" + HeadingLine(kGames),
       records + "-\t\ninside\n" + HeadingRecord("02", kGames.title, kGames.tag), "."},
      {"a line longer than a piece is copied whole", head + entry + "-\t\n" + long_line + "-\t\n",
       records + "-\t\n" + long_line + "-\t\n", "."},
      {"after a 255-byte closing delimiter its line feed is an empty line",
       head + entry + "-\t\n" + delimiter255 + "\n" + entry, records + "-\t\n" + delimiter255 + "\n", "."},
      {"zero bytes in a description line are data", head + entry + "-\t\n" + "a\0b\n"s + "-\t\n",
       records + "-\t\n" + "a\0b\n"s + "-\t\n", "."},
      {"the input ends inside a block", head + entry + "-\t\nunfinished", records + "-\t\nunfinished", "."},
      {"the input ends right after an entry", head + entry, records, "."},
  });
}

// The entry lines have 43 bytes each, about 2.1 MB in all, and their records take more than 5 MB,
// so the failing write falls due while input is still left.
TEST_P(BoardLogTest, AFailedOutputStopsTheConversionAtOnce) {
  string input = HeadingLine(kTools);
  for (int i = 0; i < 50'000; ++i) input += EntryLine("001", "TOOLS.LZH   ", "123", "A fine tool");
  frame::MemorySource source(input);
  frame::LineReader reader(source);
  frame::StringSink full(/*failing_write=*/1), console_sink;
  frame::OutStream output(full), console(console_sink);
  Convert(reader, output, console);
  console.Flush();
  // The output is not flushed before this check: the error has to come from a write made during
  // the conversion itself.
  EXPECT_EQ(output.status().code(), ENOSPC);
  // An entry's records take more than 100 bytes.
  EXPECT_LT(console_sink.bytes().size(), frame::OutStream::kBlock / 100) << "the dots of the first block at most";
  std::string_view line;
  EXPECT_TRUE(reader.Next(line)) << "the rest of the input is left unread";
}

}  // namespace
}  // namespace boardlog
