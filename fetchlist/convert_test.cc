/*
 * Checks fetchlist::Make end to end on in-memory inputs: which lines go to the text file, what the
 * download list holds and how many lines stay unread. MakeFrom runs one input and gathers the
 * results in a Made; ExpectLists does so for a table of inputs, with LF and with CR LF line ends.
 * The tests are run for each kernel, and two of them compare kernels or line ends with each other
 * instead of with a written-out list. The last two tests cover an opener and outputs that fail.
 */
#include "fetchlist/convert.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace fetchlist {
namespace {

using namespace std::string_literals;

using std::string;
using test_support::Dos;
using test_support::Escaped;

const string kList = "NETDOWN.APP";

struct Made {
  string text_file;
  bool list_opened = false;
  std::vector<string> requests;  // the names the maker asked the opener for
  string list;
  frame::Outcome outcome;
  std::size_t unread_lines = 0;
};

// Runs Make once on doubles that live only for this call and copies out what they hold. The text
// file is flushed before its sink is read, as bytes still held in the stream would be missing from
// the result. An `open_failure` other than Ok is what the opener answers when it is asked for the
// list.
Made MakeFrom(const string& input, frame::Status open_failure = frame::Status::Ok()) {
  frame::MemorySource source(input);
  frame::LineReader reader(source);
  frame::StringSink text_sink;
  frame::OutStream text_file(text_sink);
  frame::MemoryOpener opener(open_failure);
  Made made;
  made.outcome = Make(reader, text_file, kList, opener);
  text_file.Flush();
  made.text_file = text_sink.bytes();
  made.list_opened = opener.opened(kList);
  made.requests = opener.requests();
  made.list = opener.bytes(kList);
  // Make has returned by now, so what the same reader still yields is exactly what Make left
  // unread.
  std::string_view line;
  while (reader.Next(line)) ++made.unread_lines;
  return made;
}

struct Case {
  string name;
  string input;
  string list;  // the download list, line feeds as "\n"
};

// Runs inputs that begin with the board marker line «\100» and the first-number line «12» unless they say
// otherwise, and compares their download lists; each input also with CR LF line ends, which make the same
// list.
void ExpectLists(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // An input without a line feed, such as a lone \1ABC, is the same in both rounds.
    for (const string& input : {c.input, Dos(c.input)}) {
      SCOPED_TRACE(c.name + (input == c.input ? "" : ", CR LF"));
      Made made = MakeFrom(input);
      EXPECT_TRUE(made.list_opened);
      EXPECT_EQ(Escaped(made.list), Escaped(Dos(c.list)));
      // Holds because each input opens with its board marker, which leaves no text before it.
      EXPECT_EQ(made.text_file, "");
    }
  }
}

// The line after a board marker or a board switch is a first-number line: it is read as a number
// from position 0, and neither steps nor a quit are looked for in it. That is why a Q there gives
// 0.
const string kStart = "\\100\n12\n";
// Ends without a line end, since the numbers that follow are joined to it as ",13". A board switch
// or the end of the list then puts two line ends behind them.
const string kListStart = "Board\t00\nFile\t12";

class FetchListTest : public test_support::KernelTest {};
INSTANTIATE_FOR_EACH_KERNEL(FetchListTest);

TEST_P(FetchListTest, TheWorkedExample) {
  // The S at position 0 is no step, so SSS20 steps twice from 12 (13, 14) and then writes 20.
  // S\105 steps not at all and switches to board 05, 7 is that board's first number, and SSQ steps
  // once to 8 and quits. That leaves "def" and \1XY unread.
  Made made = MakeFrom(Dos("abc\n\\100\n12\nSSS20\nS\\105\n7\nSSQ\ndef\n\\1XY\n"));
  EXPECT_EQ(made.outcome, frame::Outcome::kDone);
  EXPECT_EQ(Escaped(made.text_file), Escaped(Dos("abc\n")));
  EXPECT_EQ(Escaped(made.list), Escaped(Dos("Board\t00\nFile\t12,13,14,20\n\nBoard\t05\nFile\t7,8\n\n")));
  EXPECT_EQ(made.unread_lines, 2u) << "lines after the quit line are not read";
}

TEST_P(FetchListTest, WithoutABoardMarkerEverythingIsText) {
  // A board marker is \1 in a piece of exactly 5 bytes, its line feed counted: \1AB with a blank
  // has 6 and \1A has 4, so both stay text. The carriage return does not count, or \1A with CR LF
  // would make 5.
  string long_line = string(300, 'x') + "\n";
  struct Case {
    string name, input, text_file;
  } cases[] = {
      {"empty", "", ""},
      {"0x1A first", "\x1A\\100\n12\n", ""},
      {"not board markers", "\\1AB \n\\1A\n\\2AB\n", "\\1AB \n\\1A\n\\2AB\n"},
      {"a long line and 100%", long_line + "100% %s\n", long_line + "100% %s\n"},
      {"zero bytes are data", "ab\0cd\n\0\n"s, "ab\0cd\n\0\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made made = MakeFrom(Dos(c.input));
    EXPECT_EQ(Escaped(made.text_file), Escaped(Dos(c.text_file)));
    EXPECT_FALSE(made.list_opened);
  }
}

TEST_P(FetchListTest, BoardMarkerLines) {
  // The input ends before a first number, so no "File" is written: the board line has its own line
  // end and the two that close the list follow.
  Made made = MakeFrom("text\n\\1ab\n");
  EXPECT_EQ(made.text_file, "text\r\n");
  EXPECT_EQ(Escaped(made.list), Escaped(Dos("Board\tab\n\n\n")));

  // The reader hands a long line over in pieces, here 255 bytes and then the 5 of the marker. The
  // text before it therefore reaches the text file without a line end.
  made = MakeFrom(string(255, 't') + "\\1AB\n");
  EXPECT_EQ(made.text_file, string(255, 't')) << "a 5-byte tail of a long line is a board marker";
  EXPECT_EQ(Escaped(made.list), Escaped(Dos("Board\tAB\n\n\n")));

  // The zero byte's literal is split in two because "\012" in one piece would be an octal escape
  // for a line feed. The line that starts with the zero byte has no digits left to read and gives
  // 0.
  ExpectLists({
      {"a last line without line feed", "\\1ABC", "Board\tAB\n\n\n"},
      {"a percent sign in the board code", "\\1%s\n", "Board\t%s\n\n\n"},
      {"a zero byte after the marker's text",
       "\\100\n\0"
       "12\n"s,
       "Board\t00\nFile\t0\n\n"},
  });
}

// In a continuation line each S from position 1 on is one step, even inside a board text. The
// number is then read as many places after position 1 as there were steps, wherever the S's stood.
// S1S5 thus counts one step, starts reading at position 2, meets the second S there and writes 0.
TEST_P(FetchListTest, ContinuationLines) {
  // A switch is a backslash from position 1 on; the byte after it is skipped unchecked and the
  // rest of the line, line feed included, is the board text. In S\1A\1B the first text is
  // therefore A\1B and the second B. With the backslash right before the line feed, the line feed
  // is the byte skipped, so "Board" and its tab run straight into the next "File".
  ExpectLists({
      {"the end of the input without quit line", kStart + "SS15\n", kListStart + ",13,15\n\n"},
      {"the end of the input after a board switch", kStart + "S\\105\n", kListStart + "\n\nBoard\t05\n\n\n"},
      {"quit after steps", kStart + "SSQ\nSSS\n", kListStart + ",13\n\n"},
      {"quit without a number", kStart + "xQ\n", kListStart + "\n\n"},
      {"Q alone quits", kStart + "Q\n", kListStart + "\n\n"},
      {"no quit with a blank after the Q", kStart + "SQ \n", kListStart + ",0\n\n"},
      {"no quit with the Q first", kStart + "QS\n", kListStart + ",13,0\n\n"},
      {"no quit in a last line without line feed", kStart + "SSQ", kListStart + ",13,0\n\n"},
      {"steps come before the board switch", kStart + "SS\\105\n7\n", kListStart + ",13\n\nBoard\t05\nFile\t7\n\n"},
      {"an S in the board text counts", kStart + "S\\1S5\n", kListStart + ",13\n\nBoard\tS5\n\n\n"},
      {"the quit test comes before the board switches", kStart + "S\\1AQ\n", kListStart + "\n\n"},
      {"position 0 is no step", kStart + "S15\nSS15\nSSS20\n", kListStart + ",15,16,15,16,17,20\n\n"},
      {"every plain line writes a number", kStart + "\nSS\nS1S5\n", kListStart + ",0,1,0,1,0\n\n"},
      {"a backslash at position 0 is no switch", kStart + "\\102\n", kListStart + ",102\n\n"},
      {"a board marker as first-number line is a number", "\\100\n\\100\n", "Board\t00\nFile\t0\n\n"},
      {"Q as first-number line is a number", "\\100\nQ\nQ\n", "Board\t00\nFile\t0\n\n"},
      {"a switch before the line feed has an empty board text", kStart + "S\\\n7\n",
       kListStart + "\n\nBoard\tFile\t7\n\n"},
      {"two switches in one line", kStart + "S\\1A\\1B\n3\n",
       kListStart + "\n\nBoard\tA\\1B\n\n\nBoard\tB\nFile\t3\n\n"},
      {"a second board marker is a continuation line", kStart + "\\1XY\n", kListStart + ",1\n\n"},
      {"a percent sign in a board text", kStart + "S\\1%d\n", kListStart + "\n\nBoard\t%d\n\n\n"},
      {"a zero byte ends the line for every test", kStart + "SS\0Q\n"s + "S\0S\n"s, kListStart + ",13,0,0\n\n"},
      {"Shift-JIS is not decoded", kStart + "x\x95\\01\n5\nx\x83S\x83Q\n", kListStart + "\n\nBoard\t1\nFile\t5,6\n\n"},
      {"CR LF lines", Dos(kStart + "SS15\nSSQ\n"), kListStart + ",13,15,16\n\n"},
  });
}

TEST_P(FetchListTest, NumbersAre64Bit) {
  // A step is written before the Q of the same line quits, so xSQ shows the wrap: 2^64 - 1 has all
  // bits set, reads as -1 and steps to 0. In "- 5" the blank after the sign ends the number before
  // a digit, which gives 0.
  ExpectLists({
      {"negative", "\\100\n-5\nSSQ\n", "Board\t00\nFile\t-5,-4\n\n"},
      {"past 16 bits", "\\100\n32767\nSSQ\n", "Board\t00\nFile\t32767,32768\n\n"},
      {"40000", "\\100\n40000\n", "Board\t00\nFile\t40000\n\n"},
      {"leading blanks and signs", kStart + "S+7\nS- 5\nS12abc\nS0012\n\\100\n \t12\n",
       kListStart + ",7,0,12,12,100,12\n\n"},
      {"2^64 - 1 reads as -1", "\\100\n18446744073709551615\nxSQ\n", "Board\t00\nFile\t-1,0\n\n"},
      {"the largest number steps to the smallest", "\\100\n9223372036854775807\nxSQ\n",
       "Board\t00\nFile\t9223372036854775807,-9223372036854775808\n\n"},
      {"-2^63", "\\100\n-9223372036854775808\n", "Board\t00\nFile\t-9223372036854775808\n\n"},
      {"200 digits, modulo 2^64", "\\100\n" + string(200, '1') + "\n", "Board\t00\nFile\t8198552921648689607\n\n"},
  });
  // These values cross the borders between the forms in which FileNumber holds a number. 99999998
  // steps out of the packed word into the text form at 100,000,000, and 1099995 carries through
  // several nines without growing. 9999998 gains its eighth digit on the second step.
  ExpectLists({
      {"a step from eight digits to nine", "\\100\n99999998\nxSSSQ\n",
       "Board\t00\nFile\t99999998,99999999,100000000,100000001\n\n"},
      {"steps over nines", "\\100\n8\nxSSSQ\nx1999\nxSQ\n", "Board\t00\nFile\t8,9,10,11\n\n"},
      {"eight steps, carried through nines", "\\100\n1099995\nxSSSSSSSSQ\n",
       "Board\t00\nFile\t1099995,1099996,1099997,1099998,1099999,1100000,1100001,1100002,1100003\n\n"},
      {"steps that add a digit", "\\100\n996\nxSSSSS9999998\nxSSQ\n",
       "Board\t00\nFile\t996,997,998,999,1000,1001,9999998,9999999,10000000\n\n"},
      {"leading zeros and zero", kStart + "x0012\nx000\nx0\nxS00\n", kListStart + ",12,0,0,1,0\n\n"},
      {"eight and nine digits in a short line", kStart + "x12345678\nx123456789\nxS00000000007\n",
       kListStart + ",12345678,123456789,123456790,7\n\n"},
      {"digits after blanks, signs or other bytes", kStart + "x 7\nx+8\nx-9\nx\t10\nxx11\n",
       kListStart + ",7,8,-9,10,0\n\n"},
      {"negative numbers step up through zero", "\\100\n-2\nxSSSQ\n", "Board\t00\nFile\t-2,-1,0,1\n\n"},
      {"a line longer than 16 bytes", kStart + "x" + string(20, 'S') + "42\nx" + string(30, ' ') + "5\n",
       kListStart + ",13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,42,5\n\n"},
      {"digits up to the line's end", kStart + "x77", kListStart + ",77\n\n"},
  });
}

// Continuation lines of every length around the 16 and 32 bytes that the vector scans load and the 64 bytes
// of a window, of steps, digits, zeros or blanks, each followed by a line of bytes that would count if a scan
// took them in (steps, switches, digits): each kernel writes the plain kernel's list, with LF and with CR LF
// line ends.
TEST_P(FetchListTest, ListsAsThePlainKernelAroundItsChunks) {
  if (GetParam() == frame::Kernel::kPlain) GTEST_SKIP() << "the plain kernel is the rule";
  std::size_t failures = 0;
  for (std::size_t length = 1; length <= 70; ++length) {
    for (const string body : {"S", "1", "0", " ", "SS012"}) {
      for (char after : {'S', '\\', '9', '0'}) {
        // The x fills position 0, where an S is no step and a backslash no switch, so that the
        // whole body counts. SS012 can overshoot the wanted length, and the resize cuts it back.
        string line = "x";
        while (line.size() < length) line += body;
        line.resize(length);
        // The second copy of the line is met in another state and at another place in the input:
        // after the 40 backslashes, which switch boards, it is a first-number line. SQ quits
        // without a step.
        const string input = kStart + line + "\n" + string(40, after) + "\n" + line + "\nSQ\n";
        for (const string& dos : {input, Dos(input)}) {
          ASSERT_TRUE(frame::ForceKernel(frame::Kernel::kPlain));
          const string plain = MakeFrom(dos).list;
          // Forced after the plain run, so that each round ends in the kernel under test. If it
          // cannot be forced the test stops, as the plain kernel would otherwise be compared with
          // itself.
          ASSERT_TRUE(frame::ForceKernel(GetParam()));
          const string made = MakeFrom(dos).list;
          // The count goes up only on a difference, and only the first three are printed, out of
          // 70 * 5 * 4 * 2 = 2,800 comparisons.
          if (made != plain && ++failures <= 3)
            ADD_FAILURE() << Escaped(dos) << ": " << Escaped(made) << ", not " << Escaped(plain);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

// A long download part whose CR LF lines the maker takes from the reader's runs, many lines at a time: every
// kind of line among the short ones (steps and digits that carry, numbers of four digits and more, leading
// zeros, steps from 9,999 on, a switch whose board text is empty or is only the line feed or is long, two
// switches, a zero byte, an empty line, a "Q" that is no quit, first-number lines of each kind, lines longer
// than the short ones), and a quit line with lines after it. Each kernel writes with CR LF what it writes
// with LF, where no run is taken.
TEST_P(FetchListTest, RunsOfLinesListAsSingleLines) {
  // Zero bytes are added as string(1, '\0') because a plain literal turned into a string stops at
  // its first one. No kind may end in Q: a continuation line that did would quit before the quit
  // line added below.
  const string kinds[] = {"xS5",
                          "xSS",
                          "SSSS9",
                          "x",
                          "S12345",
                          "xSSSSSS99",
                          "S\\105",
                          "7",
                          "S\\1",
                          "S\\",
                          "xSS8",
                          "S\\1A\\1B",
                          "-3",
                          "xS" + string(1, '\0') + "S4",
                          "xS" + string(30, 'S') + "1",
                          "S" + string(200, '7'),
                          "  +8",
                          "SS 0012",
                          "x9",
                          "",
                          "x9998",
                          "xSS9999",
                          "x0009",
                          "x00001",
                          "QS5",
                          "x5S",
                          "xSSSSSSSSSSSS",
                          "xSSS\\1S5",
                          "xQ\\1AB",
                          "S\\1" + string(45, 'b'),
                          "0042",
                          "12345678",
                          "x" + string(1, '\0'),
                          string(1, '\0') + "S5",
                          "xS\\1A" + string(1, '\0') + "S"};
  string input = "\\100\n12\n";
  // The fixed start gives the same input on every run. The kind is picked from the upper 16 bits,
  // as the low bits of such a generator repeat quickly: the lowest one just alternates.
  std::uint32_t random = 7;
  for (int i = 0; i < 60'000; ++i) {  // a list of several of the stream's blocks
    random = random * 1103515245u + 12345u;
    input += kinds[(random >> 16) % std::size(kinds)] + "\n";
  }
  // The first quit line steps before it quits; in the second the Q overrules a switch. Either one
  // quits only if the last random line is no switch, since after a switch it would be read as a
  // first number. Changing the kinds, the seed or the count can alter that line.
  for (const string quit : {"SSQ", "S\\1AQ"}) {
    SCOPED_TRACE(quit);
    const string whole = input + quit + "\nSS1\n\\1XY\n";
    const Made lf = MakeFrom(whole);
    const Made crlf = MakeFrom(Dos(whole));
    // Makes sure that the lists compared are long enough to run over the ends of the stream's
    // blocks.
    ASSERT_GT(lf.list.size(), 2 * frame::OutStream::kBlock);
    EXPECT_EQ(Escaped(crlf.list), Escaped(lf.list));
    EXPECT_EQ(crlf.unread_lines, 2u);
    EXPECT_EQ(lf.unread_lines, 2u);
  }
}

TEST_P(FetchListTest, ADownloadListThatCannotBeOpenedStopsTheMaker) {
  // The lines "one" and "two" are copied before the opener is asked. The marker line itself has
  // been read when it refuses, so 12 and "three" are the two lines left.
  Made made = MakeFrom(Dos("one\ntwo\n\\100\n12\nthree\n"), frame::Status::FromErrno(EACCES));
  EXPECT_EQ(made.outcome, frame::Outcome::kSecondOutputNotOpened);
  EXPECT_EQ(made.text_file, Dos("one\ntwo\n"));
  EXPECT_EQ(made.requests, std::vector<string>{kList}) << "asked for once, at the board marker line";
  EXPECT_EQ(made.unread_lines, 2u) << "nothing after the board marker line is read";
}

TEST_P(FetchListTest, AFailedOutputStopsTheMakerAtOnce) {
  // Both parts must fill several blocks, so that output is written, and can fail, long before the
  // input ends. The text part has 100,000 lines of 25 bytes; an SSSS line steps three times and
  // then writes 0, so nearly each one adds the 8 bytes ",1,2,3,0".
  string text_part, download_part = "\\100\n1\n";
  for (int i = 0; i < 100'000; ++i) text_part += "A line of the text part.\n";  // several blocks
  for (int i = 0; i < 200'000; ++i) download_part += "SSSS\n";
  for (bool list_fails : {false, true}) {
    SCOPED_TRACE(list_fails ? "the download list fails" : "the text file fails");
    // For a failing list the text part is left out, so the first line read already opens the list.
    string input = list_fails ? download_part : text_part + download_part;
    frame::MemorySource source(input);
    frame::LineReader reader(source);
    frame::StringSink text_sink(/*failing_write=*/list_fails ? 0 : 1);
    frame::OutStream text_file(text_sink);
    frame::MemoryOpener opener(frame::Status::Ok(), /*failing_write=*/list_fails ? 1 : 0);
    Make(reader, text_file, kList, opener);
    std::string_view line;
    EXPECT_TRUE(reader.Next(line)) << "the rest of the input is left unread";
    EXPECT_EQ(opener.requests().empty(), !list_fails) << "the board marker line is reached only with a whole text";
  }
}

}  // namespace
}  // namespace fetchlist
