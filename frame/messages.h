// The console texts that all three tools share, in Shift-JIS.
#pragma once

#include <string_view>

namespace frame::messages {

extern const std::string_view kNotice;            // third banner line of every tool
extern const std::string_view kErrorPrefix;       // before ": " and the platform's text, on standard error
extern const std::string_view kOutputOpenFailed;  // an output cannot be created; the run ends
extern const std::string_view kSkip;              // "%s" is the input name whose output exists
extern const std::string_view kCompleted;         // after one name's conversion
extern const std::string_view kFarewell;          // after the last name
extern const std::string_view kUsageManyNames;    // usage line: several names and nets in one run
extern const std::string_view kUsageWildcards;    // usage line: patterns work too

}  // namespace frame::messages
