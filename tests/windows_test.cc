// What only the Windows build does: the DOS start-up's command line and the find-first search, end to end
// on the programs, and the failures that Windows has its own way of causing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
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

TEST_F(WindowsBoardLogTest, ASlashIsNoSeparatorForTheSearch) {
  MakeFolder(dir_ / "logs");
  WriteFile(dir_ / "logs/NET.LOG", ReadFile(kExamples + "/NET.LOG"));
  // The quoted pattern reaches the search whole, which gives the bare name: no NET.LOG stands here.
  test_support::Ran ran = Run({"logs/N*.LOG"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Escaped(ran.err), Shown({frame::messages::kErrorPrefix.shift_jis(), ": No such file or directory\n"}));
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

}  // namespace
