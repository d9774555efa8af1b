// The tools' texts are written readably in the sources and compiled to Shift-JIS; these tests prove the bytes.
#include <gtest/gtest.h>

#include "boardlog/tool.h"
#include "fetchlist/tool.h"
#include "frame/messages.h"
#include "tests/test_support.h"

namespace {

using test_support::Escaped;
using test_support::Sjis;

std::string Usage(const frame::ToolParams& tool) {
  std::string lines;
  for (std::string_view line : tool.usage) lines += line;
  return lines;
}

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

TEST(TextsTest, BoardLogTexts) {
  const frame::ToolParams& tool = boardlog::kTool;
  EXPECT_EQ(Escaped(tool.title),
            Escaped(Sjis("\e[33mboardlog.exe \e[32mSuperふわりんシステム=>Quillpostログ変換ツール\e[0m\n")));
  EXPECT_EQ(Escaped(tool.version),
            Escaped(Sjis("Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n")));
  EXPECT_EQ(Escaped(Usage(tool)),
            Escaped(Sjis("\nUsage:\n"
                         "\e[33mboardlog.exe <log_filename.LOG> [...]\e[0m\n"
                         "Superふわりんシステムの転送ボード部分のログを変換します\n"
                         "連続指定や複数のネット指定が可能なんです.\n"
                         "おまけに\e[32mワイルドカードも使えちゃうんです\e[0m、はい\e[5;33m☆\e[0m\n")));
  EXPECT_EQ(tool.extension, ".LOG");
  EXPECT_EQ(tool.progress, "\e[36mConverting  %s ===> %s\e[0m ");
  EXPECT_TRUE(tool.skip_existing);
  EXPECT_EQ(tool.naming("logs/NET.LOG").first, "logs/NET.LO$");
}

TEST(TextsTest, FetchListTexts) {
  const frame::ToolParams& tool = fetchlist::kTool;
  EXPECT_EQ(
      Escaped(tool.title),
      Escaped(Sjis("\e[33mfetchlist.exe \e[32mQuillpost(*.UP) => nightrun.mac(*DOWN.APP)用ファイル作成ツール\e[0m\n")));
  EXPECT_EQ(Escaped(tool.version),
            Escaped(Sjis("Version 0.4 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n")));
  EXPECT_EQ(Escaped(Usage(tool)),
            Escaped(Sjis("\nUsage:\n"
                         "\e[33mfetchlist.exe <filename.UP> [...]\e[0m\n"
                         "Quillpostの出力する*.UPファイルから nightrun.mac用の*DOWN.APPを作成します\n"
                         "連続指定や複数のネット指定が可能なんです.\n"
                         "おまけに\e[32mワイルドカードも使えちゃうんです\e[0m、はい\e[5;33m☆\e[0m\n")));
  EXPECT_EQ(tool.extension, ".UP");
  EXPECT_EQ(tool.progress, "\e[36mMaking  %s ===> %s,%s\e[0m ");
  EXPECT_FALSE(tool.skip_existing);
  frame::OutputNames names = tool.naming("../in/NET.UP");
  EXPECT_EQ(names.first, "../in/NET_UP.TXT");
  EXPECT_EQ(names.second, "../in/NETDOWN.APP");
}

}  // namespace
