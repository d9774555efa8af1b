// The programs end to end: real files in a scratch folder, the console text, the exit status and every file
// left behind.
#include "tests/programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/driver.h"
#include "frame/messages.h"
#include "sendlist/tool.h"
#include "tests/test_support.h"

namespace {

using test_support::Dos;
using test_support::Escaped;
using test_support::Exists;
using test_support::MakeFolder;
using test_support::Native;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::SameBytes;
using test_support::Sjis;
using test_support::WriteFile;

using programs::kExamples;
using programs::kGolden;
using programs::MakingProgress;
using programs::ProgramTest;
using programs::Progress;
using programs::Shown;

class BoardLogProgramTest : public ProgramTest {
 protected:
  BoardLogProgramTest() : ProgramTest(BOARDLOG_PATH, boardlog::kTool) {}
};

TEST_F(BoardLogProgramTest, ConvertsTheExampleAndThenLeavesItsOutputAlone) {
  WriteFile(dir_ / "NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  test_support::Ran ran = Run({"NET.LOG"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress("NET.LOG", "NET.LO$"), "....... Completed.\n",
                                     frame::messages::kFarewell.shift_jis()}));
  EXPECT_EQ(ran.err, "");
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "NET.LO$"), ReadFile(kGolden + "/NET.LO$")));

  WriteFile(dir_ / "NET.LO$", "mine");
  ran = Run({"NET.LOG"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, "NET.LOG...skip\n", frame::messages::kFarewell.shift_jis()}));
  EXPECT_EQ(ReadFile(dir_ / "NET.LO$"), "mine");
}

TEST_F(BoardLogProgramTest, WithoutNamesShowsTheUsage) {
  test_support::Ran ran = Run({});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, programs::Usage(boardlog::kTool)}));
}

TEST_F(BoardLogProgramTest, HelpAndVersionDoOnlyThat) {
  WriteFile(dir_ / "NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  std::string tail(frame::messages::kHelpTail.shift_jis());
  tail.replace(tail.find("%s"), 2, "boardlog");
  const std::string help =
      Shown({banner_, programs::Usage(boardlog::kTool), boardlog::kTool.summary.shift_jis(), tail});
  const std::string version = Shown(
      {boardlog::kTool.title.shift_jis(), boardlog::kTool.version.shift_jis(), "boardtools " BOARDTOOLS_VERSION "\n"});
  const struct {
    std::vector<std::string> words;
    const std::string& shown;
  } cases[] = {
      {{"--help"}, help},       {{"NET.LOG", "--help", "*.LOG"}, help}, {{"--version", "--help"}, help},
      {{"--version"}, version}, {{"NET.LOG", "--version"}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    test_support::Ran ran = Run(c.words);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), c.shown);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(test_support::Entries(dir_.path()), std::vector<std::string>{"NET.LOG"}) << "nothing is written";
  }
#if defined(_WIN32)
  // The Windows text names its own help word and the manual beside the program, and nothing of POSIX.
  for (const char* posix : {"man ", "LC_ALL"}) EXPECT_EQ(help.find(posix), std::string::npos) << posix;
  EXPECT_NE(help.find("/?"), std::string::npos);
  EXPECT_NE(help.find("doc\\\\boardlog.html"), std::string::npos) << "(escaped)";
#else
  EXPECT_NE(help.find("man boardlog"), std::string::npos);
#endif
}

// The columns that a console line takes: none for a colour sequence, two for a Japanese character (a
// Shift-JIS double-byte character, or any character beyond ASCII in UTF-8), one for any other byte.
std::size_t Columns(std::string_view line, frame::Charset charset) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
      for (i += 2; i < line.size() && (line[i] < 0x40 || line[i] > 0x7E); ++i) {
      }  // to the sequence's last byte
    } else if (charset == frame::Charset::kUtf8) {
      columns += byte >= 0xC0 ? 2 : byte >= 0x80 ? 0 : 1;
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
      columns += 2;
      ++i;
    } else {
      columns += 1;
    }
  }
  return columns;
}

// An 80-column console shows every line of the help whole, in either charset of the tools' texts.
TEST(ProgramsTest, TheHelpFitsEightyColumns) {
  EXPECT_EQ(Columns("\x1B[33mA\x1B[5;33m\x82\xA0\xB1", frame::Charset::kShiftJis), 4u)
      << "A, a kana, a half-width kana";
  EXPECT_EQ(Columns("\x1B[0mA\xE3\x81\x82", frame::Charset::kUtf8), 3u);
  struct Locale {
    const char* lc_all;
    frame::Charset charset;
  };
  const Locale locales[] = {
    {"C", frame::Charset::kShiftJis},
#if !defined(_WIN32)  // where the locale chooses the charset
    {"C.UTF-8", frame::Charset::kUtf8},
#endif
  };
  for (const char* program : {BOARDLOG_PATH, FETCHLIST_PATH, SENDLIST_PATH}) {
    for (const Locale& locale : locales) {
      SCOPED_TRACE(std::string(program) + " with LC_ALL=" + locale.lc_all);
      RunOptions options;
      options.locale = locale.lc_all;
      test_support::Ran ran = test_support::RunProgram({program, "--help"}, options);
      EXPECT_EQ(ran.status, 0);
      std::size_t lines = 0;
      for (std::size_t from = 0, end; (end = ran.out.find("\r\n", from)) != std::string::npos; from = end + 2) {
        std::string_view line = std::string_view(ran.out).substr(from, end - from);
        EXPECT_LE(Columns(line, locale.charset), 80u) << Escaped(line);
        ++lines;
      }
      EXPECT_GT(lines, 15u);
    }
  }
}

TEST_F(BoardLogProgramTest, AFullStandardOutputFailsTheRunButNotTheConversions) {
  if (!test_support::kHasDevFull) GTEST_SKIP() << "no /dev/full here";
  WriteFile(dir_ / "NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  RunOptions options;
  options.stdout_path = "/dev/full";
  test_support::Ran ran = Run({"NET.LOG"}, options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.err), Shown({frame::messages::kErrorPrefix.shift_jis(), ": No space left on device\n"}));
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "NET.LO$"), ReadFile(kGolden + "/NET.LO$")));

  // A run that ends with an error line of its own does not add one for standard output.
  WriteFile(dir_ / "A.LOG", ReadFile(kExamples + "/NET.LOG"));
  ran = Run({"A.LOG", "MISSING.LOG"}, options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.err), Shown({frame::messages::kErrorPrefix.shift_jis(), ": No such file or directory\n",
                                     "boardlog: stopped at MISSING.LOG\n"}));
}

// A pattern as the program gets it: on POSIX the tool's own search expands it, in glob's byte order; where the
// program's start-up splits the command line (Windows), the start-up expands the unquoted word in byte order
// and the search finds each name again.
TEST_F(BoardLogProgramTest, APatternConvertsEveryLogOfTheFolderInOrder) {
  MakeFolder(dir_ / "logs");
  MakeFolder(dir_ / "logs/SUB");
  WriteFile(dir_ / "logs/.HIDDEN.LOG", "");
  test_support::MakeHidden(dir_ / "logs/.HIDDEN.LOG");
  std::string expected = banner_;
  for (int i = 299; i >= 0; --i) {  // made in reverse: the order shown is the search's, not the making's
    char name[16];
    std::snprintf(name, sizeof name, "L%03d.LOG", i);
    WriteFile(dir_ / ("logs/" + std::string(name)), "");
  }
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "logs/L%03d.LO", i);
    expected += Progress(Native(name) + "G", Native(name) + "$") + " Completed.\n";
  }
  RunOptions options;
  options.unquoted = true;
  test_support::Ran ran = Run({Native("logs/*.LOG")}, options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({expected, frame::messages::kFarewell.shift_jis()}));
  EXPECT_TRUE(Exists(dir_ / "logs/L299.LO$"));
  EXPECT_FALSE(Exists(dir_ / "logs/.HIDDEN.LO$"));

  ran = Run({Native("logs/none*.LOG")}, options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_}));
  EXPECT_EQ(Escaped(ran.err), Shown({frame::messages::kErrorPrefix.shift_jis(), ": No such file or directory\n",
                                     "boardlog: stopped at ", Native("logs/none*.LOG"), "\n"}));
}

class FetchListProgramTest : public ProgramTest {
 protected:
  FetchListProgramTest() : ProgramTest(FETCHLIST_PATH, fetchlist::kTool) {}

  const std::string example_ = ReadFile(kExamples + "/NET.UP");
  // The example's text part: everything before its board marker line.
  const std::string example_text_ = example_.substr(0, example_.find("\\1"));
  const std::string example_list_ =
      Dos("Board\t01\nFile\t12,13,14,20\n\nBoard\t02\nFile\t3,4,8,9\n\nBoard\t04\nFile\t1,2\n\n");
};

TEST_F(FetchListProgramTest, MakesTheTextFileAndTheDownloadListBesideTheInput) {
  MakeFolder((dir_ / "in"));
  MakeFolder((dir_ / "work.d"));
  WriteFile(dir_ / "in/NET.UP", example_);
  WriteFile(dir_ / "in/NET_UP.TXT", "an older text file, overwritten");
  RunOptions options;
  options.cwd = dir_ / "work.d";
  test_support::Ran ran = Run({Native("../in/NET.UP"), Native("../in/NET.UP")}, options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, MakingProgress(Native("../in/NET.UP"), Native("../in/NET")),
                                     " Completed.\n", MakingProgress(Native("../in/NET.UP"), Native("../in/NET")),
                                     " Completed.\n", frame::messages::kFarewell.shift_jis()}));
  EXPECT_EQ(Escaped(ReadFile(dir_ / "in/NET_UP.TXT")), Escaped(example_text_));
  EXPECT_EQ(Escaped(ReadFile(dir_ / "in/NETDOWN.APP")), Escaped(example_list_));
}

TEST_F(FetchListProgramTest, WithoutABoardMarkerAnExistingDownloadListStaysAsItIs) {
  WriteFile(dir_ / "A.UP", example_);
  WriteFile(dir_ / "B.UP", "only text\r\n");
  WriteFile(dir_ / "BDOWN.APP", "earlier list");
  test_support::Ran ran = Run({"A.UP", "B.UP"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ReadFile(dir_ / "ADOWN.APP")), Escaped(example_list_));
  EXPECT_EQ(ReadFile(dir_ / "B_UP.TXT"), "only text\r\n");
  EXPECT_EQ(ReadFile(dir_ / "BDOWN.APP"), "earlier list");
}

TEST_F(FetchListProgramTest, ADownloadListThatCannotBeCreatedLeavesBothOutputsAsTheyWere) {
  WriteFile(dir_ / "NET.UP", example_);
  WriteFile(dir_ / "NET_UP.TXT", "an earlier text file");
  MakeFolder((dir_ / "NETDOWN.APP"));
  test_support::Ran ran = Run({"NET.UP", "NET.UP"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out),
            Shown({banner_, MakingProgress("NET.UP", "NET"), frame::messages::kOutputOpenFailed.shift_jis()}));
  EXPECT_EQ(ReadFile(dir_ / "NET_UP.TXT"), "an earlier text file");
  EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"NET.UP", "NETDOWN.APP", "NET_UP.TXT"}));

  // Without a download part the folder at the list's name does not matter.
  WriteFile(dir_ / "TEXT.UP", "text only\r\n");
  MakeFolder((dir_ / "TEXTDOWN.APP"));
  ran = Run({"TEXT.UP"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "TEXT_UP.TXT"), "text only\r\n");
}

class SendListProgramTest : public ProgramTest {
 protected:
  SendListProgramTest() : ProgramTest(SENDLIST_PATH, sendlist::kTool) {}

  const std::string example_ = ReadFile(kExamples + "/NET.PAD");
  const std::string example_list_ =
      Dos(Sjis("Board\t02\nFile\tC:\\UPLOAD\\FDDCOPY.LZH\nComment\tフロッピーを丸ごと複写するツールです\n{\n"
               "説明: MS-DOS 5.0 以降で動きます。\n使い方は FDDCOPY A: B: だけ。100% 安全とは言えません。\n}\n"
               "Board\t05\nFile\tC:\\UPLOAD\\SHOGI98.LZH\nComment\tＰＣ－９８用の将棋ソフト (表示・操作を改良)\n{\n"
               "対局の棋譜を保存できます。\n}\n"
               "Board\t04\nFile\tC:\\UPLOAD\\MANUAL.DOC\nComment\t取扱説明書（全10章）\n{\n}\n"));
};

TEST_F(SendListProgramTest, ConvertsTheExampleBesideItsInput) {
  MakeFolder((dir_ / "dir.v2"));
  WriteFile(dir_ / "dir.v2/NET.PAD", example_);
  WriteFile(dir_ / "dir.v2/NETUP.APP", "an older list, overwritten");
  test_support::Ran ran = Run({Native("dir.v2/NET.PAD"), Native("dir.v2/net.pad")});
  EXPECT_EQ(ran.status, 0);
  // Where the search ignores case (Windows), the name typed in lower case becomes the stored one and converts.
  std::string second = test_support::kSearchIgnoresCase
                           ? Progress(Native("dir.v2/NET.PAD"), Native("dir.v2/NETUP.APP")) + " Completed.\n"
                           : "";
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress(Native("dir.v2/NET.PAD"), Native("dir.v2/NETUP.APP")),
                                     " Completed.\n", second, frame::messages::kFarewell.shift_jis()}));
  EXPECT_EQ(Escaped(ReadFile(dir_ / "dir.v2/NETUP.APP")), Escaped(example_list_));
}

TEST_F(SendListProgramTest, AMistypedOptionIsToldOnStandardErrorAndChangesNothingElse) {
  for (const char* word : {"-h", "-v", "--foo"}) {
    SCOPED_TRACE(word);
    test_support::Ran ran = Run({word});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), Shown({banner_, frame::messages::kFarewell.shift_jis()}));
    EXPECT_EQ(Escaped(ran.err),
              Shown({"sendlist: ", word, ": no such option or file (sendlist --help shows the options)\n"}));
  }
  // Whatever exists is a name: a list made from -x.PAD, a file -notes passed over as before, in silence.
  WriteFile(dir_ / "-x.PAD", example_);
  WriteFile(dir_ / "-notes", "");
  test_support::Ran ran = Run({"-x.PAD", "-notes"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(Escaped(ran.out),
            Shown({banner_, Progress("-x.PAD", "-xUP.APP"), " Completed.\n", frame::messages::kFarewell.shift_jis()}));
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "-xUP.APP"), example_list_));
}

// The line that ends a run tells the reason but not the file; one more line on standard error names it.
TEST_F(SendListProgramTest, TheNameARunStoppedAtIsToldAfterTheReason) {
  const std::string converted = Progress("NET.PAD", "NETUP.APP") + " Completed.\n";
  const struct {
    const char* name;
    std::vector<std::string> names;
    bool folder_at_output;
    std::string out, err;  // the console before the line that names the file
    const char* stopped_at;
  } cases[] = {
      {"a missing input",
       {"NET.PAD", "NOPE.PAD", "NET.PAD"},
       false,
       converted,
       std::string(frame::messages::kErrorPrefix.shift_jis()) + ": No such file or directory\n",
       "NOPE.PAD"},
      {"an output that cannot be made",
       {"NET.PAD"},
       true,
       std::string(frame::messages::kOutputOpenFailed.shift_jis()),
       "",
       "NET.PAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    WriteFile(dir / "NET.PAD", example_);
    if (c.folder_at_output) MakeFolder(dir / "NETUP.APP");
    RunOptions options;
    options.cwd = dir.path();
    test_support::Ran ran = Run(c.names, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({banner_, c.out}));
    EXPECT_EQ(Escaped(ran.err), Shown({c.err, "sendlist: stopped at ", c.stopped_at, "\n"}));
  }
}

// Where names keep their case (POSIX), net.pad is no name with the extension; being a file, it is told.
TEST_F(SendListProgramTest, AFileWithTheExtensionInAnotherCaseIsToldAndPassedOver) {
  if (test_support::kSearchIgnoresCase) GTEST_SKIP() << "the extension test ignores case here";
  WriteFile(dir_ / "net.pad", example_);
  WriteFile(dir_ / "notes.txt", "");
  const struct {
    const char* word;
    std::string err;
  } cases[] = {
      {"net.pad", "sendlist: net.pad: passed over (only names ending in .PAD are converted)\n"},
      {"notes.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    test_support::Ran ran = Run({c.word});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), Shown({banner_, frame::messages::kFarewell.shift_jis()}));
    EXPECT_EQ(Escaped(ran.err), Shown({c.err}));
    EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"net.pad", "notes.txt"}))
        << "nothing is written";
  }
}

TEST_F(SendListProgramTest, ReplacesAnEarlierListAndLeavesNoTemporary) {
  WriteFile(dir_ / "A.PAD", example_);
  WriteFile(dir_ / "AUP.APP", "an earlier list");
  test_support::Ran ran = Run({"A.PAD"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "AUP.APP"), example_list_));
  EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"A.PAD", "AUP.APP"}));
}

// An output name longer than a file system holds (255 bytes on POSIX, 255 UTF-16 units on Windows) cannot
// be opened: the run ends there, before anything is converted, and leaves no file.
TEST(ProgramsTest, AnOutputNameTooLongToHoldIsAnOutputThatCannotBeOpened) {
  const std::string stem251(251, 'L'), stem248(248, 'F');
  const std::string failed(frame::messages::kOutputOpenFailed.shift_jis());
  const struct {
    const char* program;
    const frame::ToolParams& tool;
    std::string input, example, shown;
  } cases[] = {
      // The upload list's name is 257 long.
      {SENDLIST_PATH, sendlist::kTool, stem251 + ".PAD", kExamples + "/NET.PAD", failed},
      // The text file's name fits (255) and is opened; the download list's (256) does not, at its marker.
      {FETCHLIST_PATH, fetchlist::kTool, stem248 + ".UP", kExamples + "/NET.UP",
       MakingProgress(stem248 + ".UP", stem248) + failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    test_support::TempDir dir;
    WriteFile(dir / c.input, ReadFile(c.example));
    RunOptions options;
    options.cwd = dir.path();
    test_support::Ran ran = test_support::RunProgram({c.program, c.input}, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(c.tool), c.shown}));
    EXPECT_EQ(Escaped(ran.err), Shown({c.tool.name, ": stopped at ", c.input, "\n"}));
    EXPECT_EQ(test_support::Entries(dir.path()), std::vector<std::string>{c.input});
  }
}

// A person watching the console sees the progress marks gathered: a log of 20,000 entries is shown in a few
// writes, not one per entry; a console whose sink shows names apart (Windows) gets each name on its own.
TEST(WatchedConsoleTest, ManyEntriesTakeFewWrites) {
  class CountingSink : public frame::ByteSink {
   public:
    frame::Status Write(const char* data, std::size_t size) override {
      ++writes;
      bytes.append(data, size);
      return frame::Status::Ok();
    }
    frame::Status WriteData(const char* data, std::size_t size) override {
      ++data_writes;
      return Write(data, size);
    }
    std::size_t writes = 0, data_writes = 0;
    std::string bytes;
  };
  // One board of the example and 20,000 copies of its first entry.
  const std::string example = ReadFile(kExamples + "/NET.LOG");
  const std::size_t board = example.find("\x1B[32m# 01"), entry = example.find("001 ", board);
  const std::string board_line = example.substr(board, example.find('\n', board) + 1 - board);
  const std::string entry_line = example.substr(entry, example.find('\n', entry) + 1 - entry);
  std::string log = board_line;
  for (int i = 0; i < 20'000; ++i) log += entry_line;
  for (frame::OutStream::Mode mode : {frame::OutStream::Mode::kTerminal, frame::OutStream::Mode::kConsole}) {
    SCOPED_TRACE(static_cast<int>(mode));
    test_support::TempDir dir;
    WriteFile(dir / "BIG.LOG", log);
    CountingSink sink, err_sink;
    frame::OutStream out(sink, mode), err(err_sink);
    frame::Console console{out, err};
    EXPECT_EQ(frame::Run(boardlog::kTool, {"boardlog", dir / "BIG.LOG"}, console), 0);
    EXPECT_TRUE(out.Flush().ok());
    EXPECT_LE(sink.writes, 200u);
    EXPECT_NE(sink.bytes.find(std::string(20'000, '.') + " Completed.\r\n"), std::string::npos);
    EXPECT_EQ(sink.data_writes, mode == frame::OutStream::Mode::kConsole ? 2u : 0u) << "the input and output names";
  }
}

}  // namespace
