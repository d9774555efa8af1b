// The batch driver: the whole run of a tool apart from the conversion of one file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/line_reader.h"
#include "frame/out_stream.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/tool.h"

namespace frame {

// Standard output and standard error as DOS text streams.
struct Console {
  OutStream& out;
  OutStream& err;
  Charset charset = Charset::kShiftJis;  // of the tools' own texts
  bool error_reported = false;           // an error line was written
  bool out_is_terminal = false;          // names written to `out` are shown safe (see ShownName)
  bool err_is_terminal = false;          // names written to `err` are shown safe
  bool out_is_console = false;           // `out` is a console sink, which is given a name as it is held
  bool err_is_console = false;           // `err` is a console sink

  // The text in the console's charset.
  std::string_view Say(const Text& text) const { return text.In(charset); }
  // A name as standard output (or standard error) shows it: as it is held for a console sink, else in the
  // platform's form for a stream (platform::RedirectedName); on a terminal with its control bytes as "?".
  std::string OnOut(std::string_view name) const;
  std::string OnErr(std::string_view name) const;
};

// A name or word as it is written to a console stream: on a terminal each control byte (0x00-0x1F, 0x7F)
// becomes "?", so that no name can move the cursor, retitle or clear the terminal; elsewhere the bytes as
// they are, so that a redirected console keeps every name exactly. No Shift-JIS byte of a character but a
// control character is in that range.
std::string ShownName(std::string_view name, bool terminal);

// The error line "<prefix>: <the platform's text>" and `line_end`, put together in `buffer` (cut at its end;
// kErrorLineRoom holds every line).
inline constexpr std::size_t kErrorLineRoom = 512;
std::string_view ErrorLine(Charset charset, Status status, std::string_view line_end, std::span<char> buffer);

// Writes the error line on standard error, after writing out standard output so that a capture of both
// keeps the program's order. Standard error holds the line until the caller writes it out, with the line
// that names the file where there is one: where it is no console, both go in one write, so that the lines
// of runs that share one log never mix.
void ReportError(Console& console, Status status);

// Runs `tool` over the command-line words (word 0 is the program's path) and returns the exit status: the
// banner; the usage and 1 without a name; else each name of the name list in order, and the farewell and 0,
// or 1 at the first name that fails, whose line of failure is followed by one on standard error that names
// it. A name without the extension is passed over; a line on standard error says so when it begins with
// "-" and nothing stands there (it is no option either), or when it is a file whose name ends in the
// extension in another case. A word "--help" (the banner, the usage and the summary) or "--version" (the
// title and version lines and the project's version) anywhere after the path does only that, with 0.
int Run(const ToolParams& tool, const std::vector<std::string>& words, Console& console);

// The program: the platform's command-line words, Run on the process's standard output and standard error,
// then standard output written out and checked; a failure there makes the status 1. A command line that
// cannot be split ends the program before the banner, with its reason on standard error and status 1.
int Main(const ToolParams& tool, int argc, const char* const* argv);

}  // namespace frame
