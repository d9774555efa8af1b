// What only the Windows build does: the DOS start-up's command line and the find-first search, end to end
// on the programs, and the failures that Windows has its own way of causing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <memory>

#include <string>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/platform.h"
#include "frame/out_stream.h"
#include "sendlist/tool.h"
#include "frame/messages.h"
#include "tests/programs.h"
#include "tests/test_support.h"

namespace {

using programs::kExamples;
using programs::Progress;
using programs::Shown;
using test_support::Escaped;
using test_support::Exists;
using test_support::MakeFolder;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::Sjis;
using test_support::WriteFile;

class WindowsBoardLogTest : public programs::ProgramTest {
 protected:
  WindowsBoardLogTest() : ProgramTest(BOARDLOG_PATH, boardlog::kTool) {}

  // Runs with the command tail as typed: the program's start-up splits it.
  test_support::Ran RunTyped(std::vector<std::string> words) {
    RunOptions options;
    options.unquoted = true;
    return Run(std::move(words), options);
  }
};

TEST_F(WindowsBoardLogTest, AnUnsplittableCommandLineEndsBeforeTheBanner) {
  for (const char* tail : {"\"NET.LOG", "NET.LOG^"}) {
    SCOPED_TRACE(tail);
    test_support::Ran ran = RunTyped({tail});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_FALSE(ran.err.empty());
  }
}

TEST_F(WindowsBoardLogTest, ANameTypedInLowerCaseBecomesTheStoredName) {
  MakeFolder(dir_ / "logs");
  WriteFile(dir_ / "logs/NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  test_support::Ran ran = RunTyped({"logs\\net.log"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress("logs\\NET.LOG", "logs\\NET.LO$"), "....... Completed.\n",
                                     frame::messages::kFarewell.shift_jis()}));
}

TEST_F(WindowsBoardLogTest, TheStartUpExpandsUnquotedPatternsWithoutCase) {
  MakeFolder(dir_ / "logs");
  for (const char* name : {"B.LOG", "A.LOG", "C.TXT", "A.B.LOG"}) WriteFile(dir_ / ("logs/" + std::string(name)), "");
  test_support::Ran ran = RunTyped({"logs\\*.log", "'logs\\none*.LOG'"});
  EXPECT_EQ(ran.status, 1) << "the quoted pattern is no start-up's business and finds nothing";
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress("logs\\A.LOG", "logs\\A.LO$"), " Completed.\n",
                                     Progress("logs\\B.LOG", "logs\\B.LO$"), " Completed.\n"}))
      << "\"*\" does not cross the \".\" of A.B.LOG";
  EXPECT_FALSE(Exists(dir_ / "logs/A.B.LO$"));
}

TEST_F(WindowsBoardLogTest, ASlashEndsTheFolderPartLikeABackslash) {
  MakeFolder(dir_ / "logs");
  WriteFile(dir_ / "logs/NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  WriteFile(dir_ / "NET.LOG", "another log, not to be converted");
  test_support::Ran ran = Run({"logs/N*.LOG", "logs/NET.LOG"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress("logs/NET.LOG", "logs/NET.LO$"), "....... Completed.\n",
                                     "logs/NET.LOG...skip\n", frame::messages::kFarewell.shift_jis()}));
  EXPECT_FALSE(Exists(dir_ / "NET.LO$"));
}

TEST_F(WindowsBoardLogTest, AnInputThatIsAFolderEndsTheRun) {
  MakeFolder(dir_ / "D.LOG");
  test_support::Ran ran = Run({"D.LOG"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.err), Shown({frame::messages::kErrorPrefix.shift_jis(), ": Is a directory\n"}));
}

class WindowsFetchListTest : public programs::ProgramTest {
 protected:
  WindowsFetchListTest() : ProgramTest(FETCHLIST_PATH, fetchlist::kTool) {}
};

// (A read-only output cannot be shown here: wine run as root, as CI runs it, writes it all the same.)
TEST_F(WindowsFetchListTest, AnOutputThatIsAFolderEndsTheRun) {
  WriteFile(dir_ / "NET.UP", ReadFile(kExamples + "/NET.UP"));
  MakeFolder(dir_ / "NET_UP.TXT");
  test_support::Ran ran = Run({"NET.UP"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, frame::messages::kOutputOpenFailed.shift_jis()}));
}

class WindowsSendListTest : public programs::ProgramTest {
 protected:
  WindowsSendListTest() : ProgramTest(SENDLIST_PATH, sendlist::kTool) {}

  void SetUp() override {
    if (GetACP() != 932) GTEST_SKIP() << "Shift-JIS names need the Japanese code page (LANG=ja_JP.UTF-8 for wine)";
  }

  std::string Converted(const std::string& input, const std::string& output) {
    return Progress(input, output) + " Completed.\n";
  }

  const std::string example_ = ReadFile(kExamples + "/NET.PAD");
};

TEST_F(WindowsSendListTest, NamesStoredInLowerCaseAreConverted) {
  WriteFile(dir_ / "low.pad", example_);
  test_support::Ran ran = Run({"low.pad"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Converted("low.pad", "lowUP.APP"), frame::messages::kFarewell.shift_jis()}));
  EXPECT_TRUE(Exists(dir_ / "lowUP.APP"));
}

TEST_F(WindowsSendListTest, ASecondByte0x5CIsNoSeparator) {
  const std::string one = Sjis("表"), two = Sjis("表表");  // 表 is 95 5C
  WriteFile(dir_ / (one + ".PAD"), example_);
  WriteFile(dir_ / (two + ".PAD"), "");
  test_support::Ran ran = Run({one + ".PAD"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out),
            Shown({banner_, Converted(one + ".PAD", one + "UP.APP"), frame::messages::kFarewell.shift_jis()}));
  EXPECT_FALSE(Exists(dir_ / (two + "UP.APP")));
}

TEST_F(WindowsSendListTest, TheStartUpNeverFoldsASecondByte) {
  const std::string a = Sjis("アイ"), di = Sjis("ヂ");  // ア is 83 41, ヂ 83 61
  WriteFile(dir_ / (a + ".PAD"), example_);
  WriteFile(dir_ / (di + ".PAD"), example_);
  RunOptions options;
  options.unquoted = true;
  test_support::Ran ran = Run({Sjis("ア") + "*.PAD"}, options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, Converted(a + ".PAD", a + "UP.APP"), frame::messages::kFarewell.shift_jis()}));
}

TEST_F(WindowsSendListTest, TheHelpAnswersSlashQuestionMark) {
  WriteFile(dir_ / "NET.PAD", example_);
  RunOptions options;
  options.unquoted = true;
  test_support::Ran ran = Run({"NET.PAD", "/?"}, options);
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.out.find("--version"), std::string::npos);
  EXPECT_FALSE(Exists(dir_ / "NETUP.APP"));
}

// Where the process can have a console, what the console sink writes there is read back as characters.
TEST(WindowsConsoleTest, TextsAndNamesShowAsTheirCharacters) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese code page";
  AllocConsole();
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) GTEST_SKIP() << "no console here";
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(screen), 0);
  std::unique_ptr<frame::ByteSink> sink = frame::platform::ConsoleSink(fd);
  ASSERT_NE(sink, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  COORD start = {0, info.dwCursorPosition.Y};
  if (info.dwCursorPosition.X != 0) sink->Write("\r\n", 2);
  GetConsoleScreenBufferInfo(screen, &info);
  start = info.dwCursorPosition;
  std::string text = Sjis("おわりです");
  ASSERT_TRUE(sink->Write(text.data(), text.size()).ok());
  std::string name = Sjis("表.PAD");
  ASSERT_TRUE(sink->WriteData(name.data(), name.size()).ok());
  wchar_t shown[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 10, start, &read));
  EXPECT_EQ(std::wstring(shown, read).substr(0, 10), std::wstring(L"おわりです表.PAD").substr(0, 10));
}

}  // namespace
