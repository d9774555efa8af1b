/*
 * Runs ExpandWords against a real temporary folder of files, a subfolder and symbolic links,
 * filled afresh by SetUp for each test. Expand puts a program path in front of the words, and
 * every expected list starts with it. The cases separate words that are searched for from words
 * that stay, and pin the order of the result.
 */
#include "frame/name_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace frame {
namespace {

using test_support::WriteFile;

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A.LOG and a.log must be two files, so the folder needs a file system that tells case apart.
    for (const char* name : {"B.LOG", "A.LOG", "C.LOG", ".H.LOG", "a.log", "x\\y.LOG"}) WriteFile(dir_ / name, "");
    ASSERT_EQ(mkdir((dir_ / "D.LOG").c_str(), 0777), 0);
    ASSERT_EQ(symlink("A.LOG", (dir_ / "L.LOG").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir_ / "M.LOG").c_str()), 0);
  }

  std::vector<std::string> Expand(std::vector<std::string> words) {
    // The star shows that word 0 is never searched for.
    words.insert(words.begin(), "./prog*");
    return ExpandWords(words);
  }

  test_support::TempDir dir_;
};

TEST_F(NamesTest, APatternYieldsItsRegularFilesInByteOrder) {
  std::string d = dir_.path();
  EXPECT_EQ(Expand({d + "/*.LOG"}), (std::vector<std::string>{"./prog*", d + "/A.LOG", d + "/B.LOG", d + "/C.LOG",
                                                              d + "/L.LOG", d + "/x\\y.LOG"}))
      << "no hidden file, no directory, no dangling link; the program's path as it stands";
  EXPECT_EQ(Expand({d + "/?.L[O]G", d + "/a.*"}), (std::vector<std::string>{"./prog*", d + "/A.LOG", d + "/B.LOG",
                                                                            d + "/C.LOG", d + "/L.LOG", d + "/a.log"}));
}

TEST_F(NamesTest, WordsThatFindNoFileStayAsTheyAre) {
  std::string d = dir_.path();
  std::string long_word(5000, 'n');
  EXPECT_EQ(Expand({d + "/A.LOG", d + "/D.LOG", d + "/none*.LOG", d + "/M.LOG", "{A,B}.LOG", "~", long_word,
                    d + "/x\\y.LOG"}),
            (std::vector<std::string>{"./prog*", d + "/A.LOG", d + "/D.LOG", d + "/none*.LOG", d + "/M.LOG",
                                      "{A,B}.LOG", "~", long_word, d + "/x\\y.LOG"}));
}

TEST_F(NamesTest, ABackslashIsAnOrdinaryByte) {
  std::string d = dir_.path();
  // Were the backslash an escape, x\* would mean a file named x*, find none and stay as it is.
  EXPECT_EQ(Expand({d + "/x\\*"}), (std::vector<std::string>{"./prog*", d + "/x\\y.LOG"}));
}

TEST_F(NamesTest, AWordThatNamesSomethingIsThatNameNotAPattern) {
  std::string d = dir_.path();
  // Read as a pattern, A[1].PAD would find A1.PAD instead of itself; with both files there, a
  // wrong reading shows.
  for (const char* name : {"A[1].PAD", "A1.PAD", "*.PAD", "B1.PAD"}) WriteFile(dir_ / name, "");
  // The shell's expansion of *.PAD, each name taken once and as it stands; a file named "*.PAD" is itself.
  EXPECT_EQ(Expand({d + "/A[1].PAD", d + "/A1.PAD", d + "/*.PAD"}),
            (std::vector<std::string>{"./prog*", d + "/A[1].PAD", d + "/A1.PAD", d + "/*.PAD"}));
  // A pattern that names nothing is still a pattern.
  EXPECT_EQ(Expand({d + "/[AB]1.PAD", d + "/?[1].PAD"}),
            (std::vector<std::string>{"./prog*", d + "/A1.PAD", d + "/B1.PAD", d + "/A1.PAD", d + "/B1.PAD"}));
}

}  // namespace
}  // namespace frame
