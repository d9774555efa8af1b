// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "fetchlist/tool.h"

#include "fetchlist/convert.h"
#include "frame/messages.h"
#include "frame/naming.h"

namespace fetchlist {

frame::OutputNames NameOutputs(std::string_view input) {
  std::string prefix(frame::Prefix(input));
  return {prefix + "_UP.TXT", prefix + "DOWN.APP"};
}

namespace {

const std::string_view kUsage[] = {
    "\nUsage:\n",
    "\e[33mfetchlist.exe <filename.UP> [...]\e[0m\n",
    "Quillpostの出力する*.UPファイルから nightrun.mac用の*DOWN.APPを作成します\n",
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

const frame::ToolParams kTool = {
    .title = "\e[33mfetchlist.exe \e[32mQuillpost(*.UP) => nightrun.mac(*DOWN.APP)用ファイル作成ツール\e[0m\n",
    .version = "Version 0.4 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .extension = ".UP",
    .naming = NameOutputs,
    .skip_existing = false,
    .progress = "\e[36mMaking  %s ===> %s,%s\e[0m ",
    .convert = Make,
};

}  // namespace fetchlist
