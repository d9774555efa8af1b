// The tools' texts are written readably in the sources and compiled to Shift-JIS; these tests prove the bytes.
#include <gtest/gtest.h>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/messages.h"
#include "sendlist/tool.h"
#include "tests/test_support.h"

namespace {

using test_support::Escaped;
using test_support::Sjis;

// Both forms of a text: the Shift-JIS bytes, and UTF-8 that is the test's own literal.
::testing::AssertionResult BothForms(const frame::Text& text, const std::string& utf8) {
  std::string shift_jis(text.In(frame::Charset::kShiftJis)), unicode(text.In(frame::Charset::kUtf8));
  if (shift_jis == Sjis(utf8) && unicode == utf8) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "Shift-JIS " << Escaped(shift_jis) << ", UTF-8 " << Escaped(unicode)
                                       << ", expected " << Escaped(utf8);
}

TEST(TextsTest, JapaneseTextsAreShiftJisAndUtf8) {
  // Anchors that do not rest on iconv: a second byte 0x5C, the star, a full-width letter.
  EXPECT_EQ(Escaped(Sjis("能☆Ｂ")), Escaped("\x94\x5C\x81\x99\x82\x61"));
  EXPECT_EQ(Escaped(frame::messages::kFarewell.In(frame::Charset::kShiftJis)),
            Escaped("\n\n\x82\xA8\x82\xED\x82\xE8\x82\xC5\x82\xB7\x81\x41\x82\xCD\x82\xA2\x81\x99\n"));
  EXPECT_EQ(Escaped(frame::messages::kFarewell.In(frame::Charset::kUtf8)),
            Escaped("\n\n\xE3\x81\x8A\xE3\x82\x8F\xE3\x82\x8A\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x81\xE3\x81\xAF"
                    "\xE3\x81\x84\xE2\x98\x86\n"));
}

TEST(TextsTest, SharedMessages) {
  namespace m = frame::messages;
  EXPECT_TRUE(BothForms(m::kErrorPrefix, "\x1B[31mエラーです、はい☆ \x1B[0m"));
  EXPECT_TRUE(BothForms(m::kOutputOpenFailed, "\x1B[31m出力ファイルが開けません、処理をやめちゃいます、はい☆、\x1B[0m\n"));
  EXPECT_TRUE(BothForms(m::kSkip, "%s...skip\n"));
  EXPECT_TRUE(BothForms(m::kCompleted, " Completed.\n"));
  EXPECT_TRUE(BothForms(m::kFarewell, "\n\nおわりです、はい☆\n"));
  EXPECT_TRUE(BothForms(m::kVersionLine, "boardtools " BOARDTOOLS_VERSION "\n"));
}

TEST(TextsTest, EachToolsParameters) {
  const std::string many = "連続指定や複数のネット指定が可能なんです.\n";
  const std::string wildcards = "おまけに\x1B[32mワイルドカードも使えちゃうんです\x1B[0m、はい\x1B[5;33m☆\x1B[0m\n";
  struct Case {
    const frame::ToolParams& tool;
    std::string title, version, usage, extension, progress;
    bool skip_existing;
    std::string input, first_output, second_output;
  } cases[] = {
      {boardlog::kTool, "\x1B[33mboardlog.exe \x1B[32mSuperふわりんシステム=>Quillpostログ変換ツール\x1B[0m\n",
       "Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\x1B[33mboardlog.exe <log_filename.LOG> [...]\x1B[0m\n"
       "Superふわりんシステムの転送ボード部分のログを変換します\n" +
           many + wildcards,
       ".LOG", "\x1B[36mConverting  %s ===> %s\x1B[0m ", true, "logs.d/NET.LOG", "logs.d/NET.LO$", ""},
      {fetchlist::kTool,
       "\x1B[33mfetchlist.exe \x1B[32mQuillpost(*.UP) => nightrun.mac(*DOWN.APP)用ファイル作成ツール\x1B[0m\n",
       "Version 0.4 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\x1B[33mfetchlist.exe <filename.UP> [...]\x1B[0m\n"
       "Quillpostの出力する*.UPファイルから nightrun.mac用の*DOWN.APPを作成します\n" +
           many + wildcards,
       ".UP", "\x1B[36mMaking  %s ===> %s,%s\x1B[0m ", false, "../in/NET.UP", "../in/NET_UP.TXT", "../in/NETDOWN.APP"},
      {sendlist::kTool, "\x1B[33msendlist.exe \x1B[32mQuillpost(*.PAD) => nightrun.mac(*UP.APP)用ファイル変換ツール\x1B[0m\n",
       "Version 0.3 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\x1B[33msendlist.exe <filename.PAD> [...]\x1B[0m\n"
       "Quillpostの出力する*.PADファイルを nightrun.mac用の*UP.APPに変換します\n"
       "\x1B[31m(バイナリダウンロードには未対応、バイナリアップロードのみ)\x1B[0m\n" +
           many + wildcards,
       ".PAD", "\x1B[36mConverting  %s ===> %s\x1B[0m ", false, "C:\\A.B\\X.PAD",
       test_support::kSeparator == '/' ? "C:\\AUP.APP" : "C:\\A.B\\XUP.APP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_TRUE(BothForms(c.tool.title, c.title));
    EXPECT_TRUE(BothForms(c.tool.version, c.version));
    EXPECT_EQ(c.tool.notice.shift_jis(), frame::messages::kNotice.shift_jis());
    std::string usage, usage_utf8;
    for (const frame::Text& line : c.tool.usage) {
      usage += line.In(frame::Charset::kShiftJis);
      usage_utf8 += line.In(frame::Charset::kUtf8);
    }
    EXPECT_EQ(Escaped(usage), Escaped(Sjis(c.usage)));
    EXPECT_EQ(Escaped(usage_utf8), Escaped(c.usage));
    EXPECT_EQ(c.tool.extension, c.extension);
    EXPECT_TRUE(BothForms(c.tool.progress, c.progress));
    EXPECT_EQ(c.tool.skip_existing, c.skip_existing);
    frame::OutputNames names = c.tool.naming(c.input);
    EXPECT_EQ(names.first, c.first_output);
    EXPECT_EQ(names.second, c.second_output);
  }
  EXPECT_EQ(sendlist::kTool.naming("dir.v2/X.PAD").first, "dir.v2/XUP.APP");
}

}  // namespace
