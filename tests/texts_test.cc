// The tools' texts are written readably in the sources and compiled to Shift-JIS; these tests prove the bytes
// of the conversion and that every text has the same characters in both charsets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/messages.h"
#include "frame/template.h"
#include "sendlist/tool.h"
#include "tests/test_support.h"

namespace {

using test_support::Escaped;
using test_support::Sjis;

TEST(TextsTest, JapaneseTextsAreShiftJisAndUtf8) {
  // Anchors that do not rest on iconv: a second byte 0x5C, the star, a full-width letter.
  EXPECT_EQ(Escaped(Sjis("能☆Ｂ")), Escaped("\x94\x5C\x81\x99\x82\x61"));
  EXPECT_EQ(Escaped(frame::messages::kFarewell.In(frame::Charset::kShiftJis)),
            Escaped("\n\n\x82\xA8\x82\xED\x82\xE8\x82\xC5\x82\xB7\x81\x41\x82\xCD\x82\xA2\x81\x99\n"));
  EXPECT_EQ(Escaped(frame::messages::kFarewell.In(frame::Charset::kUtf8)),
            Escaped("\n\n\xE3\x81\x8A\xE3\x82\x8F\xE3\x82\x8A\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x81\xE3\x81\xAF"
                    "\xE3\x81\x84\xE2\x98\x86\n"));
}

// Every text of the tools by name: the shared messages and each tool's banner, usage, summary and progress.
std::vector<std::pair<std::string, frame::Text>> EveryText() {
  namespace m = frame::messages;
  std::vector<std::pair<std::string, frame::Text>> texts = {
      {"notice", m::kNotice},
      {"error prefix", m::kErrorPrefix},
      {"output open failed", m::kOutputOpenFailed},
      {"skip", m::kSkip},
      {"no such option", m::kNoSuchOption},
      {"other case", m::kOtherCase},
      {"stopped at", m::kStoppedAt},
      {"completed", m::kCompleted},
      {"farewell", m::kFarewell},
      {"many names", m::kUsageManyNames},
      {"wildcards", m::kUsageWildcards},
      {"help tail", m::kHelpTail},
      {"version line", m::kVersionLine},
  };
  for (const frame::ToolParams* tool : {&boardlog::kTool, &fetchlist::kTool, &sendlist::kTool}) {
    const std::string name(tool->name);
    texts.insert(texts.end(), {{name + " title", tool->title},
                               {name + " version", tool->version},
                               {name + " summary", tool->summary},
                               {name + " progress", tool->progress}});
    for (const frame::Text& line : tool->usage) texts.emplace_back(name + " usage", line);
  }
  return texts;
}

// Each text's Shift-JIS bytes are its UTF-8 form converted, with nothing lost on the way.
TEST(TextsTest, EveryTextIsTheSameInBothCharsets) {
  for (const auto& [name, text] : EveryText()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(text.In(frame::Charset::kUtf8).empty());
    EXPECT_EQ(Escaped(text.In(frame::Charset::kShiftJis)), Escaped(Sjis(text.In(frame::Charset::kUtf8))));
  }
  EXPECT_EQ(frame::messages::kVersionLine.In(frame::Charset::kUtf8), "boardtools " BOARDTOOLS_VERSION "\n");
}

// The texts that the driver fills have a directive for each of its values, in both charsets.
TEST(TextsTest, FormatsHaveADirectiveForEachValue) {
  struct Case {
    const char* name;
    frame::Text text;
    std::size_t values;
  } cases[] = {
      {"skip: the input", frame::messages::kSkip, 1},
      {"no such option: the tool, the word, the tool", frame::messages::kNoSuchOption, 3},
      {"other case: the tool, the name, the extension", frame::messages::kOtherCase, 3},
      {"stopped at: the tool, the name", frame::messages::kStoppedAt, 2},
      {"help tail: the manual", frame::messages::kHelpTail, 1},
      {"boardlog progress: the input and its output", boardlog::kTool.progress, 2},
      {"fetchlist progress: the input and both outputs", fetchlist::kTool.progress, 3},
      {"sendlist progress: the input and its output", sendlist::kTool.progress, 2},
  };
  for (const Case& c : cases) {
    for (frame::Charset charset : {frame::Charset::kShiftJis, frame::Charset::kUtf8}) {
      EXPECT_EQ(frame::Template(c.text.In(charset)).directives(), c.values) << c.name;
    }
  }
}

TEST(TextsTest, EachToolsParameters) {
  struct Case {
    const frame::ToolParams& tool;
    std::string extension;
    bool skip_existing;
    std::string input, first_output, second_output;
  } cases[] = {
      {boardlog::kTool, ".LOG", true, "logs.d/NET.LOG", "logs.d/NET.LO$", ""},
      {fetchlist::kTool, ".UP", false, "../in/NET.UP", "../in/NET_UP.TXT", "../in/NETDOWN.APP"},
      {sendlist::kTool, ".PAD", false, "C:\\A.B\\X.PAD",
       test_support::kSeparator == '/' ? "C:\\AUP.APP" : "C:\\A.B\\XUP.APP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(c.tool.notice.shift_jis(), frame::messages::kNotice.shift_jis());
    // Every tool's usage ends with the shared lines on names and patterns.
    ASSERT_GE(c.tool.usage.size(), 2u);
    EXPECT_EQ(c.tool.usage.end()[-2].shift_jis(), frame::messages::kUsageManyNames.shift_jis());
    EXPECT_EQ(c.tool.usage.end()[-1].shift_jis(), frame::messages::kUsageWildcards.shift_jis());
    EXPECT_EQ(c.tool.extension, c.extension);
    EXPECT_EQ(c.tool.skip_existing, c.skip_existing);
    frame::OutputNames names = c.tool.naming(c.input);
    EXPECT_EQ(names.first, c.first_output);
    EXPECT_EQ(names.second, c.second_output);
  }
  EXPECT_EQ(sendlist::kTool.naming("dir.v2/X.PAD").first, "dir.v2/XUP.APP");
}

}  // namespace
