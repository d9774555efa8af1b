// The outputs' way into place: files made without a name or under a temporary one, outputs that take their
// names together or not at all, the replaced file's mode, and the clean-up that a signal runs.
#include "frame/platform.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace frame::platform {
namespace {

using test_support::Entries;
using test_support::MakeFolder;
using test_support::ReadFile;
using test_support::WriteFile;
using Names = std::vector<std::string>;

// Each case runs with files made without a name (where the file system can) and with named temporaries.
class OutputsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseNamedTemporaries(GetParam()); }
  void TearDown() override { UseNamedTemporaries(false); }

  // Creates the output that will take `name`, writes `bytes` and finishes it.
  void Make(NewOutput& output, const std::string& name, bool replace, std::string_view bytes) {
    ASSERT_TRUE(CreateOutput(name, replace, output).ok());
    ASSERT_TRUE(WriteAll(output.fd, bytes.data(), bytes.size()).ok());
    ASSERT_TRUE(FinishOutput(output).ok());
  }

  test_support::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Ways, OutputsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(OutputsTest, AnOutputStandsUnderNoNameOfItsOwnUntilItIsPutInPlace) {
  NewOutput output;
  ASSERT_TRUE(CreateOutput(dir_ / "A.OUT", /*replace=*/true, output).ok());
  Names entries = Entries(dir_.path());
  if (GetParam()) {
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].starts_with(".bt")) << entries[0];
  } else if (!entries.empty()) {
    EndOutput(output);
    GTEST_SKIP() << "this file system makes no file without a name";
  }
  ASSERT_TRUE(WriteAll(output.fd, "bytes", 5).ok());
  ASSERT_TRUE(FinishOutput(output).ok());
  NewOutput* outputs[] = {&output};
  EXPECT_TRUE(PutInPlace(outputs).ok());
  EndOutput(output);
  EXPECT_EQ(Entries(dir_.path()), Names{"A.OUT"});
  EXPECT_EQ(ReadFile(dir_ / "A.OUT"), "bytes");
}

// The second output cannot take its name: the first is put back as it was, and nothing is left behind. What
// blocks the second's name, and the first's earlier file, may come while the outputs are written.
TEST_P(OutputsTest, OutputsTakeTheirNamesTogetherOrNotAtAll) {
  enum class Earlier { kNone, kBefore, kMeanwhile };  // the first's earlier file: when it came
  const struct {
    const char* name;
    bool replace;
    Earlier first;
    int expected;              // the reason the second fails
    bool seen_absent = false;  // the second created as where no entry was just seen
  } cases[] = {
      {"replacing an earlier file, the second's name a folder", true, Earlier::kBefore, EISDIR},
      {"replacing nothing, the second's name a folder", true, Earlier::kNone, EISDIR},
      {"replacing a file come meanwhile, the second's name a folder", true, Earlier::kMeanwhile, EISDIR},
      {"without replacing, the second's name taken", false, Earlier::kNone, EEXIST},
      {"without replacing, the second's name taken after it was seen free", false, Earlier::kNone, EEXIST, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir_ / std::to_string(round++);
    MakeFolder(folder);
    if (c.first == Earlier::kBefore) WriteFile(folder + "/A.ONE", "earlier one");
    if (c.expected == EEXIST) WriteFile(folder + "/A.TWO", "earlier two");
    NewOutput one, two;
    two.seen_absent = c.seen_absent;
    Make(one, folder + "/A.ONE", c.replace, "new one");
    Make(two, folder + "/A.TWO", c.replace, "new two");
    if (c.first == Earlier::kMeanwhile) WriteFile(folder + "/A.ONE", "earlier one");
    if (c.expected == EISDIR) {
      MakeFolder(folder + "/A.TWO");
      WriteFile(folder + "/A.TWO/X", "in the folder");
    }
    Names before = {"A.TWO"};
    if (c.first != Earlier::kNone) before.insert(before.begin(), "A.ONE");
    NewOutput* outputs[] = {&one, &two};
    EXPECT_EQ(PutInPlace(outputs).code(), c.expected);
    EndOutput(one);
    EndOutput(two);
    EXPECT_EQ(Entries(folder), before);
    if (c.first != Earlier::kNone) {
      EXPECT_EQ(ReadFile(folder + "/A.ONE"), "earlier one");
    }
    if (c.expected == EEXIST) {
      EXPECT_EQ(ReadFile(folder + "/A.TWO"), "earlier two");
    }
  }
}

TEST_P(OutputsTest, AReplacedFileKeepsItsPermissions) {
  for (mode_t mode : {0600, 0640, 0604, 0755, 0444}) {
    SCOPED_TRACE(mode);
    std::string name = dir_ / ("M" + std::to_string(mode));
    WriteFile(name, "earlier");
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    NewOutput output;
    Make(output, name, /*replace=*/true, "new");
    NewOutput* outputs[] = {&output};
    EXPECT_TRUE(PutInPlace(outputs).ok());
    EndOutput(output);
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(ReadFile(name), "new");
  }
}

// A named temporary is removed by the signal's clean-up through its folder's descriptor, so also after the
// folder has been renamed.
TEST(NamedTemporariesTest, TheCleanUpFindsThemInARenamedFolder) {
  test_support::TempDir dir;
  MakeFolder(dir / "before");
  UseNamedTemporaries(true);
  NewOutput output;
  ASSERT_TRUE(CreateOutput(dir / "before/A.OUT", /*replace=*/true, output).ok());
  UseNamedTemporaries(false);
  std::filesystem::rename(dir / "before", dir / "after");
  EXPECT_EQ(Entries(dir / "after").size(), 1u);
  RemoveTemporaries();
  EXPECT_EQ(Entries(dir / "after"), Names{});
  EndOutput(output);
}

}  // namespace
}  // namespace frame::platform
