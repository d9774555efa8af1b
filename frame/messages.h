// The console texts that all three tools share, in both charsets.
#pragma once

#include "frame/text.h"

namespace frame::messages {

extern const Text kNotice;            // third banner line of every tool
extern const Text kErrorPrefix;       // before ": " and the platform's text, on standard error
extern const Text kOutputOpenFailed;  // an output cannot be created; the run ends
extern const Text kSkip;              // "%s" is the input name whose output exists
extern const Text kNoSuchOption;      // a word like an option that names nothing: the tool, the word, the tool
extern const Text kOtherCase;         // a file whose name has the extension in another case: the tool, the
                                      // name, the extension
extern const Text kStoppedAt;         // after the line that ends a run at a name: the tool, the name
extern const Text kCompleted;         // after one name's conversion
extern const Text kFarewell;          // after the last name
extern const Text kUsageManyNames;    // usage line: several names and nets in one run
extern const Text kUsageWildcards;    // usage line: patterns work too
extern const Text kHelpTail;          // the end of --help: the options, the charsets, "%s" the manual's name
extern const Text kVersionLine;       // after the title and version lines for --version

}  // namespace frame::messages
