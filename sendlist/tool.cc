// Compiled with a Shift-JIS execution character set: each text's plain form becomes its Shift-JIS bytes.
#include "sendlist/tool.h"

#include "frame/messages.h"
#include "frame/output_names.h"
#include "sendlist/convert.h"

namespace sendlist {

// The second member stays empty, as the upload list is the only output. Inputs alike up to the
// first dot share a name: NET.PAD and NET.OLD.PAD both give NETUP.APP.
frame::OutputNames NameOutputs(std::string_view input) { return {std::string(frame::Prefix(input)) + "UP.APP", {}}; }

namespace {

const frame::Text kUsage[] = {
    FRAME_TEXT("\nUsage:\n"),
    FRAME_TEXT("\x1B[33msendlist.exe <filename.PAD> [...]\x1B[0m\n"),
    FRAME_TEXT("Quillpostの出力する*.PADファイルを nightrun.mac用の*UP.APPに変換します\n"),
    FRAME_TEXT("\x1B[31m(バイナリダウンロードには未対応、バイナリアップロードのみ)\x1B[0m\n"),
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

// With `skip_existing` false, an upload list from an earlier run is replaced, not kept. The two %s
// of `progress` take the input name and then the output name, so their order matters.
const frame::ToolParams kTool = {
    .name = "sendlist",
    .title = FRAME_TEXT(
        "\x1B[33msendlist.exe \x1B[32mQuillpost(*.PAD) => nightrun.mac(*UP.APP)用ファイル変換ツール\x1B[0m\n"),
    .version = FRAME_TEXT("Version 0.3 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n"),
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .summary = FRAME_TEXT("\nsendlist reads the mail program's *.PAD files and turns their upload records\n"
                          "into the night-run macro's upload list, the name up to the first dot followed\n"
                          "by UP.APP (NET.PAD gives NETUP.APP).\n"),
    .extension = ".PAD",
    .naming = NameOutputs,
    .skip_existing = false,
    .progress = FRAME_TEXT("\x1B[36mConverting  %s ===> %s\x1B[0m "),
    .convert =
        [](frame::Conversion& conversion) {
          Convert(conversion.input, conversion.output);
          // Convert returns nothing, so this value says only that it came back. A failed write
          // also ends it early, and that failure is found in the output stream's status.
          return frame::Outcome::kDone;
        },
};

}  // namespace sendlist
