// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "sendlist/tool.h"

#include "frame/messages.h"
#include "frame/naming.h"
#include "sendlist/convert.h"

namespace sendlist {

frame::OutputNames NameOutputs(std::string_view input) { return {std::string(frame::Prefix(input)) + "UP.APP", {}}; }

namespace {

const std::string_view kUsage[] = {
    "\nUsage:\n",
    "\e[33msendlist.exe <filename.PAD> [...]\e[0m\n",
    "Quillpostの出力する*.PADファイルを nightrun.mac用の*UP.APPに変換します\n",
    "\e[31m(バイナリダウンロードには未対応、バイナリアップロードのみ)\e[0m\n",
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

const frame::ToolParams kTool = {
    .title = "\e[33msendlist.exe \e[32mQuillpost(*.PAD) => nightrun.mac(*UP.APP)用ファイル変換ツール\e[0m\n",
    .version = "Version 0.3 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .extension = ".PAD",
    .naming = NameOutputs,
    .skip_existing = false,
    .progress = "\e[36mConverting  %s ===> %s\e[0m ",
    .convert = Convert,
};

}  // namespace sendlist
