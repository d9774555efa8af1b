// The console in the user's locale, end to end: the tools' own texts in UTF-8 where the locale's codeset is
// UTF-8 and in Shift-JIS under every other, names and system texts as their bytes, the files unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/messages.h"
#include "frame/text.h"
#include "sendlist/tool.h"
#include "tests/programs.h"
#include "tests/test_support.h"

namespace {

using frame::Charset;
using programs::kExamples;
using test_support::Escaped;
using test_support::Ran;
using test_support::ReadFile;
using test_support::RunOptions;
using test_support::WriteFile;

namespace m = frame::messages;

// The console bytes of `texts`, line feeds as CR LF, escaped.
std::string Shown(std::initializer_list<std::string> texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text;
  return Escaped(test_support::Dos(joined));
}

struct Locale {
  const char* name;
  std::string lc_all;                    // empty: unset
  std::vector<std::string> environment;  // LANG, LC_CTYPE
  Charset charset;
};

const Locale kLocales[] = {
    {"LC_ALL=C.UTF-8", "C.UTF-8", {}, Charset::kUtf8},
    {"LC_ALL=C", "C", {}, Charset::kShiftJis},
    {"LANG=C.UTF-8 alone", "", {"LANG=C.UTF-8"}, Charset::kUtf8},
    {"LC_CTYPE=C over LANG=C.UTF-8", "", {"LANG=C.UTF-8", "LC_CTYPE=C"}, Charset::kShiftJis},
    {"LC_ALL=POSIX", "POSIX", {}, Charset::kShiftJis},
    {"a locale that does not exist", "xx_NOWHERE.UTF-8", {}, Charset::kShiftJis},
    {"nothing set", "", {}, Charset::kShiftJis},
};

class ConsoleTest : public ::testing::Test {
 protected:
  Ran Run(const std::string& program, const Locale& locale, std::vector<std::string> names) {
    names.insert(names.begin(), program);
    RunOptions options;
    options.cwd = dir_.path();
    options.locale = locale.lc_all;
    options.environment = locale.environment;
    return test_support::RunProgram(names, options);
  }

  std::string Say(const frame::Text& text, Charset charset) { return std::string(text.In(charset)); }

  test_support::TempDir dir_;
};

TEST_F(ConsoleTest, EveryKindOfConsoleTextFollowsTheLocale) {
  const std::string example = ReadFile(kExamples + "/NET.LOG");
  std::string reference;
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    Charset c = locale.charset;
    const frame::ToolParams& tool = boardlog::kTool;
    std::string banner = programs::Banner(tool, c);

    Ran ran = Run(BOARDLOG_PATH, locale, {});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({banner, programs::Usage(tool, c)}));

    // Progress with its dots, a skip, then an error line; the output file is the same in every locale.
    std::remove((dir_ / "NET.LO$").c_str());
    WriteFile(dir_ / "NET.LOG", example);
    WriteFile(dir_ / "S.LO$", "");
    ran = Run(BOARDLOG_PATH, locale, {"NET.LOG", "S.LOG", "M.LOG"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({banner, "\x1B[36mConverting  NET.LOG ===> NET.LO$\x1B[0m ", ".......",
                                       Say(m::kCompleted, c), "S.LOG...skip\n"}));
    EXPECT_EQ(Escaped(ran.err),
              Shown({Say(m::kErrorPrefix, c), ": No such file or directory\n", "boardlog: stopped at M.LOG\n"}));
    if (reference.empty()) reference = ReadFile(dir_ / "NET.LO$");
    EXPECT_TRUE(test_support::SameBytes(ReadFile(dir_ / "NET.LO$"), reference));

    // The output-open message, and the farewell.
    WriteFile(dir_ / "NET.PAD", ReadFile(kExamples + "/NET.PAD"));
    mkdir((dir_ / "NETUP.APP").c_str(), 0777);
    ran = Run(SENDLIST_PATH, locale, {"NET.PAD"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(sendlist::kTool, c), Say(m::kOutputOpenFailed, c)}));
    EXPECT_EQ(Escaped(ran.err), Shown({"sendlist: stopped at NET.PAD\n"}));
    ran = Run(SENDLIST_PATH, locale, {"NONE.TXT"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(sendlist::kTool, c), Say(m::kFarewell, c)}));
  }
}

TEST_F(ConsoleTest, TheUtf8FormsAreTheCharactersOfTheShiftJisOnes) {
  // One whole console in UTF-8, as the bytes a UTF-8 terminal gets, against the Shift-JIS one through iconv.
  Ran ran = Run(FETCHLIST_PATH, kLocales[0], {});
  Ran dos = Run(FETCHLIST_PATH, kLocales[1], {});
  EXPECT_EQ(Escaped(test_support::Sjis(ran.out)), Escaped(dos.out));
  EXPECT_NE(ran.out, dos.out);
}

TEST_F(ConsoleTest, NamesPassAsTheirBytes) {
  const std::string name = "ネット.PAD";  // UTF-8 bytes, as a UTF-8 system stores the name
  WriteFile(dir_ / name, ReadFile(kExamples + "/NET.PAD"));
  for (const Locale& locale : {kLocales[0], kLocales[1]}) {
    SCOPED_TRACE(locale.name);
    Ran ran = Run(SENDLIST_PATH, locale, {name});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Escaped(ran.out), Shown({programs::Banner(sendlist::kTool, locale.charset),
                                       "\x1B[36mConverting  " + name + " ===> ネットUP.APP\x1B[0m ",
                                       Say(m::kCompleted, locale.charset), Say(m::kFarewell, locale.charset)}));
  }
}

TEST_F(ConsoleTest, PatternsMatchBytesInAUtf8Locale) {
  for (const char* name : {"ネ.PAD", "A.PAD"}) WriteFile(dir_ / name, "");
  Ran ran = Run(SENDLIST_PATH, kLocales[0], {"?.PAD"});  // a quoted pattern: the tool's own search
  EXPECT_EQ(ran.status, 0);
  std::string progress = "\x1B[36mConverting  A.PAD ===> AUP.APP\x1B[0m ";
  EXPECT_NE(ran.out.find(progress), std::string::npos) << Escaped(ran.out);
  EXPECT_EQ(ran.out.find("Converting", ran.out.find(progress) + progress.size()), std::string::npos) << "A.PAD alone";
}

TEST_F(ConsoleTest, ControlBytesOfNamesReachATerminalAsQuestionMarks) {
  const std::string script = "/usr/bin/script";  // util-linux's, which runs a command on a pseudo-terminal
  if (access(script.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << script << " here";
  const std::string name = "A\x1B]0;PWNED\x07\x1B[2J\rX.PAD", word = "-\x1B[2J\x07";
  WriteFile(dir_ / name, ReadFile(kExamples + "/NET.PAD"));
  const std::string line = ": no such option or file (sendlist --help shows the options)\n";

  // Standard output and standard error on the terminal, the word last so that its line comes last.
  RunOptions options;
  options.cwd = dir_.path();
  options.environment = {"SENDLIST=" SENDLIST_PATH, "WORD=" + word};
  Ran ran =
      test_support::RunProgram({script, "-q", "-e", "-c", "\"$SENDLIST\" ./*.PAD \"$WORD\"", "/dev/null"}, options);
  EXPECT_EQ(ran.status, 0) << Escaped(ran.out);
  std::string shown = "A?]0;PWNED??[2J?X";
  EXPECT_NE(ran.out.find(programs::Progress("./" + shown + ".PAD", "./" + shown + "UP.APP")), std::string::npos)
      << Escaped(ran.out);
  EXPECT_NE(ran.out.find("sendlist: -?[2J?" + line.substr(0, line.size() - 1)), std::string::npos) << Escaped(ran.out);
  for (std::string_view raw : {"\x1B]", "\x07", "\x1B[2J"}) {
    EXPECT_EQ(ran.out.find(raw), std::string::npos) << Escaped(raw) << " reached the terminal: " << Escaped(ran.out);
  }

  // Redirected, every byte of a name is kept.
  ran = Run(SENDLIST_PATH, kLocales[1], {name, word});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(Escaped(ran.out),
            Shown({programs::Banner(sendlist::kTool), programs::Progress(name, "A\x1B]0;PWNED\x07\x1B[2J\rXUP.APP"),
                   Say(m::kCompleted, Charset::kShiftJis), Say(m::kFarewell, Charset::kShiftJis)}));
  EXPECT_EQ(Escaped(ran.err), Shown({"sendlist: " + word + line}));
}

}  // namespace
