// Compiled with a Shift-JIS execution character set: each text's plain form becomes its Shift-JIS bytes.
#include "boardlog/tool.h"

#include "boardlog/convert.h"
#include "frame/messages.h"
#include "frame/output_names.h"

namespace boardlog {

// Only the last byte changes, so inputs that differ in nothing else, such as NET.LOG and NET.LOX,
// share one output name. The second name stays empty, as the conversion writes a single file.
frame::OutputNames NameOutputs(std::string_view input) { return {frame::ReplaceLastByte(input, '$'), {}}; }

namespace {

const frame::Text kUsage[] = {
    FRAME_TEXT("\nUsage:\n"),
    FRAME_TEXT("\x1B[33mboardlog.exe <log_filename.LOG> [...]\x1B[0m\n"),
    FRAME_TEXT("Superふわりんシステムの転送ボード部分のログを変換します\n"),
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

// The header's extern declaration gives this constant external linkage, which a const at namespace
// scope lacks by default. Designated initializers must keep the order in which ToolParams declares
// its fields.
const frame::ToolParams kTool = {
    .name = "boardlog",
    .title = FRAME_TEXT("\x1B[33mboardlog.exe \x1B[32mSuperふわりんシステム=>Quillpostログ変換ツール\x1B[0m\n"),
    .version = FRAME_TEXT("Version 0.9a  ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n"),
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .summary = FRAME_TEXT("\nboardlog reads capture logs of the host's file-transfer board (names ending\n"
                          "in .LOG) and writes each one's board listing in the mail program's log layout\n"
                          "beside it, under the input's name with its last byte replaced by \"$\"\n"
                          "(NET.LOG gives NET.LO$). Anything already at that name is kept and the input\n"
                          "skipped.\n"),
    .extension = ".LOG",
    .naming = NameOutputs,
    .skip_existing = true,
    .progress = FRAME_TEXT("\x1B[36mConverting  %s ===> %s\x1B[0m "),
    .convert =
        [](frame::Conversion& conversion) {
          // Convert returns nothing: a failed write ends it early and shows only in the output
          // stream's status, so kDone by itself does not say that the whole log was written.
          Convert(conversion.input, conversion.output, conversion.console);
          return frame::Outcome::kDone;
        },
};

}  // namespace boardlog
