// Compiled with a Shift-JIS execution character set: the Japanese literals become their Shift-JIS bytes.
#include "frame/messages.h"

namespace frame::messages {

const std::string_view kErrorPrefix = "\e[31mエラーです、はい☆ \e[0m";
const std::string_view kOutputOpenFailed = "\e[31m出力ファイルが開けません、処理をやめちゃいます、はい☆、\e[0m\n";
const std::string_view kSkip = "%s...skip\n";
const std::string_view kCompleted = " Completed.\n";
const std::string_view kFarewell = "\n\nおわりです、はい☆\n";

}  // namespace frame::messages
