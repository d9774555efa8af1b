#include "frame/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/messages.h"
#include "frame/output_names.h"
#include "frame/platform.h"
#include "frame/test_doubles.h"
#include "tests/test_support.h"

namespace frame {
namespace {

using test_support::Dos;
using test_support::Escaped;
using test_support::Exists;
using test_support::MakeFolder;
using test_support::ReadFile;
using test_support::WriteFile;

// Copies its input; writes "second" into its own output when the tool names one.
Outcome CopyLines(Conversion& conversion) {
  std::string_view line;
  while (conversion.input.Next(line)) conversion.output.Write(line);
  if (conversion.second_output.empty()) return Outcome::kDone;
  Status status;
  OutStream* second = conversion.opener.Open(conversion.second_output, status);
  if (second == nullptr) return Outcome::kSecondOutputNotOpened;
  second->Write("second\n");
  return Outcome::kDone;
}

OutputNames OneOutput(std::string_view input) { return {std::string(Prefix(input)) + ".OUT", {}}; }
OutputNames TwoOutputs(std::string_view input) {
  return {std::string(Prefix(input)) + ".ONE", std::string(Prefix(input)) + "/missing/X.TWO"};
}

const Text kUsage[] = {FRAME_TEXT("U1\n"), FRAME_TEXT("U2\n")};

const ToolParams kCopy = {
    .name = "copy",
    .title = FRAME_TEXT("T\n"),
    .version = FRAME_TEXT("V\n"),
    .notice = FRAME_TEXT("N\n"),
    .usage = kUsage,
    .summary = FRAME_TEXT("S\n"),
    .extension = ".IN",
    .naming = OneOutput,
    .skip_existing = false,
    .progress = FRAME_TEXT("[%s>%s]"),
    .convert = CopyLines,
};

constexpr std::string_view kBanner = "T\nV\nN\n\n";

// The console bytes of the texts given, in order, as a DOS stream writes them.
std::string Shown(std::initializer_list<std::string_view> texts) {
  std::string joined;
  for (std::string_view text : texts) joined += text;
  return Escaped(Dos(joined));
}

class DriverTest : public ::testing::Test {
 protected:
  // Runs `tool` with the names after the program's path; console text and status land in the fixture.
  int Run(const ToolParams& tool, std::vector<std::string> names) {
    names.insert(names.begin(), "prog");
    int status = frame::Run(tool, names, console_);
    out_.Flush();
    return status;
  }
  std::string Console() const { return Escaped(sink_.bytes()); }
  std::string Path(std::string_view name) const { return dir_ / name; }

  test_support::TempDir dir_;
  StringSink sink_;  // standard output and standard error together, to see their order
  OutStream out_{sink_};
  OutStream err_{sink_};
  frame::Console console_{out_, err_};
};

TEST_F(DriverTest, WithoutNamesPrintsBannerAndUsage) {
  EXPECT_EQ(Run(kCopy, {}), 1);
  EXPECT_EQ(Console(), Shown({kBanner, "U1\nU2\n"}));
}

TEST_F(DriverTest, ConvertsEveryNameWithTheExtensionInOrder) {
  WriteFile(Path("A.IN"), "a\r\n");
  WriteFile(Path("B.IN"), "b\r\n");
  WriteFile(Path("C.IM"), "c\r\n");
  std::string a = Path("A.IN"), b = Path("B.IN"), a_out = Path("A.OUT"), b_out = Path("B.OUT");
  EXPECT_EQ(Run(kCopy, {a, Path("C.IM"), b, a}), 0);
  EXPECT_EQ(Console(), Shown({kBanner, "[", a, ">", a_out, "] Completed.\n", "[", b, ">", b_out, "] Completed.\n", "[",
                              a, ">", a_out, "] Completed.\n", messages::kFarewell.shift_jis()}));
  EXPECT_EQ(ReadFile(a_out), "a\r\n");
  EXPECT_EQ(ReadFile(b_out), "b\r\n");
  EXPECT_FALSE(Exists(Path("C.OUT")));
}

TEST_F(DriverTest, NoAcceptedNameStillSaysFarewell) {
  EXPECT_EQ(Run(kCopy, {"x.IM", "IN", "y.IN.bak"}), 0);
  EXPECT_EQ(Console(), Shown({kBanner, messages::kFarewell.shift_jis()}));
}

TEST_F(DriverTest, AWordLikeAnOptionThatNamesNothingIsPassedOverWithALine) {
  // The line comes in the order of the names, after what standard output already holds.
  std::string a = Path("A.IN");
  WriteFile(a, "a\n");
  EXPECT_EQ(Run(kCopy, {a, "-h"}), 0);
  EXPECT_EQ(Console(), Shown({kBanner, "[", a, ">", Path("A.OUT"), "] Completed.\n",
                              "copy: -h: no such option or file (copy --help shows the options)\n",
                              messages::kFarewell.shift_jis()}));
  // With the extension it is a name like any other, and ends the run when it cannot be opened.
  sink_ = StringSink();
  EXPECT_EQ(Run(kCopy, {"--foo", "-y.IN"}), 1);
  EXPECT_EQ(Console(),
            Shown({kBanner, "copy: --foo: no such option or file (copy --help shows the options)\n",
                   messages::kErrorPrefix.shift_jis(), ": No such file or directory\n", "copy: stopped at -y.IN\n"}));
}

// Where names keep their case (POSIX), a file whose name ends in the extension in another case is passed
// over as before, but told; everything else without the extension stays silent.
TEST_F(DriverTest, AFileWithTheExtensionInAnotherCaseIsPassedOverWithALine) {
  if (platform::kNamesIgnoreCase) GTEST_SKIP() << "the extension test ignores case here";
  std::string lower = Path("a.in"), mixed = Path("b.In");
  WriteFile(lower, "a\n");
  WriteFile(mixed, "b\n");
  WriteFile(Path("notes.txt"), "");
  MakeFolder(Path("d.in"));
  EXPECT_EQ(Run(kCopy, {lower, Path("notes.txt"), Path("d.in"), Path("missing.in"), mixed}), 0);
  const std::string line = ": passed over (only names ending in .IN are converted)\n";
  EXPECT_EQ(Console(), Shown({kBanner, "copy: ", lower, line, "copy: ", mixed, line, messages::kFarewell.shift_jis()}));
  EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"a.in", "b.In", "d.in", "notes.txt"}));
}

TEST_F(DriverTest, ControlBytesOfNamesShowAsQuestionMarksOnATerminalOnly) {
  // Every byte below 0x20 and 0x7F; a Shift-JIS character (its second byte may be 0x40-0x7E or above) stays.
  EXPECT_EQ(ShownName(std::string_view("\0\x1F \x7E\x7F\x80\x9F\xFF\x83\x40\x81\x7E", 12), true),
            "?? ~?\x80\x9F\xFF\x83\x40\x81\x7E");
  EXPECT_EQ(ShownName(std::string_view("\0\x1B\x7F", 3), false), std::string_view("\0\x1B\x7F", 3));

  // The word of the option line, on each stream as that stream is a terminal or not. (Names in the progress
  // and skip lines go through the same call; a file name with such bytes is tried end to end.)
  const std::string line = ": no such option or file (copy --help shows the options)\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "redirected");
    sink_ = StringSink();
    console_.err_is_terminal = terminal;
    EXPECT_EQ(Run(kCopy, {"-\x1B[2J\a\r"}), 0);
    EXPECT_EQ(Console(),
              Shown({kBanner, "copy: ", terminal ? "-?[2J??" : "-\x1B[2J\a\r", line, messages::kFarewell.shift_jis()}));
  }
}

TEST_F(DriverTest, SkipsAnInputWhoseOutputExistsWithoutOpeningIt) {
  ToolParams tool = kCopy;
  tool.skip_existing = true;
  std::string a = Path("A.IN"), b = Path("B.IN");
  WriteFile(a, "new\n");
  WriteFile(Path("B.OUT"), "kept\n");
  // B.IN does not exist: the skip comes before the input is opened.
  EXPECT_EQ(Run(tool, {b, a, a}), 0);
  EXPECT_EQ(ReadFile(Path("B.OUT")), "kept\n");
  EXPECT_EQ(ReadFile(Path("A.OUT")), "new\r\n");
  EXPECT_EQ(Console(), Shown({kBanner, b, "...skip\n", "[", a, ">", Path("A.OUT"), "] Completed.\n", a, "...skip\n",
                              messages::kFarewell.shift_jis()}));
}

TEST_F(DriverTest, AnInputThatCannotBeOpenedEndsTheRun) {
  std::string a = Path("A.IN");
  WriteFile(a, "a\n");
  WriteFile(Path("C.IN"), "c\n");
  EXPECT_EQ(Run(kCopy, {a, Path("B.IN"), Path("C.IN")}), 1);
  EXPECT_EQ(ReadFile(Path("A.OUT")), "a\r\n");
  EXPECT_FALSE(Exists(Path("B.OUT")));
  EXPECT_FALSE(Exists(Path("C.OUT")));
  EXPECT_EQ(Console(), Shown({kBanner, "[", a, ">", Path("A.OUT"), "] Completed.\n", messages::kErrorPrefix.shift_jis(),
                              ": No such file or directory\n", "copy: stopped at ", Path("B.IN"), "\n"}));
}

TEST_F(DriverTest, AnInputThatIsADirectoryEndsTheRun) {
  MakeFolder(Path("D.IN"));
  EXPECT_EQ(Run(kCopy, {Path("D.IN")}), 1);
  EXPECT_EQ(Console(), Shown({kBanner, messages::kErrorPrefix.shift_jis(), ": Is a directory\n", "copy: stopped at ",
                              Path("D.IN"), "\n"}));
  EXPECT_FALSE(Exists(Path("D.OUT")));
}

TEST_F(DriverTest, AnOutputThatCannotBeCreatedEndsTheRun) {
  ToolParams tool = kCopy;
  tool.skip_existing = true;  // a folder is no converted output, so it is not skipped either
  WriteFile(Path("A.IN"), "a\n");
  MakeFolder(Path("A.OUT"));
  EXPECT_EQ(Run(tool, {Path("A.IN")}), 1);
  EXPECT_EQ(Console(),
            Shown({kBanner, messages::kOutputOpenFailed.shift_jis(), "copy: stopped at ", Path("A.IN"), "\n"}));
}

TEST_F(DriverTest, TheConvertersOwnOutputIsClosedByTheDriverOrEndsTheRun) {
  ToolParams tool = kCopy;
  tool.naming = TwoOutputs;
  tool.progress = FRAME_TEXT("[%s>%s,%s]");
  WriteFile(Path("A.IN"), "a\n");
  MakeFolder(Path("A"));
  MakeFolder(Path("A/missing"));
  EXPECT_EQ(Run(tool, {Path("A.IN")}), 0);
  EXPECT_EQ(ReadFile(Path("A/missing/X.TWO")), "second\r\n");

  sink_ = StringSink();
  WriteFile(Path("B.IN"), "b\n");
  WriteFile(Path("B.ONE"), "earlier");
  EXPECT_EQ(Run(tool, {Path("B.IN")}), 1);
  EXPECT_EQ(ReadFile(Path("B.ONE")), "earlier") << "a failed conversion puts none of its outputs in place";
  EXPECT_EQ(test_support::Entries(dir_.path()), (std::vector<std::string>{"A", "A.IN", "A.ONE", "B.IN", "B.ONE"}))
      << "no temporary is left";
  EXPECT_EQ(Console(), Shown({kBanner, "[", Path("B.IN"), ">", Path("B.ONE"), ",", Path("B") + "/missing/X.TWO", "]",
                              messages::kOutputOpenFailed.shift_jis(), "copy: stopped at ", Path("B.IN"), "\n"}));
}

}  // namespace
}  // namespace frame
