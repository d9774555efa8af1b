#include "frame/driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "frame/files.h"
#include "frame/messages.h"
#include "frame/name_list.h"
#include "frame/output_names.h"
#include "frame/platform.h"

namespace frame {

namespace {

// The outputs of one name: the driver's own first, then those the converter creates through the opener. Each
// is written apart from its name; PutAllInPlace gives them their names all together or none.
class Outputs : public OutputOpener {
 public:
  explicit Outputs(bool replace) : replace_(replace) {}

  OutStream* Open(const std::string& name, Status& status) override {
    return Open(name, /*seen_absent=*/false, status);
  }
  // With `seen_absent` where the caller has just seen no entry at `name` (OutputFile::Create).
  OutStream* Open(const std::string& name, bool seen_absent, Status& status) {
    if (count_ == platform::kMostOutputs) {
      status = Status::FromErrno(EMFILE);
      return nullptr;
    }
    std::unique_ptr<OutputFile> file = OutputFile::Create(name, replace_, seen_absent, status);
    if (file == nullptr) {
      open_failure_ = status;
      return nullptr;
    }
    files_[count_++] = std::move(file);
    return &files_[count_ - 1]->stream();
  }

  // Closes every output in the order it was opened; the first failure.
  Status CloseAll() {
    Status status;
    for (std::size_t i = 0; i < count_; ++i) status.Update(files_[i]->Close());
    return status;
  }

  Status PutAllInPlace() { return OutputFile::PutInPlace(std::span(files_, count_)); }

  // Why the last output that could not be opened was not.
  Status open_failure() const { return open_failure_; }

 private:
  bool replace_;
  std::unique_ptr<OutputFile> files_[platform::kMostOutputs];  // each removes its file unless it was put in place
  std::size_t count_ = 0;
  Status open_failure_;
};

// Tells that an output could not be opened: the output-open message, or for a lack of memory, which is no
// fault of the output's, the error line.
void ReportOpenFailure(Console& console, Status status) {
  if (status.code() == ENOMEM) {
    ReportError(console, status);
  } else {
    console.out.Write(console.Say(messages::kOutputOpenFailed));
  }
}

// A line of the tool's own on standard error, after what standard output holds; it goes out in one write
// with what standard error still holds (the error line that it follows).
void Tell(Console& console, const Text& text, std::initializer_list<std::string_view> values) {
  console.out.Flush();
  console.err.Format(console.Say(text), values);
  console.err.Flush();
}

// Converts one name of the list. False when the run must end with status 1, after the line that says why.
bool ProcessName(const ToolParams& tool, const std::string& name, Console& console) {
  if (!HasExtension(name, tool.extension)) {
    // A mistyped option or a file named in the wrong case would otherwise pass as silently as any other
    // name; a name without the extension in any case stays silent, as a shell's "*" hands those over too.
    if (name.starts_with('-') && platform::EntryAt(name) == platform::Entry::kNothing) {
      Tell(console, messages::kNoSuchOption, {tool.name, console.OnErr(name), tool.name});
    } else if (HasExtensionInAnyCase(name, tool.extension) && platform::EntryAt(name) == platform::Entry::kOther) {
      Tell(console, messages::kOtherCase, {tool.name, console.OnErr(name), tool.extension});
    }
    return true;
  }
  OutputNames names = tool.naming(name);
  // Anything at the output name but a folder counts as a converted log, readable or not, a link or a FIFO.
  bool absent = false;  // no entry at the output name, as just seen
  if (tool.skip_existing && platform::EntryAt(names.first, absent) == platform::Entry::kOther) {
    console.out.Format(console.Say(messages::kSkip), {console.OnOut(name)});
    return true;
  }

  Status status;
  std::unique_ptr<InputFile> input = InputFile::Open(name, status);
  if (input == nullptr) {
    ReportError(console, status);
    return false;
  }
  Outputs outputs(/*replace=*/!tool.skip_existing);
  OutStream* output = outputs.Open(names.first, absent, status);
  if (output == nullptr) {
    ReportOpenFailure(console, status);
    return false;
  }
  console.out.Format(console.Say(tool.progress),
                     {console.OnOut(name), console.OnOut(names.first), console.OnOut(names.second)});

  Conversion conversion{input->reader(), *output, console.out, names.second, outputs};
  if (tool.convert(conversion) == Outcome::kSecondOutputNotOpened) {
    ReportOpenFailure(console, outputs.open_failure());
    return false;
  }

  // Every output is written out and checked, then all take their names, before the name is reported complete.
  status = input->reader().status();
  input.reset();
  status.Update(outputs.CloseAll());
  if (status.ok()) status = outputs.PutAllInPlace();
  if (status.code() == EEXIST && tool.skip_existing) {
    console.out.Write(console.Say(messages::kOutputOpenFailed));  // a converted log appeared meanwhile: kept
    return false;
  }
  if (!status.ok()) {
    ReportError(console, status);
    return false;
  }
  console.out.Write(console.Say(messages::kCompleted));
  // Written out at once: a run that is ended later (Ctrl-C, a kill) still leaves a captured console that
  // tells every output put in place.
  console.out.Flush();
  return true;
}

// Whether any word after the program's path is exactly `option`, or, for the help, the platform's own form.
bool Asks(const std::vector<std::string>& words, std::string_view option) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == option || (option == "--help" && platform::IsHelpWord(words[i]))) return true;
  }
  return false;
}

}  // namespace

std::string ShownName(std::string_view name, bool terminal) {
  std::string shown(name);
  if (!terminal) return shown;
  for (char& byte : shown) {
    if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) byte = '?';
  }
  return shown;
}

std::string Console::OnOut(std::string_view name) const {
  return ShownName(out_is_console ? std::string(name) : platform::RedirectedName(name), out_is_terminal);
}

std::string Console::OnErr(std::string_view name) const {
  return ShownName(err_is_console ? std::string(name) : platform::RedirectedName(name), err_is_terminal);
}

std::string_view ErrorLine(Charset charset, Status status, std::string_view line_end, std::span<char> buffer) {
  std::size_t size = 0;
  for (std::string_view part : {messages::kErrorPrefix.In(charset), std::string_view(": "), status.text(), line_end}) {
    std::size_t room = std::min(part.size(), buffer.size() - size);
    std::memcpy(buffer.data() + size, part.data(), room);
    size += room;
  }
  return std::string_view(buffer.data(), size);
}

void ReportError(Console& console, Status status) {
  console.out.Flush();
  char buffer[kErrorLineRoom];
  console.err.Write(ErrorLine(console.charset, status, "\n", buffer));
  console.error_reported = true;
}

int Run(const ToolParams& tool, const std::vector<std::string>& words, Console& console) {
  if (!Asks(words, "--help") && Asks(words, "--version")) {
    console.out.Write(console.Say(tool.title));
    console.out.Write(console.Say(tool.version));
    console.out.Write(console.Say(messages::kVersionLine));
    return 0;
  }
  console.out.Write(console.Say(tool.title));
  console.out.Write(console.Say(tool.version));
  console.out.Write(console.Say(tool.notice));
  console.out.Write("\n");
  if (words.size() < 2 || Asks(words, "--help")) {
    for (const Text& line : tool.usage) console.out.Write(console.Say(line));
    if (words.size() < 2) return 1;
    console.out.Write(console.Say(tool.summary));
    console.out.Format(console.Say(messages::kHelpTail), {tool.name});
    return 0;
  }
  std::vector<std::string> names = ExpandWords(words);
  // Written out before the first name, so that a run ended during it (Ctrl-C, a kill) leaves the banner in a
  // captured console.
  console.out.Flush();
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (!ProcessName(tool, names[i], console)) {
      // The line that told the failure names no file; this one does.
      Tell(console, messages::kStoppedAt, {tool.name, console.OnErr(names[i])});
      return 1;
    }
  }
  console.out.Write(console.Say(messages::kFarewell));
  return 0;
}

namespace {

Charset last_resort_charset = Charset::kShiftJis;

// Where a small allocation fails, which the tools cannot go on from: the temporaries go, the error line is
// written, and the program ends with status 1 rather than aborting. The buffers, which are the allocations
// that fail first, are taken so that their failure is an error of the name's like any other.
[[noreturn]] void EndForLackOfMemory() {
  platform::RemoveTemporaries();
  char buffer[kErrorLineRoom];
  std::string_view line = ErrorLine(last_resort_charset, Status::FromErrno(ENOMEM), "\r\n", buffer);
  platform::WriteAll(platform::kStandardError, line.data(), line.size());
  std::_Exit(1);
}

}  // namespace

int Main(const ToolParams& tool, int argc, const char* const* argv) {
  platform::StartUp();
  std::set_new_handler(EndForLackOfMemory);
  DescriptorSink out_file(platform::kStandardOutput);
  DescriptorSink err_file(platform::kStandardError);
  std::unique_ptr<ByteSink> out_console = platform::ConsoleSink(platform::kStandardOutput);
  std::unique_ptr<ByteSink> err_console = platform::ConsoleSink(platform::kStandardError);
  ByteSink& out_sink = out_console != nullptr ? *out_console : out_file;
  ByteSink& err_sink = err_console != nullptr ? *err_console : err_file;
  // A person watching sees the progress marks gathered; a Windows console shows texts and names each in their
  // own way, so it gets each name apart.
  bool out_terminal = platform::IsTerminal(platform::kStandardOutput);
  OutStream out(out_sink, out_console != nullptr ? OutStream::Mode::kConsole
                          : out_terminal         ? OutStream::Mode::kTerminal
                                                 : OutStream::Mode::kBuffered);
  OutStream err(err_sink, err_console != nullptr ? OutStream::Mode::kImmediate : OutStream::Mode::kBuffered);
  Console console{out, err, platform::ConsoleCharset()};
  console.out_is_terminal = out_terminal;
  console.err_is_terminal = platform::IsTerminal(platform::kStandardError);
  console.out_is_console = out_console != nullptr;
  console.err_is_console = err_console != nullptr;
  last_resort_charset = console.charset;
  if (!out.status().ok() || !err.status().ok()) EndForLackOfMemory();  // no buffer for the console
  std::vector<std::string> words;
  std::string error;
  if (!platform::CommandLineWords(argc, argv, words, error)) {
    err.Format("%s\n", {error});
    err.Flush();
    return 1;
  }
  int status = Run(tool, words, console);
  // A failing standard output does not stop the conversions; it is told once, at the end, unless the run
  // already ended with an error line.
  Status written = out.Flush();
  if (!written.ok()) {
    if (!console.error_reported) {
      ReportError(console, written);
      err.Flush();
    }
    status = 1;
  }
  return status;
}

}  // namespace frame
