// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "boardlog/tool.h"

#include "boardlog/convert.h"
#include "frame/messages.h"
#include "frame/naming.h"

namespace boardlog {

frame::OutputNames NameOutputs(std::string_view input) { return {frame::ReplaceLastByte(input, '$'), {}}; }

namespace {

const std::string_view kUsage[] = {
    "\nUsage:\n",
    "\e[33mboardlog.exe <log_filename.LOG> [...]\e[0m\n",
    "Superふわりんシステムの転送ボード部分のログを変換します\n",
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

const frame::ToolParams kTool = {
    .title = "\e[33mboardlog.exe \e[32mSuperふわりんシステム=>Quillpostログ変換ツール\e[0m\n",
    .version = "Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .extension = ".LOG",
    .naming = NameOutputs,
    .skip_existing = true,
    .progress = "\e[36mConverting  %s ===> %s\e[0m ",
    .convert = Convert,
};

}  // namespace boardlog
