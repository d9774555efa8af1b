// Compiled with a Shift-JIS execution character set: each text's plain form becomes its Shift-JIS bytes.
#include "fetchlist/tool.h"

#include "fetchlist/convert.h"
#include "frame/messages.h"
#include "frame/output_names.h"

namespace fetchlist {

// Describes the fetchlist tool to the shared driver as one constant table of texts, naming rule
// and conversion call. NameOutputs turns an input name into two output names, and the table's
// convert entry hands the conversion's streams and names to Make, which does the work.
frame::OutputNames NameOutputs(std::string_view input) {
  std::string prefix(frame::Prefix(input));
  return {prefix + "_UP.TXT", prefix + "DOWN.APP"};
}

namespace {

// Each coloured line ends with the reset sequence, so the colour does not run on into later
// output.
const frame::Text kUsage[] = {
    FRAME_TEXT("\nUsage:\n"),
    FRAME_TEXT("\x1B[33mfetchlist.exe <filename.UP> [...]\x1B[0m\n"),
    FRAME_TEXT("Quillpostの出力する*.UPファイルから nightrun.mac用の*DOWN.APPを作成します\n"),
    frame::messages::kUsageManyNames,
    frame::messages::kUsageWildcards,
};

}  // namespace

// Namespace-scope const objects are local to their source file by default; the extern declaration
// in tool.h is what lets other files link to this one.
const frame::ToolParams kTool = {
    .name = "fetchlist",
    .title = FRAME_TEXT(
        "\x1B[33mfetchlist.exe \x1B[32mQuillpost(*.UP) => nightrun.mac(*DOWN.APP)用ファイル作成ツール\x1B[0m\n"),
    .version = FRAME_TEXT("Version 0.4 ::::: Rel.1997/04/19 [ふわりん仕様・ワイルドカード対応版]\n"),
    .notice = frame::messages::kNotice,
    .usage = kUsage,
    .summary = FRAME_TEXT("\nfetchlist reads the mail program's *.UP files. It copies the text part into\n"
                          "the name up to the first dot followed by _UP.TXT, and turns the download part\n"
                          "into the night-run macro's download list, the same prefix followed by\n"
                          "DOWN.APP (NET.UP gives NET_UP.TXT and NETDOWN.APP).\n"),
    .extension = ".UP",
    .naming = NameOutputs,
    .skip_existing = false,
    .progress = FRAME_TEXT("\x1B[36mMaking  %s ===> %s,%s\x1B[0m "),
    .convert =
        [](frame::Conversion& conversion) {
          // The opener goes along because the second output is only a name here, opened by Make if
          // a download list is needed.
          return Make(conversion.input, conversion.output, conversion.second_output, conversion.opener);
        },
};

}  // namespace fetchlist
