// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "frame/messages.h"

namespace frame::messages {

const std::string_view kNotice = "Copyright (C) 1997 the boardtools authors. Free to copy and to pass on.\n";
const std::string_view kErrorPrefix = "\e[31mエラーです、はい☆ \e[0m";
const std::string_view kOutputOpenFailed = "\e[31m出力ファイルが開けません、処理をやめちゃいます、はい☆、\e[0m\n";
const std::string_view kSkip = "%s...skip\n";
const std::string_view kCompleted = " Completed.\n";
const std::string_view kFarewell = "\n\nおわりです、はい☆\n";
const std::string_view kUsageManyNames = "連続指定や複数のネット指定が可能なんです.\n";
const std::string_view kUsageWildcards = "おまけに\e[32mワイルドカードも使えちゃうんです\e[0m、はい\e[5;33m☆\e[0m\n";

}  // namespace frame::messages
