// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "boardlog/tool.h"

#include "boardlog/convert.h"
#include "frame/naming.h"

namespace boardlog {

frame::OutputNames NameOutputs(std::string_view input) { return {frame::ReplaceLastByte(input, '$'), {}}; }

const frame::ToolParams kTool = {
    .title = "\e[33mboardlog.exe \e[32mSuperふわりんシステム=>Quillpostログ変換ツール\e[0m\n",
    .version = "Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n",
    .notice = "Copyright (C) 1997 the boardlog authors. Free to copy and to pass on.\n",
    .usage =
        "\nUsage:\n"
        "\e[33mboardlog.exe <log_filename.LOG> [...]\e[0m\n"
        "Superふわりんシステムの転送ボード部分のログを変換します\n"
        "連続指定や複数のネット指定が可能なんです.\n"
        "おまけに\e[32mワイルドカードも使えちゃうんです\e[0m、はい\e[5;33m☆\e[0m\n",
    .extension = ".LOG",
    .naming = NameOutputs,
    .skip_existing = true,
    .progress = "\e[36mConverting  %s ===> %s\e[0m ",
    .convert = Convert,
};

}  // namespace boardlog
