// What sets the three programs apart: a constant record of texts, naming, skip rule and converter that the
// batch driver runs with, and the interface between the driver and a converter.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frame/line_reader.h"
#include "frame/out_stream.h"
#include "frame/output_names.h"
#include "frame/status.h"
#include "frame/text.h"

namespace frame {

// Opens the outputs that a converter creates itself, by name. The opener owns what it opens; the driver
// closes those streams after the converter has returned, after the input and the driver's own output.
class OutputOpener {
 public:
  virtual ~OutputOpener() = default;
  // The stream, or null with the reason in `status`.
  virtual OutStream* Open(const std::string& name, Status& status) = 0;
};

// The streams of one conversion, all open and owned by the driver.
struct Conversion {
  LineReader& input;
  OutStream& output;                 // the output the driver opened
  OutStream& console;                // standard output, for progress marks
  const std::string& second_output;  // the name of the output the converter opens itself, or empty
  OutputOpener& opener;
};

enum class Outcome {
  kDone,
  kSecondOutputNotOpened,  // the converter could not create its own output; the run must end
};

using Converter = Outcome (*)(Conversion& conversion);

using NamingRule = OutputNames (*)(std::string_view input);

struct ToolParams {
  std::string_view name;        // the program's name, as its manual page is called
  Text title;                   // first banner line
  Text version;                 // second banner line
  Text notice;                  // third banner line, the maker's notice; a blank line follows it
  std::span<const Text> usage;  // the lines printed, in order, when no name is given
  Text summary;                 // after the usage lines for --help: what the tool reads and writes
  std::string_view extension;   // what an accepted input name ends with
  NamingRule naming;
  bool skip_existing;  // pass over an input when something other than a folder stands at its first output
  Text progress;       // the progress line: a "%s" for the input, then one for each output name
  Converter convert;
};

}  // namespace frame
