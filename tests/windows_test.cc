// What only the Windows build does: the DOS start-up's command line and the find-first search, end to end
// on the programs, and the failures that Windows has its own way of causing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/driver.h"
#include "frame/messages.h"
#include "frame/out_stream.h"
#include "frame/platform.h"
#include "frame/test_doubles.h"
#include "sendlist/tool.h"
#include "tests/programs.h"
#include "tests/test_process_windows.h"
#include "tests/test_support.h"

namespace {

using programs::kExamples;
using programs::Progress;
using programs::Shown;
using test_support::Entries;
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

// The temporaries left in a folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder)) {
    if (name.starts_with(".bt")) found.push_back(name);
  }
  return found;
}

// A program started in `folder` with the command tail given and the standard streams given (inherited
// handles), sharing this process's console (if any).
PROCESS_INFORMATION Start(const std::string& program, const std::string& tail, const std::string& folder, HANDLE out,
                          HANDLE err) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string command = "\"" + program + "\" " + tail;
  PROCESS_INFORMATION process = {};
  test_support::StartProcess(command, folder.c_str(), startup, process);
  return process;
}

// An inheritable handle that writes the file at `path` from its start.
HANDLE Inheritable(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The same with both streams to the file at `out_path`.
PROCESS_INFORMATION Start(const std::string& program, const std::string& tail, const std::string& folder,
                          const std::string& out_path) {
  HANDLE out = Inheritable(out_path);
  PROCESS_INFORMATION process = Start(program, tail, folder, out, out);
  CloseHandle(out);
  return process;
}

// Waits until a temporary has stood in `folder` for a while as the program runs; false when the program
// ended first.
bool WaitForTemporary(const PROCESS_INFORMATION& process, const std::string& folder) {
  while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    if (!Temporaries(folder).empty()) return WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT;
    Sleep(1);
  }
  return false;
}

// The temporaries left in `folder` once the system has let go of an ended program's handles, which can
// come a little after the program is seen to end: none, or those still there after `patience` ms.
std::vector<std::string> TemporariesLeft(const std::string& folder, int patience = 5000) {
  for (int waited = 0; waited < patience && !Temporaries(folder).empty(); waited += 10) Sleep(10);
  return Temporaries(folder);
}

// An upload file whose conversion takes a while.
std::string BigPad() {
  std::string example = ReadFile(kExamples + "/NET.PAD"), big;
  while (big.size() < 64 * 1024 * 1024) big += example;
  return big;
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
  EXPECT_EQ(Escaped(ran.err),
            Shown({frame::messages::kErrorPrefix.shift_jis(), ": Is a directory\n", "boardlog: stopped at D.LOG\n"}));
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
  EXPECT_EQ(Escaped(ran.err), Shown({"fetchlist: stopped at NET.UP\n"}));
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
  EXPECT_EQ(Escaped(ran.err), Shown({"fetchlist: stopped at NET.UP\n"}));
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
  EXPECT_EQ(Escaped(ran.out),
            Shown({banner_, Converted("low.pad", "lowUP.APP"), frame::messages::kFarewell.shift_jis()}));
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
  EXPECT_EQ(Escaped(ran.out),
            Shown({banner_, Converted(a + ".PAD", a + "UP.APP"), frame::messages::kFarewell.shift_jis()}));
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
// for a character that Shift-JIS lacks.
TEST_F(WindowsSendListTest, NamesWithoutAShiftJisFormKeepTheirOwnCharacters) {
  const struct {
    std::wstring name;
    std::string shown;  // the file-name part's stem, as the console shows it
  } files[] = {
      {L"A", "A"},
      {L"U", "U"},
      {L"\uFF21", Sjis("Ａ")},
      {L"\u30A2", Sjis("ア")},
      {L"\u00DC", "?"},                             // Ü
      {L"\uD55C", "?"},                             // 한
      {L"\u4F1A\u8B70\u301C", Sjis("会議") + "?"},  // a wave dash that Shift-JIS's 〜 (U+FF5E) is not
      {L"\U0001F600", "?"},                         // a surrogate pair: one character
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

// Ended from outside (TerminateProcess, as the task manager does), the program leaves no temporary: each is
// deleted with its last handle.
TEST_F(WindowsSendListTest, AKilledRunLeavesNoTemporary) {
  WriteFile(dir_ / "BIG.PAD", BigPad());
  WriteFile(dir_ / "BIGUP.APP", "an earlier list");
  PROCESS_INFORMATION process = Start(SENDLIST_PATH, "BIG.PAD", dir_.path(), dir_ / "console");
  ASSERT_TRUE(WaitForTemporary(process, dir_.path())) << "the run ended before it could be killed";
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(TemporariesLeft(dir_.path()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir_ / "BIGUP.APP"), "an earlier list");
}

// A tool's run over 30 inputs that all have earlier outputs, for the kills below.
struct KilledRun {
  const char* name;
  const char* program;
  const char* example;  // the sample input
  const char* extension;
  std::vector<std::string> suffixes;  // of the outputs, after the input's prefix
};

void PrintTo(const KilledRun& run, std::ostream* out) { *out << run.name; }

class WindowsKillTest : public ::testing::TestWithParam<KilledRun> {
 protected:
  static constexpr int kInputs = 30;
  // The kills spread over the run's span: before, during and after its outputs take their names.
  static constexpr int kMoments = 60;

  // The scratch folder with every input and an earlier file at every output name.
  void Fill(const std::string& folder) {
    for (int i = 0; i < kInputs; ++i) WriteFile(folder + "\\" + Prefix(i) + GetParam().extension, example_);
    for (const std::string& output : outputs_) WriteFile(folder + "\\" + output, "earlier " + output);
  }

  static std::string Prefix(int i) { return "N" + std::to_string(10 + i); }

  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (int i = 0; i < kInputs; ++i) {
      for (const std::string& suffix : GetParam().suffixes) names.push_back(Prefix(i) + suffix);
    }
    return names;
  }

  // Runs the tool over every input in `folder`; ended by TerminateProcess `after` milliseconds after its
  // start unless it ends first. The exit status; in `span` how long it ran, and in `first` when a
  // temporary was first seen in the folder, in milliseconds (looked for only where `first` is not null).
  DWORD RunUntil(const std::string& folder, double after, double& span, double* first = nullptr) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    auto elapsed = [&] {
      QueryPerformanceCounter(&now);
      return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    PROCESS_INFORMATION process = Start(GetParam().program, std::string("*") + GetParam().extension, folder,
                                        folder + "\\..\\" + GetParam().name + ".console");
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && elapsed() < after) {
      if (first != nullptr && *first == 0 && !Temporaries(folder).empty()) *first = elapsed();
      Sleep(0);
    }
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    span = elapsed();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
  }

  // How many output names hold their new bytes; a failure for any that holds neither its earlier file nor
  // its whole new one.
  int NewOnes(const std::string& folder) {
    int fresh = 0;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      std::string bytes = ReadFile(folder + "\\" + outputs_[i]);
      if (bytes == converted_[i]) {
        ++fresh;
      } else {
        EXPECT_EQ(bytes, "earlier " + outputs_[i]) << outputs_[i];
      }
    }
    return fresh;
  }

  const std::string example_ = ReadFile(kExamples + "/" + GetParam().example);
  const std::vector<std::string> outputs_ = Outputs();
  std::vector<std::string> converted_;  // each output's new bytes
};

// Ended from outside at any moment, a run leaves every output name with its earlier file or its whole new
// one, never nothing; what it can leave beside them (the earlier file of fetchlist's first output, killed
// in the call that replaces it) the next run in that folder removes. The kills land from the program's
// start to its end; what each left is told on the test's output.
TEST_P(WindowsKillTest, EveryNameStaysWholeAndTheNextRunRemovesWhatIsLeft) {
  // The span of an uninterrupted run, and when its first output is created: the medians of three, after
  // one that loads the program.
  std::vector<double> spans, firsts;
  for (int run = 0; run < 4; ++run) {
    test_support::TempDir reference;
    Fill(reference.path());
    double span = 0, first = 0;
    ASSERT_EQ(RunUntil(reference.path(), 1e9, span, &first), 0u);
    if (run == 0) {
      for (const std::string& output : outputs_) converted_.push_back(ReadFile(reference / output));
      ASSERT_EQ(NewOnes(reference.path()), static_cast<int>(outputs_.size()));
      continue;
    }
    spans.push_back(span);
    firsts.push_back(first);
  }
  std::sort(spans.begin(), spans.end());
  std::sort(firsts.begin(), firsts.end());
  double span = spans[1];
  const double first = firsts[1] * 0.9;
  int amid = 0;  // kills that found some names new and some not
  std::string summary;
  for (int moment = 0; moment < kMoments; ++moment) {
    test_support::TempDir dir;
    Fill(dir.path());
    double ran = 0;
    DWORD code = RunUntil(dir.path(), first + (span - first) * (moment + 0.5) / kMoments, ran);
    SCOPED_TRACE("killed after " + std::to_string(ran) + " ms");
    int fresh = NewOnes(dir.path());
    amid += fresh > 0 && fresh < static_cast<int>(outputs_.size());
    // A machine that has grown faster since the span was measured would let the later kills come too late.
    if (code != 9) span = std::min(span, ran * 0.95);
    std::vector<std::string> left = TemporariesLeft(dir.path(), 500);
    summary += " " + std::to_string(fresh) + (code == 9 ? "" : "(ended)");
    for (const std::string& name : left) {
      std::string bytes = ReadFile(dir / name);
      EXPECT_TRUE(std::find(converted_.begin(), converted_.end(), bytes) != converted_.end() ||
                  bytes.starts_with("earlier "))
          << name << " holds no whole output";
      summary += bytes.starts_with("earlier ") ? "+earlier" : "+new";
    }
    // One more run, over one input, which removes what the killed one left.
    RunOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(test_support::RunProgram({GetParam().program, Prefix(0) + GetParam().extension}, options).status, 0);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    NewOnes(dir.path());
  }
  std::printf(
      "%s over %d inputs, a run of %.0f ms, its first output at %.0f ms; names new at each of %d kills, and "
      "what each left:%s\n",
      GetParam().name, kInputs, spans[1], first, kMoments, summary.c_str());
  EXPECT_GE(amid, 10) << "too few kills landed while the outputs took their names";
}

INSTANTIATE_TEST_SUITE_P(
    Tool, WindowsKillTest,
    ::testing::Values(KilledRun{"fetchlist", FETCHLIST_PATH, "NET.UP", ".UP", {"DOWN.APP", "_UP.TXT"}},
                      KilledRun{"sendlist", SENDLIST_PATH, "NET.PAD", ".PAD", {"UP.APP"}}),
    [](const ::testing::TestParamInfo<KilledRun>& info) { return std::string(info.param.name); });

// An output that replaces a hidden or system file keeps those attributes.
TEST_F(WindowsSendListTest, AReplacedOutputKeepsItsAttributes) {
  WriteFile(dir_ / "NET.PAD", example_);
  WriteFile(dir_ / "NETUP.APP", "an earlier list");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  std::wstring output = FilePath(dir_ / "NETUP.APP").wstring();
  SetFileAttributesW(output.c_str(), kept);
  if ((GetFileAttributesW(output.c_str()) & kept) != kept) GTEST_SKIP() << "this file system keeps no attributes";
  test_support::Ran ran = Run({"NET.PAD"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ReadFile(dir_ / "NETUP.APP"), "an earlier list");
  EXPECT_EQ(GetFileAttributesW(output.c_str()) & kept, kept);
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

// The outputs as they take their names, both ways: by a link, and, as on volumes without hard links (FAT,
// exFAT), by a rename.
class WindowsCommitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { frame::platform::UseNamedTemporaries(GetParam()); }
  void TearDown() override { frame::platform::UseNamedTemporaries(false); }

  // An output of `bytes` for `name` in the scratch folder, finished and ready to take its name.
  void Make(frame::platform::NewOutput& output, const std::string& name, std::string_view bytes) {
    ASSERT_TRUE(frame::platform::CreateOutput(dir_ / name, /*replace=*/true, output).ok());
    ASSERT_TRUE(frame::platform::WriteAll(output.fd, bytes.data(), bytes.size()).ok());
    ASSERT_TRUE(frame::platform::FinishOutput(output).ok());
  }

  // Puts new outputs in place over A.TXT and B.TXT while another program holds B.TXT open with `sharing`;
  // what it reads there afterwards goes to `read`.
  frame::Status PutBothWhileBIsHeld(DWORD sharing, std::string& read) {
    WriteFile(dir_ / "A.TXT", "earlier a");
    WriteFile(dir_ / "B.TXT", "earlier b");
    frame::platform::NewOutput a, b;
    Make(a, "A.TXT", "new a");
    Make(b, "B.TXT", "new b");
    HANDLE held =
        CreateFileW(FilePath(dir_ / "B.TXT").c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    frame::platform::NewOutput* both[] = {&a, &b};
    frame::Status status = frame::platform::PutInPlace(both);
    frame::platform::EndOutput(a);
    frame::platform::EndOutput(b);
    char bytes[16] = {};
    DWORD got = 0;
    ::ReadFile(held, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(held);
    read.assign(bytes, got);
    return status;
  }

  test_support::TempDir dir_;
};
INSTANTIATE_TEST_SUITE_P(Way, WindowsCommitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Renamed" : "Linked"; });

// The outputs of one input take their names together or not at all: when the second cannot (another program
// holds its earlier file without sharing delete access, which Windows and wine both refuse to replace), the
// first is put back.
TEST_P(WindowsCommitTest, AnOutputThatCannotTakeItsNamePutsTheOthersBack) {
  std::string read;
  EXPECT_EQ(PutBothWhileBIsHeld(FILE_SHARE_READ, read).code(), EACCES);
  EXPECT_EQ(ReadFile(dir_ / "A.TXT"), "earlier a");
  EXPECT_EQ(ReadFile(dir_ / "B.TXT"), "earlier b");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// An earlier file that another program holds open with every sharing is replaced where the system has the
// POSIX-semantics rename (Windows 10 1709 and later, on NTFS), the holder keeping the earlier bytes; elsewhere
// (older Windows, FAT, wine) the replace is refused and both outputs are put back. Either way each name holds
// a whole file and nothing is left beside them.
TEST_P(WindowsCommitTest, AnEarlierFileHeldWithDeleteSharingIsReplacedOrLeftWhole) {
  std::string read;
  frame::Status status = PutBothWhileBIsHeld(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, read);
  EXPECT_EQ(read, "earlier b");
  if (status.ok()) {
    EXPECT_EQ(ReadFile(dir_ / "A.TXT"), "new a");
    EXPECT_EQ(ReadFile(dir_ / "B.TXT"), "new b");
  } else {
    EXPECT_EQ(status.code(), EACCES);
    EXPECT_EQ(ReadFile(dir_ / "A.TXT"), "earlier a");
    EXPECT_EQ(ReadFile(dir_ / "B.TXT"), "earlier b");
  }
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// The first output written to a folder removes the temporaries that earlier runs left there, and only
// those: never one that a running program holds (as each holds its own, without delete sharing), nor a
// name that is not unmistakably the tools'.
TEST_P(WindowsCommitTest, TheFirstOutputInAFolderRemovesTheTemporariesNoProgramHolds) {
  const std::vector<std::string> left = {".bt0abc12", ".btzzzzzz"};
  const std::vector<std::string> others = {".btABC123", ".bt12345", ".bt1234567", "x.btabc123", ".btabc12.TXT"};
  for (const std::string& name : left) WriteFile(dir_ / name, "left by a killed run");
  for (const std::string& name : others) WriteFile(dir_ / name, "the user's");
  MakeFolder(dir_ / ".btfolder");
  WriteFile(dir_ / ".btheld12", "");
  HANDLE held = CreateFileW(FilePath(dir_ / ".btheld12").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  frame::platform::NewOutput output;
  Make(output, "NET.TXT", "new");
  frame::platform::NewOutput* one[] = {&output};
  EXPECT_TRUE(frame::platform::PutInPlace(one).ok());
  frame::platform::EndOutput(output);
  CloseHandle(held);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {".btfolder", ".btheld12", "NET.TXT"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir_.path()), expected);
  EXPECT_EQ(ReadFile(dir_ / "NET.TXT"), "new");
}

// A write that finds no room, as the system's WriteFile reports it, is told as such.
TEST(WindowsOutputsTest, AWriteThatFindsNoRoomIsAFullDisk) {
  static DWORD failure;
  for (DWORD error : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) {
    SCOPED_TRACE(error);
    failure = error;
    test_support::TempDir dir;
    WriteFile(dir / "NET.PAD", ReadFile(kExamples + "/NET.PAD"));
    frame::StringSink out_sink, err_sink;
    frame::OutStream out(out_sink), err(err_sink);
    frame::Console console{out, err};
    frame::platform::ReplaceWriteFile([](void*, const void*, unsigned long, unsigned long*) -> int {
      SetLastError(failure);
      return 0;
    });
    int status = frame::Run(sendlist::kTool, {"sendlist", dir / "NET.PAD"}, console);
    frame::platform::ReplaceWriteFile(nullptr);
    out.Flush();
    err.Flush();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Escaped(err_sink.bytes()),
              Shown({frame::messages::kErrorPrefix.shift_jis(), ": No space left on device\n", "sendlist: stopped at ",
                     dir / "NET.PAD", "\n"}));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"NET.PAD"});
  }
}

// A console pipe whose reader has gone fails every write, whichever of the pipe errors the system gives
// (Windows says the pipe is being closed, wine that it is not connected): the run says "Broken pipe".
TEST(WindowsPipeTest, AClosedConsolePipeIsABrokenPipe) {
  test_support::TempDir dir;
  WriteFile(dir / "NET.PAD", ReadFile(kExamples + "/NET.PAD"));
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
  CloseHandle(reader);
  HANDLE err = Inheritable(dir / "err");
  PROCESS_INFORMATION process = Start(SENDLIST_PATH, "NET.PAD", dir.path(), writer, err);
  CloseHandle(writer);
  CloseHandle(err);
  ASSERT_NE(process.hProcess, nullptr);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(Escaped(ReadFile(dir / "err")), Shown({frame::messages::kErrorPrefix.shift_jis(), ": Broken pipe\n"}));
  EXPECT_TRUE(Exists(dir / "NETUP.APP")) << "a failing console stops no conversion";
}

// Redirected, a name is shown in Shift-JIS whatever the ANSI code page, as the tools' texts are: a character
// with a Shift-JIS form as its bytes, any other as "?". wine_console_test.sh runs it under code page 1252,
// where 表 (95 5C in Shift-JIS) is no character, Ü is DC and ｱ is B1, which Shift-JIS reads as ﾜ and ｱ.
class WindowsCodePageTest : public programs::ProgramTest {
 protected:
  WindowsCodePageTest() : ProgramTest(SENDLIST_PATH, sendlist::kTool) {}

  void SetUp() override {
    if (GetACP() == 932) GTEST_SKIP() << "for another ANSI code page than Shift-JIS's";
  }
};

TEST_F(WindowsCodePageTest, RedirectedNamesAreShiftJisWhateverTheAnsiCodePage) {
  const struct {
    std::wstring name;
    std::string shown;
  } files[] = {
      {L"\u8868", Sjis("表")}, {L"\uFF71", Sjis("ｱ")}, {L"\u00DC", "?"}, {L"\uD55C", "?"}, {L"A\u00E9", "A?"},
  };
  const std::string example = ReadFile(kExamples + "/NET.PAD");
  for (const auto& file : files) {
    SCOPED_TRACE(Escaped(file.shown));
    test_support::TempDir folder;
    WriteWide(InFolder(folder, file.name + L".PAD"), example);
    RunOptions options;
    options.unquoted = true;
    options.cwd = folder.path();
    test_support::Ran ran = Run({"*.PAD"}, options);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), Shown({banner_, Progress(file.shown + ".PAD", file.shown + "UP.APP"), " Completed.\n",
                                       frame::messages::kFarewell.shift_jis()}));
    EXPECT_FALSE(ReadWide(InFolder(folder, file.name + L"UP.APP")).empty());
  }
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

// Ctrl-C ends a run on a console: the temporary goes, and the redirected console has written out every
// " Completed." that was reached.
TEST(WindowsConsoleTest, ABreakLeavesNoTemporaryAndEveryCompletedLine) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese code page";
  AllocConsole();
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
      !GetConsoleMode(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr),
                      &mode)) {
    GTEST_SKIP() << "no console here";
  }
  test_support::TempDir dir;
  WriteFile(dir / "A.PAD", ReadFile(kExamples + "/NET.PAD"));
  WriteFile(dir / "BIG.PAD", BigPad());
  WriteFile(dir / "BIGUP.APP", "an earlier list");
  // The big file again and again, so that the break surely comes while one of them is converted.
  PROCESS_INFORMATION process =
      Start(SENDLIST_PATH, "A.PAD BIG.PAD BIG.PAD BIG.PAD BIG.PAD BIG.PAD BIG.PAD", dir.path(), dir / "console");
  bool reached = false;
  while (!reached && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    reached = ReadFile(dir / "console").find(" Completed.") != std::string::npos && !Temporaries(dir.path()).empty();
    Sleep(1);
  }
  ASSERT_TRUE(reached) << "the run ended before the break";
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);  // the test itself goes on
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 9);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ASSERT_TRUE(ended) << "the break did not end the run";
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  // Every output put in place is told on the console: the list is the earlier one unless its name completed.
  std::string console = ReadFile(dir / "console");
  const std::string big_completed = test_support::Dos(Progress("BIG.PAD", "BIGUP.APP") + " Completed.\n");
  std::size_t completed = 0;
  for (std::size_t at = console.find(big_completed); at != std::string::npos;
       at = console.find(big_completed, at + 1)) {
    ++completed;
  }
  EXPECT_LT(completed, 6u) << "the run was not ended by the break";
  EXPECT_EQ(ReadFile(dir / "BIGUP.APP") == "an earlier list", completed == 0);
  EXPECT_NE(console.find(test_support::Dos(Progress("A.PAD", "AUP.APP") + " Completed.\n")), std::string::npos)
      << Escaped(console);
}

}  // namespace
