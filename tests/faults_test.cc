// Failures end to end: full disks, file-size limits, too many open files, permissions and read errors. Each
// case checks the console, the exit status and every file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/messages.h"
#include "sendlist/tool.h"
#include "tests/programs.h"
#include "tests/test_support.h"

namespace {

using programs::kExamples;
using programs::Shown;
using test_support::Entries;
using test_support::Escaped;
using test_support::Exists;
using test_support::MakeFolder;
using test_support::Ran;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::SameBytes;
using test_support::WriteFile;

using Names = std::vector<std::string>;

const std::string kErrorLine = std::string(frame::messages::kErrorPrefix.shift_jis()) + ": ";

struct Tool {
  std::string name;
  std::string program;
  const frame::ToolParams& params;
  std::string extension;
  std::string example;  // the sample input
  std::string big;      // an input whose first output is larger than 100,000 bytes

  // The outputs of the input `stem` + extension, the driver's first.
  std::vector<std::string> Outputs(const std::string& stem) const {
    if (name == "boardlog") return {stem + ".LO$"};
    if (name == "fetchlist") return {stem + "_UP.TXT", stem + "DOWN.APP"};
    return {stem + "UP.APP"};
  }
  std::string Progress(const std::string& stem) const {
    if (name == "fetchlist") return programs::MakingProgress(stem + extension, stem);
    return programs::Progress(stem + extension, Outputs(stem)[0]);
  }
  std::string Dots() const { return name == "boardlog" ? "......." : ""; }
};

std::string Repeated(const std::string& text, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += text;
  return bytes;
}

std::vector<Tool> Tools() {
  return {
      {"boardlog", BOARDLOG_PATH, boardlog::kTool, ".LOG", ReadFile(kExamples + "/NET.LOG"),
       "\x1B[32m# 01 TOOLS       Tools and utilities \r\n" +
           Repeated("001 TOOLS.LZH    123kB  06/30  A fine tool\r\n", 120'000)},
      {"fetchlist", FETCHLIST_PATH, fetchlist::kTool, ".UP", ReadFile(kExamples + "/NET.UP"),
       Repeated("A line of the text part.\r\n", 120'000) + "\\101\r\n12\r\nSSQ\r\n"},
      {"sendlist", SENDLIST_PATH, sendlist::kTool, ".PAD", ReadFile(kExamples + "/NET.PAD"),
       "*U\r\n#01\r\np\r\nF.LZH\r\nc\r\n" + Repeated("A line of the text block.\r\n", 120'000) + ".\r\n"},
  };
}

// Whether the folder's file system makes files without a name.
bool MakesUnnamedFiles(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The sanitizers' runtime needs a thread of its own at the end, which it cannot have under strace, and
// makes calls of its own that would shift strace's count of the program's calls.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// strace, where it is installed and may trace here.
const std::string kStrace = "/usr/bin/strace";
bool CanTrace() {
  return !kSanitized && Exists(kStrace) &&
         test_support::RunProgram({kStrace, "-o", "/dev/null", "/bin/true"}).status == 0;
}

// The system calls of a trace, one a line, without the process numbers.
std::vector<std::string> Calls(const std::string& trace) {
  std::vector<std::string> calls;
  std::size_t from = 0;
  std::string text = ReadFile(trace);
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    std::size_t call = line.find_first_not_of("0123456789 ");
    if (call != std::string::npos) calls.push_back(line.substr(call));
    from = end + 1;
  }
  return calls;
}

class FaultsTest : public ::testing::Test {
 protected:
  // Runs the tool in the scratch folder.
  Ran Run(const Tool& tool, const std::vector<std::string>& names, RunOptions options = {}) {
    std::vector<std::string> words = {tool.program};
    words.insert(words.end(), names.begin(), names.end());
    options.cwd = here_;
    return test_support::RunProgram(words, options);
  }

  // Makes the folder `name` of the scratch folder the one the next runs work in.
  void MoveTo(const std::string& name) {
    here_ = top_ + "/" + name;
    std::filesystem::create_directory(here_);
    std::error_code no_modes;  // FAT has none
    std::filesystem::permissions(here_, std::filesystem::perms::all, no_modes);
  }

  // The outputs of the tool's sample input as a run without faults writes them.
  std::vector<std::string> ReferenceOutputs(const Tool& tool, const std::string& input) {
    test_support::TempDir dir;
    WriteFile(dir / ("R" + tool.extension), input);
    RunOptions options;
    options.cwd = dir.path();
    options.stdout_path = "/dev/null";
    EXPECT_EQ(test_support::RunProgram({tool.program, "R" + tool.extension}, options).status, 0);
    std::vector<std::string> bytes;
    for (const std::string& output : tool.Outputs("R")) bytes.push_back(ReadFile(dir / output));
    return bytes;
  }

  // The outputs of `stem` are those of the sample input, or of `input`.
  void ExpectOutputsLikeTheReference(const Tool& tool, const std::string& stem, const std::string& input = {}) {
    std::vector<std::string> reference = ReferenceOutputs(tool, input.empty() ? tool.example : input);
    std::vector<std::string> outputs = tool.Outputs(stem);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_TRUE(SameBytes(ReadFile(Path(outputs[i])), reference[i])) << outputs[i] << " is complete";
    }
  }

  std::string Path(const std::string& name) const { return here_ + "/" + name; }

  // Makes the folder `name` the one the next runs work in, with fetchlist's sample input A.UP and, with
  // `earlier`, earlier outputs at both its names. False where outputs without earlier ones cannot be made
  // unnamed: named temporaries take their names by renames, not by the links that such a case counts.
  bool PrepareFetchListInput(const Tool& fetchlist, const std::string& name, bool earlier) {
    MoveTo(name);
    if (!earlier && !MakesUnnamedFiles(here_)) return false;
    WriteFile(Path("A.UP"), fetchlist.example);
    if (earlier) {
      WriteFile(Path("A_UP.TXT"), "earlier text");
      WriteFile(Path("ADOWN.APP"), "earlier list");
    }
    return true;
  }

  // The tool on `input` under strace, which injects `fault` (the part of its "inject=" after the calls) into
  // the calls `calls` of the program's main thread: no other thread is traced.
  Ran RunInjected(const Tool& tool, const std::string& input, const std::string& calls, const std::string& fault) {
    RunOptions options;
    options.cwd = here_;
    return test_support::RunProgram(
        {kStrace, "-qq", "-o", "/dev/null", "-e", "inject=" + calls + ":" + fault, tool.program, input}, options);
  }

  // What a test puts at an output name before the run.
  enum class Entry { kHardLinkToInput, kSymbolicLinkToInput, kDanglingLink, kFifo, kLinkToFolder, kOthersPrivateFile };
  void MakeEntry(Entry entry, const std::string& name, const std::string& input) {
    const std::string at = Path(name);
    switch (entry) {
      case Entry::kHardLinkToInput:
        ASSERT_EQ(link(Path(input).c_str(), at.c_str()), 0);
        break;
      case Entry::kSymbolicLinkToInput:
        ASSERT_EQ(symlink(input.c_str(), at.c_str()), 0);
        break;
      case Entry::kDanglingLink:
        ASSERT_EQ(symlink("nowhere/target", at.c_str()), 0);
        break;
      case Entry::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0640), 0);
        break;
      case Entry::kLinkToFolder:
        ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
        ASSERT_EQ(symlink("folder", at.c_str()), 0);
        break;
      case Entry::kOthersPrivateFile:  // root's to make
        WriteFile(at, "earlier " + name);
        ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(at.c_str(), 0600), 0);
        break;
    }
  }

  test_support::TempDir dir_;
  std::string top_ = dir_.path();  // the folder that MoveTo makes folders in
  std::string here_ = dir_.path();
};

TEST_F(FaultsTest, AFileSizeLimitStopsTheRunAtThatNameAndKeepsItsEarlierOutputs) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    MoveTo(tool.name);
    WriteFile(Path("A" + tool.extension), tool.example);
    WriteFile(Path("B" + tool.extension), tool.big);
    WriteFile(Path("C" + tool.extension), tool.example);
    Names before = {"A" + tool.extension, "B" + tool.extension, "C" + tool.extension};
    if (!tool.params.skip_existing) {  // an earlier converted log would be skipped
      for (const std::string& output : tool.Outputs("B")) {
        WriteFile(Path(output), "earlier " + output);
        before.push_back(output);
      }
    }
    RunOptions options;
    options.file_size_limit = 100'000;  // SIGXFSZ at its default: the tools must not die of it
    Ran ran = Run(tool, {"A" + tool.extension, "B" + tool.extension, "C" + tool.extension}, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.signal, 0);
    std::string shown = test_support::Dos(programs::Banner(tool.params) + tool.Progress("A") + tool.Dots() +
                                          " Completed.\n" + tool.Progress("B"));
    ASSERT_TRUE(ran.out.starts_with(shown)) << Escaped(ran.out);
    EXPECT_EQ(ran.out.find_first_not_of('.', shown.size()), std::string::npos)
        << "only B's dots after its progress line: no completion, no farewell";
    EXPECT_EQ(Escaped(ran.err),
              Shown({kErrorLine, "File too large\n", tool.name, ": stopped at B", tool.extension, "\n"}));
    ExpectOutputsLikeTheReference(tool, "A");
    for (const std::string& output : tool.Outputs("A")) before.push_back(output);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(Entries(here_), before) << "B's outputs as they were, no temporary, nothing for C";
    if (!tool.params.skip_existing) {
      for (const std::string& output : tool.Outputs("B")) EXPECT_EQ(ReadFile(Path(output)), "earlier " + output);
    }
  }
}

TEST_F(FaultsTest, AFailedWriteStopsTheConversionWithinTheFirstBlocks) {
  const Tool boardlog = Tools()[0];
  std::string entries = Repeated("001 TOOLS.LZH    123kB  06/30  A fine tool\r\n", 40'000'000);
  WriteFile(Path("BIG.LOG"), "\x1B[32m# 01 TOOLS       Tools and utilities \r\n" + entries);
  RunOptions options;
  options.file_size_limit = 4096;
  Ran ran = Run(boardlog, {"BIG.LOG"}, options);
  EXPECT_EQ(ran.status, 1);
  std::size_t dots = static_cast<std::size_t>(std::count(ran.out.begin(), ran.out.end(), '.'));
  EXPECT_LT(dots, 20'000u) << "of 900,000 entries, the dots of the blocks in flight at most";
  EXPECT_EQ(Entries(here_), Names{"BIG.LOG"});
}

TEST_F(FaultsTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    std::string input = "A" + tool.extension;
    WriteFile(Path(input), tool.example);
    RunOptions options;

    // One descriptor besides the standard streams (fewer would not let the loader start the program): the
    // input opens, no output does.
    options.open_files_limit = 4;
    Ran ran = Run(tool, {input}, options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(tool.params), frame::messages::kOutputOpenFailed.shift_jis()}));
    EXPECT_EQ(Escaped(ran.err), Shown({tool.name, ": stopped at ", input, "\n"}));
    for (const std::string& output : tool.Outputs("A")) EXPECT_FALSE(Exists(Path(output)));
  }

  const Tool fetchlist = Tools()[1];
  RunOptions options;
  options.open_files_limit = 6;  // the input, the folder and the text file, but no download list
  Ran ran = Run(fetchlist, {"A.UP"}, options);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(fetchlist.params), fetchlist.Progress("A"),
                                     frame::messages::kOutputOpenFailed.shift_jis()}));
  EXPECT_EQ(Entries(here_), (Names{"A.LOG", "A.PAD", "A.UP"})) << "neither output, no temporary";
}

TEST_F(FaultsTest, AReadErrorIsReportedAndNotTakenForTheEnd) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    MoveTo(tool.name);
    std::string input = "M" + tool.extension;
    ASSERT_EQ(symlink("/proc/self/mem", Path(input).c_str()), 0);  // reading it at 0 fails with EIO
    Names before = {input};
    if (!tool.params.skip_existing) {
      WriteFile(Path(tool.Outputs("M")[0]), "earlier");
      before.push_back(tool.Outputs("M")[0]);
    }
    Ran ran = Run(tool, {input});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(tool.params), tool.Progress("M")}));
    EXPECT_EQ(Escaped(ran.err), Shown({kErrorLine, "Input/output error\n", tool.name, ": stopped at ", input, "\n"}));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(Entries(here_), before);
    if (!tool.params.skip_existing) {
      EXPECT_EQ(ReadFile(Path(tool.Outputs("M")[0])), "earlier");
    }
  }
}

// As the user nobody when the tests run as root, so that permissions count.
class PermissionsTest : public FaultsTest {
 protected:
  Ran RunUnprivileged(const Tool& tool, const std::vector<std::string>& names, RunOptions options = {}) {
    // A copy of the program in the scratch folder, where that user can run it.
    std::string program = Path(tool.name);
    std::filesystem::copy_file(tool.program, program);
    Tool copy = tool;
    copy.program = program;
    options.unprivileged = true;
    Ran ran = Run(copy, names, options);
    std::filesystem::remove(program);
    return ran;
  }
};

TEST_F(PermissionsTest, AnUnreadableInputEndsTheRun) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    std::string input = "U" + tool.extension;
    WriteFile(Path(input), tool.example);
    ASSERT_EQ(chmod(Path(input).c_str(), 0), 0);
    Ran ran = RunUnprivileged(tool, {input});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(tool.params)}));
    EXPECT_EQ(Escaped(ran.err), Shown({kErrorLine, "Permission denied\n", tool.name, ": stopped at ", input, "\n"}));
    for (const std::string& output : tool.Outputs("U")) EXPECT_FALSE(Exists(Path(output)));
  }
}

TEST_F(PermissionsTest, AnOutputThatCannotBeWrittenIsLeftAsItIs) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    std::string input = "W" + tool.extension;
    WriteFile(Path(input), tool.example);
    std::string output = Path(tool.Outputs("W")[0]);
    WriteFile(output, "the user's file");
    ASSERT_EQ(chmod(output.c_str(), tool.params.skip_existing ? 0200 : 0444), 0);
    Ran ran = RunUnprivileged(tool, {input});
    if (tool.params.skip_existing) {
      EXPECT_EQ(ran.status, 0);  // an existing converted log is skipped even when this user cannot read it
      EXPECT_EQ(Escaped(ran.out),
                Shown({programs::Banner(tool.params), input, "...skip\n", frame::messages::kFarewell.shift_jis()}));
    } else {
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(Escaped(ran.out),
                Shown({programs::Banner(tool.params), frame::messages::kOutputOpenFailed.shift_jis()}));
    }
    EXPECT_EQ(ReadFile(output), "the user's file");
  }
}

TEST_F(PermissionsTest, AFolderThatCannotBeWrittenEndsTheRun) {
  ASSERT_EQ(mkdir(Path("ro").c_str(), 0777), 0);
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    WriteFile(Path("ro/F" + tool.extension), tool.example);
  }
  ASSERT_EQ(chmod(Path("ro").c_str(), 0555), 0);
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    Ran ran = RunUnprivileged(tool, {"ro/F" + tool.extension});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(tool.params), frame::messages::kOutputOpenFailed.shift_jis()}));
    for (const std::string& output : tool.Outputs("ro/F")) EXPECT_FALSE(Exists(Path(output)));
  }
}

TEST_F(FaultsTest, ExistingConvertedLogsSurviveEveryFailure) {
  const Tool boardlog = Tools()[0];
  struct Case {
    const char* name;
    std::vector<std::string> names;
    RunOptions options;
  };
  RunOptions size_limit, files_limit;
  size_limit.file_size_limit = 100'000;
  files_limit.open_files_limit = 4;
  Case cases[] = {
      {"a missing input after them", {"A.LOG", "B.LOG", "C.LOG", "D.LOG"}, {}},
      {"a full disk between them", {"A.LOG", "BIG.LOG", "C.LOG"}, size_limit},
      {"too many open files", {"A.LOG", "B.LOG", "C.LOG"}, files_limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveTo(c.name);
    WriteFile(Path("A.LOG"), boardlog.example);
    WriteFile(Path("B.LOG"), boardlog.example);
    WriteFile(Path("C.LOG"), boardlog.example);
    WriteFile(Path("BIG.LOG"), boardlog.big);
    WriteFile(Path("A.LO$"), "converted before");
    WriteFile(Path("C.LO$"), "converted before too");
    Ran ran = Run(boardlog, c.names, c.options);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ReadFile(Path("A.LO$")), "converted before");
    EXPECT_EQ(ReadFile(Path("C.LO$")), "converted before too");
  }
}

// What stands at an output name before the run: a link to the input, a dangling link, a FIFO, a link to a
// folder. fetchlist and sendlist replace the entry itself and never write through it; boardlog counts anything
// but a folder as a converted log and skips it.
TEST_F(FaultsTest, LinksAndFifosAtAnOutputNameAreReplacedNeverWrittenThrough) {
  const struct {
    const char* name;
    Entry kind;
  } kinds[] = {{"hard link to the input", Entry::kHardLinkToInput},
               {"symbolic link to the input", Entry::kSymbolicLinkToInput},
               {"dangling link", Entry::kDanglingLink},
               {"FIFO", Entry::kFifo},
               {"link to a folder", Entry::kLinkToFolder}};
  int round = 0;
  for (const Tool& tool : Tools()) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(tool.name + ", " + kind.name);
      MoveTo(tool.name + std::to_string(round++));
      std::string input = "A" + tool.extension;
      std::string output = tool.Outputs("A")[0];
      WriteFile(Path(input), tool.example);
      MakeEntry(kind.kind, output, input);
      Names before = Entries(here_);
      Ran ran = Run(tool, {input});
      EXPECT_TRUE(SameBytes(ReadFile(Path(input)), tool.example)) << "the input is never touched";
      EXPECT_FALSE(Exists(Path("nowhere"))) << "no link target is created";
      if (kind.kind == Entry::kLinkToFolder) {
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(Escaped(ran.out),
                  Shown({programs::Banner(tool.params), frame::messages::kOutputOpenFailed.shift_jis()}));
        EXPECT_EQ(Entries(here_), before);
        EXPECT_EQ(Entries(Path("folder")), Names{});
      } else if (tool.params.skip_existing) {
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(Escaped(ran.out),
                  Shown({programs::Banner(tool.params), input, "...skip\n", frame::messages::kFarewell.shift_jis()}));
        EXPECT_EQ(Entries(here_), before);
      } else {
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(Escaped(ran.err), "");
        struct stat info;
        ASSERT_EQ(lstat(Path(output).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1) << "a file of its own at the output name";
        ExpectOutputsLikeTheReference(tool, "A");
      }
    }
  }
}

// A thread reads a large file ahead of the conversion, but never a pipe: its reads wait for the writer, and
// a run that ends before the pipe does (here at fetchlist's quit line) would wait with them.
TEST_F(FaultsTest, AnInputPipeIsReadNoFurtherThanTheConversionNeeds) {
  const Tool tool = Tools()[1];
  ASSERT_EQ(tool.name, "fetchlist");
  ASSERT_EQ(mkfifo(Path("P.UP").c_str(), 0666), 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false, closed = false;
  std::thread writer([&] {
    const int fd = open(Path("P.UP").c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < tool.big.size();) {
      const ssize_t wrote = write(fd, tool.big.data() + at, tool.big.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    // The pipe stays open until the run has ended, or for long enough to tell that it waits for the pipe.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended; });
    closed = true;
    close(fd);
  });
  Ran ran = Run(tool, {"P.UP"});
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(closed) << "the run waited for the pipe's writer";
    ended = true;
  }
  changed.notify_all();
  writer.join();
  EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
  EXPECT_TRUE(SameBytes(ReadFile(Path("P_UP.TXT")), ReferenceOutputs(tool, tool.big)[0]));
}

TEST_F(FaultsTest, OutputNamesOfTheFullLength) {
  const Tool fetchlist = Tools()[1];
  std::string stem(247, 'n');  // a 250-byte input name: outputs of 254 and 255 bytes
  WriteFile(Path(stem + ".UP"), fetchlist.example);
  Ran ran = Run(fetchlist, {stem + ".UP"});
  EXPECT_EQ(ran.status, 0) << Escaped(ran.out) << Escaped(ran.err);
  ExpectOutputsLikeTheReference(fetchlist, stem);
  EXPECT_EQ(Entries(here_), (Names{stem + ".UP", stem + "DOWN.APP", stem + "_UP.TXT"}));
}

TEST_F(FaultsTest, ClosedStandardStreamsNeverReceiveAFile) {
  const Tool boardlog = Tools()[0];
  WriteFile(Path("BIG.LOG"), boardlog.big);  // 120,000 dots: more than standard output holds
  RunOptions options;
  options.close_input_and_output = true;
  Ran ran = Run(boardlog, {"BIG.LOG"}, options);
  EXPECT_EQ(ran.status, 1) << "the lost console is a failure";
  EXPECT_EQ(Escaped(ran.err), Shown({kErrorLine, "Bad file descriptor\n"}));
  test_support::TempDir reference;
  WriteFile(reference / "BIG.LOG", boardlog.big);
  RunOptions plain;
  plain.cwd = reference.path();
  ASSERT_EQ(test_support::RunProgram({boardlog.program, "BIG.LOG"}, plain).status, 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("BIG.LO$")), ReadFile(reference / "BIG.LO$"))) << "no console text inside";
}

// The input is a FIFO that the test feeds, so that the signal comes while the conversion waits for more;
// a whole input before it has its outputs put in place first.
class SignalsTest : public FaultsTest {
 protected:
  // Starts `tool` on the sample input E and then a FIFO input F that holds the first half of it, and returns
  // once the program has made the file of F's output.
  std::unique_ptr<test_support::Started> StartHalfway(const Tool& tool, const RunOptions& base = {}) {
    std::string input = "F" + tool.extension;
    WriteFile(Path("E" + tool.extension), tool.example);
    EXPECT_EQ(mkfifo(Path(input).c_str(), 0666), 0);
    RunOptions options = base;
    options.cwd = here_;
    auto started = std::make_unique<test_support::Started>(Names{tool.program, "E" + tool.extension, input}, options);
    feed_ = open(Path(input).c_str(), O_WRONLY);
    std::string half = tool.example.substr(0, tool.example.size() / 2);
    EXPECT_EQ(write(feed_, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    for (int i = 0; i < 500 && !HoldsOutput(started->pid()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(HoldsOutput(started->pid()));
    return started;
  }

  // Whether the program holds a file of the scratch folder open that is neither an input nor E's output:
  // F's output, unnamed or under a temporary name.
  bool HoldsOutput(int pid) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (target.starts_with(here_ + "/") && !target.starts_with(here_ + "/F.") && !target.starts_with(here_ + "/E")) {
        return true;
      }
    }
    return false;
  }

  void TearDown() override {
    if (feed_ >= 0) close(feed_);
  }

  int feed_ = -1;
};

// Each signal that ends a run, and SIGKILL, which no program can catch: where files are made without a name,
// it leaves nothing behind either.
TEST_F(SignalsTest, EndTheProgramByTheSignalWithoutATemporary) {
  for (int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGKILL}) {
    if (signal == SIGKILL && !MakesUnnamedFiles(here_)) continue;
    for (const Tool& tool : Tools()) {
      SCOPED_TRACE(tool.name + " " + strsignal(signal));
      MoveTo(tool.name + std::to_string(signal));
      Names before = tool.Outputs("E");
      before.push_back("E" + tool.extension);
      before.push_back("F" + tool.extension);
      if (!tool.params.skip_existing) {
        WriteFile(Path(tool.Outputs("F")[0]), "earlier");
        before.push_back(tool.Outputs("F")[0]);
      }
      std::sort(before.begin(), before.end());
      auto started = StartHalfway(tool);
      ASSERT_EQ(kill(started->pid(), signal), 0);
      // The end of the input comes after the signal: a program that did not end by it would finish F.
      close(feed_);
      feed_ = -1;
      Ran ran = started->Wait();
      EXPECT_EQ(ran.signal, signal);
      EXPECT_EQ(Entries(here_), before);
      ExpectOutputsLikeTheReference(tool, "E");
      if (!tool.params.skip_existing) {
        EXPECT_EQ(ReadFile(Path(tool.Outputs("F")[0])), "earlier");
      }
    }
  }
}

// A run ended during its first name, standard output in a file, leaves the banner there.
TEST_F(SignalsTest, ARunEndedInItsFirstNameLeavesTheBannerInTheLog) {
  const Tool sendlist = Tools()[2];
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    MoveTo(std::to_string(signal));
    ASSERT_EQ(mkfifo(Path("F.PAD").c_str(), 0666), 0);
    RunOptions options;
    options.cwd = here_;
    options.stdout_path = Path("log");
    test_support::Started started({sendlist.program, "F.PAD"}, options);
    feed_ = open(Path("F.PAD").c_str(), O_WRONLY);  // returns once the program has opened its first input
    ASSERT_EQ(kill(started.pid(), signal), 0);
    // The signal is pending before the input ends, so it is taken first; a runtime that defers signals to the
    // end of a blocking call (the thread sanitizer's) gets that end.
    close(feed_);
    feed_ = -1;
    Ran ran = started.Wait();
    EXPECT_EQ(ran.signal, signal);
    EXPECT_TRUE(ReadFile(Path("log")).starts_with(test_support::Dos(programs::Banner(sendlist.params))))
        << Escaped(ReadFile(Path("log")));
  }
}

TEST_F(SignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const Tool sendlist = Tools()[2];
  RunOptions options;
  options.ignored_signal = SIGHUP;
  auto started = StartHalfway(sendlist, options);
  ASSERT_EQ(kill(started->pid(), SIGHUP), 0);
  std::string rest = sendlist.example.substr(sendlist.example.size() / 2);
  EXPECT_EQ(write(feed_, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(feed_);
  feed_ = -1;
  Ran ran = started->Wait();
  EXPECT_EQ(ran.status, 0);
  ExpectOutputsLikeTheReference(sendlist, "F");
}

TEST_F(FaultsTest, AClosedConsolePipeIsAFailedStandardOutputAndEveryConversionGoesOn) {
  const Tool boardlog = Tools()[0];
  // 680,000 dots: more than a block of the console.
  WriteFile(Path("BIG.LOG"), "\x1B[32m# 01 TOOLS       Tools and utilities \r\n" +
                                 Repeated("001 TOOLS.LZH    123kB  06/30  A fine tool\r\n", 30'000'000));
  RunOptions options;
  options.cwd = here_;
  Ran ran = test_support::RunProgram(
      {"/bin/bash", "-c", "\"$0\" BIG.LOG 2>err | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}", boardlog.program},
      options);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(Escaped(ReadFile(Path("err"))), Shown({kErrorLine, "Broken pipe\n"}));
  EXPECT_EQ(Entries(here_), (Names{"BIG.LO$", "BIG.LOG", "err"}));
  test_support::TempDir reference;
  std::filesystem::copy_file(Path("BIG.LOG"), reference / "BIG.LOG");
  RunOptions plain;
  plain.cwd = reference.path();
  plain.stdout_path = "/dev/null";
  ASSERT_EQ(test_support::RunProgram({boardlog.program, "BIG.LOG"}, plain).status, 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("BIG.LO$")), ReadFile(reference / "BIG.LO$"))) << "the output is complete";
}

// Outputs replaced as root keep their owner and mode; as another user, whose group differs, the group gets
// no more than everyone had.
TEST_F(PermissionsTest, AReplacedOutputKeepsItsModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    bool as_root;
    mode_t before;
    uid_t owner;
    mode_t after;
    uid_t owner_after;
  } cases[] = {
      {"another user's private file, replaced by root", true, 0600, kNobody, 0600, kNobody},
      {"root's file open to all, replaced by nobody", false, 0666, 0, 0666, kNobody},
      {"root's file that others may only write, replaced by nobody", false, 0662, 0, 0622, kNobody},
  };
  int round = 0;
  for (const Tool& tool : Tools()) {
    if (tool.params.skip_existing) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(tool.name + ", " + c.name);
      MoveTo(tool.name + std::to_string(round++));
      WriteFile(Path("O" + tool.extension), tool.example);
      // Every output: fetchlist's download list is also kept for a put-back while the outputs take their
      // names.
      for (const std::string& output : tool.Outputs("O")) {
        WriteFile(Path(output), "earlier");
        ASSERT_EQ(chown(Path(output).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(Path(output).c_str(), c.before), 0);
      }
      Ran ran = c.as_root ? Run(tool, {"O" + tool.extension}) : RunUnprivileged(tool, {"O" + tool.extension});
      EXPECT_EQ(ran.status, 0) << Escaped(ran.out) << Escaped(ran.err);
      for (const std::string& output : tool.Outputs("O")) {
        SCOPED_TRACE(output);
        struct stat info;
        ASSERT_EQ(stat(Path(output).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_EQ(info.st_uid, c.owner_after);
      }
      ExpectOutputsLikeTheReference(tool, "O");
      EXPECT_EQ(Entries(here_).size(), tool.Outputs("O").size() + 1) << "no temporary left";
    }
  }
}

TEST_F(PermissionsTest, AProcessLimitConvertsWithoutAThread) {
  if (geteuid() != 0) GTEST_SKIP() << "root's processes are not limited";
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs a thread of its own at the end";
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    MoveTo(tool.name);
    WriteFile(Path("P" + tool.extension), tool.big);
    RunOptions options;
    options.processes_limit = 1;  // the program itself: no thread can start
    options.user = 54321;         // a user of its own, whom no other process counts against
    Ran ran = RunUnprivileged(tool, {"P" + tool.extension}, options);
    EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
    ExpectOutputsLikeTheReference(tool, "P", tool.big);
    Names expected = tool.Outputs("P");
    expected.push_back("P" + tool.extension);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(here_), expected);
  }
}

TEST_F(FaultsTest, AnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime maps more than any limit here";
#endif
  const Tool sendlist = Tools()[2];
  // What the program maps before it reads anything: measured while it waits to open a FIFO input.
  ASSERT_EQ(mkfifo(Path("W.PAD").c_str(), 0666), 0);
  long base = 0;
  {
    RunOptions options;
    options.cwd = here_;
    test_support::Started started({sendlist.program, "W.PAD"}, options);
    for (int i = 0; i < 500 && base == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string status = ReadFile("/proc/" + std::to_string(started.pid()) + "/status");
      std::size_t state = status.find("State:\tS");
      std::size_t size = status.find("VmSize:");
      if (state != std::string::npos && size != std::string::npos && status.find("sendlist") != std::string::npos) {
        base = std::stol(status.substr(size + 7)) * 1024;
      }
    }
    int feed = open(Path("W.PAD").c_str(), O_WRONLY);
    close(feed);
    started.Wait();
  }
  ASSERT_GT(base, 0);
  std::filesystem::remove(Path("W.PAD"));
  std::filesystem::remove(Path("WUP.APP"));
  WriteFile(Path("A.PAD"), sendlist.big);
  RunOptions tight;
  tight.address_space_limit = base + 256 * 1024;  // too little for the buffers
  Ran ran = Run(sendlist, {"A.PAD"}, tight);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.err), Shown({kErrorLine, "Cannot allocate memory\n", "sendlist: stopped at A.PAD\n"}));
  EXPECT_EQ(Entries(here_), Names{"A.PAD"});
  RunOptions no_thread;
  no_thread.address_space_limit = base + 4 * 1024 * 1024;  // the buffers, but not a thread's stack
  ran = Run(sendlist, {"A.PAD"}, no_thread);
  EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
  ExpectOutputsLikeTheReference(sendlist, "A", sendlist.big);
}

TEST_F(FaultsTest, OutputsAreSyncedBeforeTheyTakeTheirNamesAndTheirFolderAfter) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  test_support::TempDir traces;
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    MoveTo(tool.name);
    WriteFile(Path("S" + tool.extension), tool.example);
    std::string trace = traces / tool.name;
    Ran ran = test_support::RunProgram(
        {kStrace, "-f", "-qq", "-o", trace, "-e", "trace=fdatasync,fsync,linkat,renameat,renameat2", tool.program,
         "S" + tool.extension},
        [&] {
          RunOptions o;
          o.cwd = here_;
          return o;
        }());
    ASSERT_EQ(ran.status, 0);
    std::vector<std::string> calls = Calls(trace);
    std::size_t outputs = tool.Outputs("S").size();
    // Each output's data, then the names, then the folder.
    std::size_t i = 0;
    for (; i < calls.size() && calls[i].starts_with("fdatasync("); ++i) {
    }
    EXPECT_EQ(i, outputs) << testing::PrintToString(calls);
    std::size_t named = 0;
    for (; i < calls.size() && (calls[i].starts_with("linkat(") || calls[i].starts_with("rename")); ++i) {
      for (const std::string& output : tool.Outputs("S")) {  // as the name made, the call's last
        named += calls[i].find("\"" + output + "\")") != std::string::npos ||
                 calls[i].find("\"" + output + "\", AT_") != std::string::npos;
      }
    }
    EXPECT_EQ(named, outputs) << testing::PrintToString(calls);
    ASSERT_EQ(i + 1, calls.size()) << testing::PrintToString(calls);
    EXPECT_TRUE(calls[i].starts_with("fsync(")) << calls[i];
  }
}

// The second of fetchlist's outputs fails to take its name: both names keep what stood there, the earlier
// outputs or nothing.
TEST_F(FaultsTest, WhenTheSecondOutputCannotTakeItsNameBothEarlierOnesStay) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const Tool fetchlist = Tools()[1];
  const struct {
    const char* name;
    bool earlier;      // earlier outputs stand at both names
    const char* call;  // the calls that give the outputs their names
  } cases[] = {
      {"replacing earlier outputs", true, "rename,renameat,renameat2"},
      {"where nothing stood", false, "linkat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!PrepareFetchListInput(fetchlist, c.name, c.earlier)) continue;
    const Names before = c.earlier ? Names{"A.UP", "ADOWN.APP", "A_UP.TXT"} : Names{"A.UP"};
    Ran ran = RunInjected(fetchlist, "A.UP", c.call, "error=EIO:when=2");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.err), Shown({kErrorLine, "Input/output error\n", "fetchlist: stopped at A.UP\n"}));
    EXPECT_EQ(Entries(here_), before);
    if (c.earlier) {
      EXPECT_EQ(ReadFile(Path("A_UP.TXT")), "earlier text");
      EXPECT_EQ(ReadFile(Path("ADOWN.APP")), "earlier list");
    }
  }
}

// What stands at the download list's name, which is kept while the outputs take their names, comes back as
// it was when the text file then cannot take its own: the same entry, of the same kind, mode and owner, a
// link itself and not its target, a FIFO never opened.
TEST_F(FaultsTest, APutBackRestoresWhateverStoodAtTheName) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const Tool fetchlist = Tools()[1];
  const struct {
    const char* name;
    Entry kind;
  } kinds[] = {{"FIFO", Entry::kFifo},
               {"symbolic link to the input", Entry::kSymbolicLinkToInput},
               {"dangling link", Entry::kDanglingLink},
               {"hard link to the input", Entry::kHardLinkToInput},
               {"another user's private file", Entry::kOthersPrivateFile}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (kind.kind == Entry::kOthersPrivateFile && geteuid() != 0) continue;
    MoveTo(kind.name);
    WriteFile(Path("A.UP"), fetchlist.example);
    WriteFile(Path("A_UP.TXT"), "earlier text");
    const std::string list = Path("ADOWN.APP");
    MakeEntry(kind.kind, "ADOWN.APP", "A.UP");
    struct stat before;
    ASSERT_EQ(lstat(list.c_str(), &before), 0);
    const Names entries = Entries(here_);
    Ran ran = RunInjected(fetchlist, "A.UP", "renameat", "error=EIO:when=2");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Entries(here_), entries);
    struct stat after;
    ASSERT_EQ(lstat(list.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_TRUE(SameBytes(ReadFile(Path("A.UP")), fetchlist.example));
    EXPECT_EQ(ReadFile(Path("A_UP.TXT")), "earlier text");
    EXPECT_FALSE(Exists(Path("nowhere")));
  }
}

// A signal that comes once the first output has its name waits until the second has its own: the program
// then ends by it, the outputs new and whole, before it tells the name completed.
TEST_F(FaultsTest, ASignalWhileTheOutputsTakeTheirNamesWaitsUntilAllHave) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const Tool fetchlist = Tools()[1];
  std::vector<std::string> reference = ReferenceOutputs(fetchlist, fetchlist.example);
  const struct {
    const char* name;
    bool earlier;        // earlier outputs stand at both names
    const char* placed;  // the call that gives the first output its name, when the signal comes
  } cases[] = {
      {"replacing earlier outputs", true, "renameat"},
      {"where nothing stood", false, "linkat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!PrepareFetchListInput(fetchlist, c.name, c.earlier)) continue;
    Ran ran = RunInjected(fetchlist, "A.UP", c.placed, "signal=SIGTERM:when=1");
    EXPECT_EQ(ran.signal, SIGTERM);
    EXPECT_EQ(ran.out.find("Completed"), std::string::npos) << Escaped(ran.out);
    EXPECT_EQ(Entries(here_), (Names{"A.UP", "ADOWN.APP", "A_UP.TXT"}));
    EXPECT_TRUE(SameBytes(ReadFile(Path("A_UP.TXT")), reference[0]));
    EXPECT_TRUE(SameBytes(ReadFile(Path("ADOWN.APP")), reference[1]));
  }
}

TEST_F(FaultsTest, AnErrorLineIsOneWrite) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const Tool sendlist = Tools()[2];
  test_support::TempDir traces;
  std::string trace = traces / "trace";
  RunOptions options;
  options.cwd = here_;
  Ran ran = test_support::RunProgram(
      {kStrace, "-f", "-qq", "-o", trace, "-e", "trace=write,writev,pwrite64", sendlist.program, "MISSING.PAD"},
      options);
  EXPECT_EQ(ran.status, 1);
  std::string line = test_support::Dos(kErrorLine + "No such file or directory\nsendlist: stopped at MISSING.PAD\n");
  EXPECT_EQ(ran.err, line);
  std::vector<std::string> to_error;
  for (const std::string& call : Calls(trace)) {
    if (call.starts_with("write(2,") || call.starts_with("writev(2,") || call.starts_with("pwrite64(2,"))
      to_error.push_back(call);
  }
  ASSERT_EQ(to_error.size(), 1u) << testing::PrintToString(to_error);
  EXPECT_TRUE(to_error[0].ends_with("= " + std::to_string(line.size()))) << to_error[0];
}

TEST_F(SignalsTest, TimeoutsLeaveNothingBehind) {
  const Tool sendlist = Tools()[2];
  // An input in the folder above: the output of "../BIG.PAD", by its empty prefix, is UP.APP in each run's
  // own folder.
  WriteFile(Path("BIG.PAD"),
            "*U\r\n#01\r\np\r\nF.LZH\r\nc\r\n" + Repeated("A line of the text block.\r\n", 50'000'000) + ".\r\n");
  std::string whole;
  {
    MoveTo("whole");
    ASSERT_EQ(Run(sendlist, {"../BIG.PAD"}).status, 0);
    whole = ReadFile(Path("UP.APP"));
  }
  const std::string top = dir_.path();
  for (const char* signal : {"TERM", "INT"}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(signal) + " after " + std::to_string(1 + round * 4) + " ms");
      here_ = top;
      MoveTo(std::string(signal) + std::to_string(round));
      RunOptions options;
      options.cwd = here_;
      test_support::RunProgram(
          {"/usr/bin/timeout", "-s", signal, std::to_string(0.001 + 0.004 * round), sendlist.program, "../BIG.PAD"},
          options);
      Names left = Entries(here_);
      EXPECT_TRUE(left.empty() || left == Names{"UP.APP"}) << testing::PrintToString(left);
      if (left == Names{"UP.APP"}) {
        EXPECT_TRUE(SameBytes(ReadFile(Path("UP.APP")), whole));
        std::filesystem::remove(Path("UP.APP"));
      }
    }
  }
}

// Faults injected into the calls that give one input's outputs their names, for every tool, with earlier
// outputs at every name and without.
class CommitTest : public FaultsTest {
 protected:
  struct Case {
    const Tool* tool;
    bool earlier;  // earlier outputs stand at every name
  };

  std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Tool& tool : tools_) {
      for (bool earlier : {true, false}) cases.push_back({&tool, earlier});
    }
    return cases;
  }

  // Makes a fresh folder for a trial of `c`: the sample input A and, with earlier outputs, "earlier " and
  // the name at each output's name.
  void Prepare(const Case& c, const std::string& trial) {
    MoveTo(c.tool->name + (c.earlier ? "-earlier-" : "-none-") + trial);
    WriteFile(Path(Input(c)), c.tool->example);
    if (c.earlier) {
      for (const std::string& output : c.tool->Outputs("A")) WriteFile(Path(output), "earlier " + output);
    }
  }

  static std::string Input(const Case& c) { return "A" + c.tool->extension; }

  // The calls among `calls` (strace's names, comma-separated) that the program's main thread makes in a run
  // of `c` without faults, in order, as strace shows them: what its "when=" counts.
  std::vector<std::string> TraceCalls(const Case& c, const std::string& calls) {
    Prepare(c, "trace");
    test_support::TempDir traces;
    std::string trace = traces / "trace";
    RunOptions options;
    options.cwd = here_;
    Ran ran =
        test_support::RunProgram({kStrace, "-o", trace, "-e", "trace=" + calls, c.tool->program, Input(c)}, options);
    EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
    std::vector<std::string> lines = Lines(ReadFile(trace));
    std::erase_if(lines, [](const std::string& line) { return line.find('(') == std::string::npos; });
    return lines;
  }

  static std::string CallOf(const std::string& line) { return line.substr(0, line.find('(')); }

  // How often each call stands in the trace.
  static std::map<std::string, int> Counts(const std::vector<std::string>& trace) {
    std::map<std::string, int> counts;
    for (const std::string& line : trace) ++counts[CallOf(line)];
    return counts;
  }

  // How many of the tools' temporaries stand in the folder when the program comes to the `when`th `call` of
  // the trace, as the calls before it made and removed them (those that succeeded).
  static std::size_t TemporariesAt(const std::vector<std::string>& trace, const std::string& call, int when) {
    std::set<std::string> standing;
    for (const std::string& line : trace) {
      std::string name = CallOf(line);
      if (name == call && --when == 0) break;
      if (line.find(") = -1") != std::string::npos) continue;
      std::vector<std::string> temporaries;  // the quoted names of temporaries, in order
      for (std::size_t at = line.find("\".bt"); at != std::string::npos; at = line.find("\".bt", at + 1)) {
        std::string quoted = line.substr(at + 1, line.find('"', at + 1) - at - 1);
        if (IsTemporary(quoted)) temporaries.push_back(quoted);
      }
      if (temporaries.empty()) continue;
      if (name.starts_with("link") || (name.starts_with("open") && line.find("O_CREAT") != std::string::npos)) {
        standing.insert(temporaries.back());
      } else if (name.starts_with("rename") || name.starts_with("unlink")) {
        standing.erase(temporaries.front());
      }
    }
    return standing.size();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t end = std::min(text.find('\n', from), text.size());
      lines.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    return lines;
  }

  // Whether `name` is one of the tools' own temporary names: ".bt" and six lower-case letters or digits.
  static bool IsTemporary(const std::string& name) {
    return name.size() == 9 && name.starts_with(".bt") &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return std::islower(c) || std::isdigit(c); });
  }

  // What may stand beside the output names.
  enum class Left {
    kNothing,
    kWhole,       // the tools' temporaries, each holding a whole earlier or new output
    kUnfinished,  // the same, or an output still being written: the first bytes of a new one
  };

  // Every name that held a file holds its whole earlier bytes or the whole new ones, and a new text file
  // stands only beside a new download list; every other entry is one of the tools' temporaries, as `left`
  // allows them. The names of the temporaries left.
  Names ExpectEveryNameWhole(const Case& c, Left left) {
    const Names outputs = c.tool->Outputs("A");
    const std::vector<std::string>& fresh = fresh_.at(c.tool->name);
    std::vector<std::string> wholes = fresh;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      std::string at = Path(outputs[i]);
      std::string earlier = "earlier " + outputs[i];
      if (c.earlier) wholes.push_back(earlier);
      if (!Exists(at)) {
        EXPECT_FALSE(c.earlier) << outputs[i] << " held a file and holds none";
        continue;
      }
      std::string bytes = ReadFile(at);
      EXPECT_TRUE(bytes == fresh[i] || (c.earlier && bytes == earlier))
          << outputs[i] << ": " << Escaped(bytes.substr(0, 40));
    }
    if (c.tool->name == "fetchlist" && Exists(Path("A_UP.TXT")) && ReadFile(Path("A_UP.TXT")) == fresh[0]) {
      EXPECT_TRUE(Exists(Path("ADOWN.APP")) && ReadFile(Path("ADOWN.APP")) == fresh[1])
          << "a new text file beside an old or missing download list";
    }
    Names temporaries;
    for (const std::string& entry : Entries(here_)) {
      if (entry == Input(c) || std::find(outputs.begin(), outputs.end(), entry) != outputs.end()) continue;
      EXPECT_TRUE(IsTemporary(entry) && left != Left::kNothing) << "left: " << entry;
      std::string bytes = ReadFile(Path(entry));
      bool unfinished =
          left == Left::kUnfinished &&
          std::any_of(fresh.begin(), fresh.end(), [&](const std::string& whole) { return whole.starts_with(bytes); });
      EXPECT_TRUE(unfinished || std::find(wholes.begin(), wholes.end(), bytes) != wholes.end())
          << entry << " holds no whole output";
      temporaries.push_back(entry);
    }
    return temporaries;
  }

  void KillAtEveryCall();

  const std::vector<Tool> tools_ = Tools();
  // The outputs of each tool's sample input.
  std::map<std::string, std::vector<std::string>> fresh_ = [this] {
    std::map<std::string, std::vector<std::string>> fresh;
    for (const Tool& tool : tools_) fresh[tool.name] = ReferenceOutputs(tool, tool.example);
    return fresh;
  }();
};

// A failure of any step of the commit or its clean-up ends the run with the error line and status 1, every
// name whole: each unlink, and each sync of the folder, whose "not supported" alone is passed over.
TEST_F(CommitTest, EveryFailedStepIsAFailureAndLeavesEveryNameWhole) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const struct {
    const char* calls;  // one or more of strace's names, each failed in turn at each of its calls
    const char* error;
    const char* text;
  } faults[] = {
      {"unlink,unlinkat", "EIO", "Input/output error"},
      {"fsync", "EIO", "Input/output error"},
      {"fsync", "EROFS", "Read-only file system"},
  };
  int injected = 0;
  for (const Case& c : Cases()) {
    for (const auto& fault : faults) {
      for (const auto& [call, count] : Counts(TraceCalls(c, fault.calls))) {
        for (int when = 1; when <= count; ++when) {
          SCOPED_TRACE(c.tool->name + (c.earlier ? " over earlier outputs, " : ", ") + call + " #" +
                       std::to_string(when) + " " + fault.error);
          Prepare(c, call + std::to_string(when) + fault.error);
          Ran ran = RunInjected(*c.tool, Input(c), call,
                                std::string("error=") + fault.error + ":when=" + std::to_string(when));
          EXPECT_EQ(ran.status, 1);
          EXPECT_EQ(Escaped(ran.err),
                    Shown({kErrorLine, fault.text, "\n", c.tool->name, ": stopped at ", Input(c), "\n"}));
          EXPECT_EQ(ran.out.find("Completed"), std::string::npos);
          ExpectEveryNameWhole(c, Left::kWhole);
          ++injected;
        }
      }
    }
  }
  EXPECT_GT(injected, 6) << "every tool syncs its folder, and fetchlist unlinks the earlier file it kept";
}

// SIGKILL at each call of the commit: every name that held a file holds its whole earlier or new bytes, and
// what is left beside the names is one of the tools' temporaries, only where a kill can leave one: between
// a temporary name and the rename that gives it the real one, or while an earlier file is kept for a
// put-back (and on file systems that make no file without a name, during the whole conversion). One more
// run removes them.
void CommitTest::KillAtEveryCall() {
  const std::string calls = "link,linkat,rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync,close";
  MoveTo("probe");
  const bool named_temporaries = !MakesUnnamedFiles(here_);
  for (const Case& c : Cases()) {
    const std::vector<std::string> trace = TraceCalls(c, calls + ",open,openat");
    std::map<std::string, int> counts = Counts(trace);
    for (const char* opening : {"open", "openat"}) counts.erase(opening);
    for (const auto& [call, count] : counts) {
      for (int when = 1; when <= count; ++when) {
        SCOPED_TRACE(c.tool->name + (c.earlier ? " over earlier outputs, " : ", ") + call + " #" +
                     std::to_string(when));
        Prepare(c, call + std::to_string(when));
        Ran ran = RunInjected(*c.tool, Input(c), call, "signal=SIGKILL:when=" + std::to_string(when));
        EXPECT_EQ(ran.signal, SIGKILL);
        Names left = ExpectEveryNameWhole(c, named_temporaries ? Left::kUnfinished : Left::kWhole);
        EXPECT_EQ(left.size(), TemporariesAt(trace, call, when)) << "the temporaries that stood when it was killed";
        if (left.empty()) continue;
        EXPECT_EQ(Run(*c.tool, {Input(c)}).status, 0);
        ExpectEveryNameWhole(c, Left::kNothing);
        for (const std::string& output : c.tool->Outputs("A")) EXPECT_TRUE(Exists(Path(output))) << output;
      }
    }
  }
}

TEST_F(CommitTest, AKillAtAnyCallLeavesEveryNameWhole) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  KillAtEveryCall();
}

// The same on FAT under FUSE, which has neither files without a name, nor hard links, nor RENAME_NOREPLACE:
// every output is a named temporary until it takes its name, boardlog's by a rename once nothing is seen
// there.
class FatCommitTest : public CommitTest {
 protected:
  void SetUp() override {
    for (const char* program : {kFuseFat, kMakeFat, kUnmount}) {
      if (!Exists(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
    std::string image = dir_ / "fat.img";
    WriteFile(image, "");
    std::filesystem::resize_file(image, 32 << 20);
    ASSERT_EQ(test_support::RunProgram({kMakeFat, image}).status, 0);
    mount_ = fat_dir_.path();
    if (test_support::RunProgram({kFuseFat, "-o", "rw+", image, mount_}).status != 0) {
      mount_.clear();
      GTEST_SKIP() << "FAT cannot be mounted under FUSE here";
    }
    top_ = mount_ + "/trials";  // the root folder of FAT16 holds few names
    MakeFolder(top_);
  }
  void TearDown() override {
    if (!mount_.empty()) {
      EXPECT_EQ(test_support::RunProgram({kUnmount, "-u", mount_}).status, 0);
    }
  }

  static constexpr const char* kFuseFat = "/usr/bin/fusefat";
  static constexpr const char* kMakeFat = "/usr/sbin/mkfs.vfat";
  static constexpr const char* kUnmount = "/usr/bin/fusermount";
  test_support::TempDir fat_dir_;
  std::string mount_;
};

TEST_F(FatCommitTest, AKillAtAnyCallLeavesEveryNameWhole) { KillAtEveryCall(); }

// A run removes, in the folder it writes to, the temporaries that killed runs left there and nothing else:
// not those of a run that goes on beside it, nor one that another process holds, nor a name that only
// resembles theirs, nor anything but a regular file.
TEST_F(CommitTest, ARunRemovesOnlyTheTemporariesThatNoProcessHolds) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot run here";
  const Case c{&tools_[1], /*earlier=*/true};
  Prepare(c, "sweep");
  WriteFile(Path("B.PAD"), tools_[2].example);
  const Names others = {"x.btabc123", ".btABC123", ".btabc12", ".btabc1234", ".bt-abc12", ".btabc123~"};
  for (const std::string& name : others) WriteFile(Path(name), "the user's");
  ASSERT_EQ(mkfifo(Path(".btfifo01").c_str(), 0666), 0);
  ASSERT_EQ(symlink("B.PAD", Path(".btlink01").c_str()), 0);
  MakeFolder(Path(".btdir001"));
  WriteFile(Path(".btheld01"), "held");
  int held = open(Path(".btheld01").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_SH), 0);

  // fetchlist stopped once its first output has its name: the earlier download list kept and the text file
  // under temporary names.
  RunOptions options;
  options.cwd = here_;
  Names before = Entries(here_);
  test_support::Started stopped({kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=renameat:signal=SIGSTOP:when=1",
                                 c.tool->program, Input(c)},
                                options);
  // Stopped, or about to stop on its way out of that call, once the download list is new: the program's
  // pid (strace's child) then, its temporaries those that came.
  const std::string fresh_list = fresh_.at(c.tool->name)[1];
  std::string pid;
  for (int i = 0; i < 1000 && (pid.empty() || ReadFile(Path("ADOWN.APP")) != fresh_list); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string children =
        ReadFile("/proc/" + std::to_string(stopped.pid()) + "/task/" + std::to_string(stopped.pid()) + "/children");
    pid = children.substr(0, children.find(' '));
  }
  ASSERT_FALSE(pid.empty()) << "fetchlist did not start";
  EXPECT_EQ(ReadFile(Path("ADOWN.APP")), fresh_list) << "fetchlist did not come to its first rename";
  Names running;
  for (const std::string& entry : Entries(here_)) {
    if (std::find(before.begin(), before.end(), entry) == before.end()) running.push_back(entry);
  }
  EXPECT_EQ(running.size(), 2u) << testing::PrintToString(running);
  WriteFile(Path(".btleft01"), "left behind");

  Ran ran = Run(tools_[2], {"B.PAD"});
  EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
  EXPECT_FALSE(Exists(Path(".btleft01")));
  Names kept = others;
  kept.insert(kept.end(), {".btfifo01", ".btlink01", ".btdir001", ".btheld01"});
  kept.insert(kept.end(), running.begin(), running.end());
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Path(name)))) << name;

  // Sent until it has ended, as the stop may come after the first.
  std::atomic<bool> ended = false;
  std::thread go_on([&] {
    while (!ended) {
      kill(std::stoi(pid), SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ran = stopped.Wait();
  ended = true;
  go_on.join();
  EXPECT_EQ(ran.status, 0) << Escaped(ran.err);
  for (const std::string& name : running) EXPECT_FALSE(Exists(Path(name))) << name;
  ExpectOutputsLikeTheReference(*c.tool, "A");
  close(held);
}

}  // namespace
