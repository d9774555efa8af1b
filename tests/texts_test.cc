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

TEST(TextsTest, JapaneseTextsAreShiftJis) {
  // Anchors that do not rest on iconv: a second byte 0x5C, the star, a full-width letter.
  EXPECT_EQ(Escaped(Sjis("能☆Ｂ")), Escaped("\x94\x5C\x81\x99\x82\x61"));
  EXPECT_EQ(Escaped(frame::messages::kFarewell),
            Escaped("\n\n\x82\xA8\x82\xED\x82\xE8\x82\xC5\x82\xB7\x81\x41\x82\xCD\x82\xA2\x81\x99\n"));
}

TEST(TextsTest, SharedMessages) {
  namespace m = frame::messages;
  EXPECT_EQ(Escaped(m::kErrorPrefix), Escaped(Sjis("\e[31mエラーです、はい☆ \e[0m")));
  EXPECT_EQ(Escaped(m::kOutputOpenFailed),
            Escaped(Sjis("\e[31m出力ファイルが開けません、処理をやめちゃいます、はい☆、\e[0m\n")));
  EXPECT_EQ(m::kSkip, "%s...skip\n");
  EXPECT_EQ(m::kCompleted, " Completed.\n");
  EXPECT_EQ(Escaped(m::kFarewell), Escaped(Sjis("\n\nおわりです、はい☆\n")));
}

TEST(TextsTest, EachToolsParameters) {
  const std::string many = "連続指定や複数のネット指定が可能なんです.\n";
  const std::string wildcards = "おまけに\e[32mワイルドカードも使えちゃうんです\e[0m、はい\e[5;33m☆\e[0m\n";
  struct Case {
    const frame::ToolParams& tool;
    std::string title, version, usage, extension, progress;
    bool skip_existing;
    std::string input, first_output, second_output;
  } cases[] = {
      {boardlog::kTool, "\e[33mboardlog.exe \e[32mSuperふわりんシステム=>Quillpostログ変換ツール\e[0m\n",
       "Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\e[33mboardlog.exe <log_filename.LOG> [...]\e[0m\n"
       "Superふわりんシステムの転送ボード部分のログを変換します\n" +
           many + wildcards,
       ".LOG", "\e[36mConverting  %s ===> %s\e[0m ", true, "logs.d/NET.LOG", "logs.d/NET.LO$", ""},
      {fetchlist::kTool,
       "\e[33mfetchlist.exe \e[32mQuillpost(*.UP) => nightrun.mac(*DOWN.APP)用ファイル作成ツール\e[0m\n",
       "Version 0.4 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\e[33mfetchlist.exe <filename.UP> [...]\e[0m\n"
       "Quillpostの出力する*.UPファイルから nightrun.mac用の*DOWN.APPを作成します\n" +
           many + wildcards,
       ".UP", "\e[36mMaking  %s ===> %s,%s\e[0m ", false, "../in/NET.UP", "../in/NET_UP.TXT", "../in/NETDOWN.APP"},
      {sendlist::kTool, "\e[33msendlist.exe \e[32mQuillpost(*.PAD) => nightrun.mac(*UP.APP)用ファイル変換ツール\e[0m\n",
       "Version 0.3 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
       "\nUsage:\n\e[33msendlist.exe <filename.PAD> [...]\e[0m\n"
       "Quillpostの出力する*.PADファイルを nightrun.mac用の*UP.APPに変換します\n"
       "\e[31m(バイナリダウンロードには未対応、バイナリアップロードのみ)\e[0m\n" +
           many + wildcards,
       ".PAD", "\e[36mConverting  %s ===> %s\e[0m ", false, "C:\\A.B\\X.PAD",
       test_support::kSeparator == '/' ? "C:\\AUP.APP" : "C:\\A.B\\XUP.APP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(Escaped(c.tool.title), Escaped(Sjis(c.title)));
    EXPECT_EQ(Escaped(c.tool.version), Escaped(Sjis(c.version)));
    EXPECT_EQ(c.tool.notice, frame::messages::kNotice);
    std::string usage;
    for (std::string_view line : c.tool.usage) usage += line;
    EXPECT_EQ(Escaped(usage), Escaped(Sjis(c.usage)));
    EXPECT_EQ(c.tool.extension, c.extension);
    EXPECT_EQ(c.tool.progress, c.progress);
    EXPECT_EQ(c.tool.skip_existing, c.skip_existing);
    frame::OutputNames names = c.tool.naming(c.input);
    EXPECT_EQ(names.first, c.first_output);
    EXPECT_EQ(names.second, c.second_output);
  }
  EXPECT_EQ(sendlist::kTool.naming("dir.v2/X.PAD").first, "dir.v2/XUP.APP");
}

}  // namespace
