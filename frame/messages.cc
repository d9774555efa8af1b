// Compiled with a Shift-JIS execution character set: each text's plain form becomes its Shift-JIS bytes.
#include "frame/messages.h"

namespace frame::messages {

const Text kNotice = FRAME_TEXT("Copyright (C) 1997 the boardtools authors. Free to copy and to pass on.\n");
// The reset code ends the red before the text that follows, so only this prefix is coloured. No
// line feed: the caller's text goes on in the same line.
const Text kErrorPrefix = FRAME_TEXT("\x1B[31mエラーです、はい☆ \x1B[0m");
const Text kOutputOpenFailed = FRAME_TEXT("\x1B[31m出力ファイルが開けません、処理をやめちゃいます、はい☆、\x1B[0m\n");
const Text kSkip = FRAME_TEXT("%s...skip\n");
// Values fill the directives by position, so the tool's name is passed twice, first and third;
// with only two values, OutStream::Format would leave the last "%s" as it stands.
const Text kNoSuchOption = FRAME_TEXT("%s: %s: no such option or file (%s --help shows the options)\n");
const Text kOtherCase = FRAME_TEXT("%s: %s: passed over (only names ending in %s are converted)\n");
const Text kStoppedAt = FRAME_TEXT("%s: stopped at %s\n");
const Text kCompleted = FRAME_TEXT(" Completed.\n");
const Text kFarewell = FRAME_TEXT("\n\nおわりです、はい☆\n");
const Text kUsageManyNames = FRAME_TEXT("連続指定や複数のネット指定が可能なんです.\n");
// Green ends at the first reset; the second ends the blinking yellow, which covers the star alone.
const Text kUsageWildcards =
    FRAME_TEXT("おまけに\x1B[32mワイルドカードも使えちゃうんです\x1B[0m、はい\x1B[5;33m☆\x1B[0m\n");
#if defined(_WIN32)
// Both platforms' versions hold exactly one "%s", so the same single value fits either.
const Text kHelpTail = FRAME_TEXT(
    "\nOptions:\n"
    "  /?, --help  show this text and end\n"
    "  --version   show the version and end\n"
    "\nPatterns such as *.PAD or sub\\*.PAD are the tool's own; names ignore case.\n"
    "The console shows the texts in its own code page; redirected, they are the\n"
    "Shift-JIS bytes of the DOS tools. The files are always Shift-JIS with CR LF.\n"
    "The manual: doc\\%s.html beside the program.\n");
#else
const Text kHelpTail = FRAME_TEXT(
    "\nOptions:\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\nThe console speaks the locale's charset (UTF-8 or Shift-JIS); LC_ALL=C gives\n"
    "the Shift-JIS bytes of the DOS tools. The files are always Shift-JIS with\n"
    "CR LF. The manual: man %s\n");
#endif
// BOARDTOOLS_VERSION must be a string literal, since adjacent literals are joined here; the spaces
// around it keep it from being read as a literal suffix.
const Text kVersionLine = FRAME_TEXT("boardtools " BOARDTOOLS_VERSION "\n");

}  // namespace frame::messages
