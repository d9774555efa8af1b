/*
 * Checks the naming rules on literal names, without touching a file. Expectations that depend on
 * the platform are chosen at compile time, by _WIN32 for separators and by kNamesIgnoreCase for
 * case.
 */
#include "frame/output_names.h"

#include <gtest/gtest.h>

#include "frame/platform.h"

namespace frame {
namespace {

// A leading dot counts as the first one, so ".UP" has an empty prefix.
TEST(NamingTest, PrefixStopsAtTheFirstDotOfTheFileName) {
  struct Case {
    std::string_view name, prefix;
  } cases[] = {
    {"NET.UP", "NET"},
    {"A.B.PAD", "A"},
    {"../in/NET.UP", "../in/NET"},
    {"/tmp/tmp.x1/A.PAD", "/tmp/tmp.x1/A"},
    {"dir.v2/X.PAD", "dir.v2/X"},
#if defined(_WIN32)
    {"C:\\A.B\\X.PAD", "C:\\A.B\\X"},
    {"c:NET.UP", "c:NET"},
    {"..\\in\\NET.UP", "..\\in\\NET"},
#else
    {"C:\\A.B\\X.PAD", "C:\\A"},  // a backslash is no separator here
    {"c:NET.UP", "c:NET"},
#endif
    {".UP", ""},
    {"dir/.UP", "dir/"},
    {"NODOT", "NODOT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Prefix(c.name), c.prefix) << c.name;
}

TEST(NamingTest, ReplaceLastByte) {
  EXPECT_EQ(ReplaceLastByte("NET.LOG", '$'), "NET.LO$");
  EXPECT_EQ(ReplaceLastByte("logs.d/A.LOG", '$'), "logs.d/A.LO$");
  EXPECT_EQ(ReplaceLastByte("", '$'), "");
}

TEST(NamingTest, ExtensionIsComparedByteForByteOrWithoutCaseWhereNamesIgnoreIt) {
  // Doubles as the expected result for names that match only when case is folded.
  constexpr bool kCase = platform::kNamesIgnoreCase;
  EXPECT_TRUE(HasExtension("A.LOG", ".LOG"));
  EXPECT_TRUE(HasExtension(".LOG", ".LOG"));
  EXPECT_EQ(HasExtension("A.log", ".LOG"), kCase);
  EXPECT_EQ(HasExtension("\x83\x41.pAd", ".PAD"), kCase);
  // The last four bytes are "LOg ", so the trailing space defeats the match even with case folded.
  EXPECT_FALSE(HasExtension("A.LOg ", ".LOG"));
  // Three bytes against four: the length check answers before any byte is compared.
  EXPECT_FALSE(HasExtension("LOG", ".LOG"));
  EXPECT_FALSE(HasExtension("A.LOG ", ".LOG"));
  EXPECT_FALSE(HasExtension("A,LOG", ".LOG"));
  // Without case on every platform; only ASCII letters fold, so 0x0E (a dot less 0x20) is no dot.
  EXPECT_TRUE(HasExtensionInAnyCase("\x83\x41.pAd", ".PAD"));
  EXPECT_FALSE(HasExtensionInAnyCase("A\x0EPAD", ".PAD"));
  EXPECT_FALSE(HasExtensionInAnyCase("LOG", ".LOG"));
}

}  // namespace
}  // namespace frame
