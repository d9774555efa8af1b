// What only the Windows build does: the DOS start-up's command line and the find-first search, end to end
// on the programs, and the failures that Windows has its own way of causing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
using test_support::FilePath;
using test_support::MakeFolder;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::Sjis;
using test_support::WriteFile;

// A file of the folder named in UTF-16, for the names that no ANSI code page holds.
std::filesystem::path InFolder(const test_support::TempDir& dir, const std::wstring& name) {
  return FilePath(dir.path()) / name;
}
void WriteWide(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string ReadWide(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

// Names that are devices for the ANSI and the plain wide calls are files here, found by the tool's own search.
TEST_F(WindowsBoardLogTest, LogsNamedLikeDevicesAreConverted) {
  const std::string golden = ReadFile(programs::kGolden + "/NET.LO$");
  const std::vector<std::string> devices = {"AUX", "COM1", "NUL", "PRN"};
  for (const std::string& device : devices) WriteFile(dir_ / (device + ".LOG"), ReadFile(kExamples + "/NET.LOG"));
  test_support::Ran ran = Run({"*.LOG"});
  EXPECT_EQ(ran.status, 0);
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    EXPECT_NE(ran.out.find(Progress(device + ".LOG", device + ".LO$")), std::string::npos) << Escaped(ran.out);
    EXPECT_EQ(ran.out.find(device + ".LOG...skip"), std::string::npos);
    EXPECT_TRUE(test_support::SameBytes(ReadFile(dir_ / (device + ".LO$")), golden));
  }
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

// Another program holds the download list open without sharing write access: it cannot be replaced, which is
// found when the list is opened, at the board marker, before anything takes a name.
TEST_F(WindowsFetchListTest, ADownloadListHeldByAnotherProgramIsNotOpened) {
  WriteFile(dir_ / "NET.UP", ReadFile(kExamples + "/NET.UP"));
  WriteFile(dir_ / "NET_UP.TXT", "an earlier text file");
  WriteFile(dir_ / "NETDOWN.APP", "an earlier list");
  HANDLE held = CreateFileW(FilePath(dir_ / "NETDOWN.APP").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FILETIME before = {}, after = {};
  GetFileTime(held, nullptr, nullptr, &before);
  test_support::Ran ran = Run({"NET.UP"});
  GetFileTime(held, nullptr, nullptr, &after);
  CloseHandle(held);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out), Shown({banner_, programs::MakingProgress("NET.UP", "NET"),
                                     frame::messages::kOutputOpenFailed.shift_jis()}));
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ReadFile(dir_ / "NET_UP.TXT"), "an earlier text file");
  EXPECT_EQ(ReadFile(dir_ / "NETDOWN.APP"), "an earlier list");
  EXPECT_EQ(CompareFileTime(&before, &after), 0);
  EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"NET.UP", "NETDOWN.APP", "NET_UP.TXT"}));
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

TEST_F(WindowsSendListTest, NamesLikeDevicesAreTheFiles) {
  WriteFile(dir_ / "NUL.PAD", example_);
  WriteFile(dir_ / "CON.PAD", example_);
  WriteFile(dir_ / "NULUP.APP", "an earlier list");
  WriteFile(dir_ / "PLAIN.PAD", example_);
  test_support::Ran ran = Run({"*.PAD"});  // quoted: the tool's own search, in the folder's order
  EXPECT_EQ(ran.status, 0);
  const std::string expected = ReadFile(dir_ / "PLAINUP.APP");
  EXPECT_FALSE(expected.empty());
  for (const char* device : {"NUL", "CON"}) {
    SCOPED_TRACE(device);
    const std::string input = std::string(device) + ".PAD", output = std::string(device) + "UP.APP";
    EXPECT_NE(ran.out.find(test_support::Dos(Converted(input, output))), std::string::npos) << Escaped(ran.out);
    EXPECT_TRUE(test_support::SameBytes(ReadFile(dir_ / output), expected));
  }
}

// A name's characters without a Shift-JIS form are kept as they are, never mapped to others: each file is
// converted once, from its own bytes, under its own name. The unquoted pattern's names come in Shift-JIS byte
// order (Ａ is 82 60, ア 83 41), those without a Shift-JIS form after them; a redirected console shows "?"
// for a character that the ANSI code page lacks.
TEST_F(WindowsSendListTest, NamesWithoutAShiftJisFormKeepTheirOwnCharacters) {
  const struct {
    std::wstring name;
    std::string shown;  // the file-name part's stem, as the console shows it
  } files[] = {
      {L"A", "A"}, {L"U", "U"}, {L"\uFF21", Sjis("Ａ")}, {L"\u30A2", Sjis("ア")},
      {L"\u00DC", "?"},         // Ü
      {L"\uD55C", "?"},         // 한
      {L"\u4F1A\u8B70\u301C", Sjis("会議") + "?"},  // a wave dash that Shift-JIS's 〜 (U+FF5E) is not
      {L"\U0001F600", "?"},     // a surrogate pair: one character
  };
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    std::string content = example_;
    std::string mark = "MARK" + std::to_string(100 + i);  // as long as the name it replaces
    content.replace(content.find("FDDCOPY"), mark.size(), mark);
    WriteWide(InFolder(dir_, files[i].name + L".PAD"), content);
    contents.push_back(mark);
  }
  RunOptions options;
  options.unquoted = true;
  test_support::Ran ran = Run({"*.PAD"}, options);
  EXPECT_EQ(ran.status, 0);
  std::string expected = banner_;
  // 会 is 89 EF; the marked characters by their UTF-16 units: 00DC, D55C, D83D DE00.
  for (std::size_t i : {0, 1, 2, 3, 6, 4, 5, 7}) {
    expected += Converted(files[i].shown + ".PAD", files[i].shown + "UP.APP");
  }
  EXPECT_EQ(Escaped(ran.out), Shown({expected, frame::messages::kFarewell.shift_jis()}));
  for (std::size_t i = 0; i < std::size(files); ++i) {
    std::string list = ReadWide(InFolder(dir_, files[i].name + L"UP.APP"));
    for (std::size_t j = 0; j < contents.size(); ++j) {
      EXPECT_EQ(list.find(contents[j]) != std::string::npos, i == j) << "UP.APP of file " << i << ", mark " << j;
    }
  }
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
