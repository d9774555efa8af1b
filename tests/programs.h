// What the end-to-end tests of the programs share: the texts they expect on the console and a scratch
// folder to run a program in.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "frame/tool.h"
#include "tests/test_support.h"

namespace programs {

inline const std::string kExamples = EXAMPLES_DIR;
inline const std::string kGolden = GOLDEN_DIR;

inline std::string Banner(const frame::ToolParams& tool, frame::Charset charset = frame::Charset::kShiftJis) {
  return std::string(tool.title.In(charset)) + std::string(tool.version.In(charset)) +
         std::string(tool.notice.In(charset)) + "\n";
}

inline std::string Usage(const frame::ToolParams& tool, frame::Charset charset = frame::Charset::kShiftJis) {
  std::string lines;
  for (const frame::Text& line : tool.usage) lines += line.In(charset);
  return lines;
}

// The console bytes of the texts given, in order, as the programs write them (escaped, for the mismatch).
inline std::string Shown(std::initializer_list<std::string_view> texts) {
  std::string joined;
  for (std::string_view text : texts) joined += text;
  return test_support::Escaped(test_support::Dos(joined));
}

// The progress line of boardlog and sendlist.
inline std::string Progress(std::string_view input, std::string_view output) {
  return "\x1B[36mConverting  " + std::string(input) + " ===> " + std::string(output) + "\x1B[0m ";
}

// The progress line of fetchlist, whose outputs are named from `prefix`.
inline std::string MakingProgress(std::string_view input, std::string_view prefix) {
  return "\x1B[36mMaking  " + std::string(input) + " ===> " + std::string(prefix) + "_UP.TXT," + std::string(prefix) +
         "DOWN.APP\x1B[0m ";
}

// Runs one program in a scratch folder of its own.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest(std::string program, const frame::ToolParams& tool)
      : program_(std::move(program)), banner_(Banner(tool)) {}

  // Runs the program with `names`, in the scratch folder unless `options` names another.
  test_support::Ran Run(std::vector<std::string> names, test_support::RunOptions options = {}) {
    names.insert(names.begin(), program_);
    if (options.cwd == ".") options.cwd = dir_.path();
    return test_support::RunProgram(names, options);
  }

  std::string Path(std::string_view name) const { return dir_ / name; }

  test_support::TempDir dir_;
  const std::string program_;
  const std::string banner_;
};

}  // namespace programs
