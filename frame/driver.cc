#include "frame/driver.h"

#include <memory>
#include <string>
#include <vector>

#include "frame/files.h"
#include "frame/messages.h"
#include "frame/names.h"
#include "frame/naming.h"
#include "frame/platform.h"

namespace frame {

namespace {

// Gives a converter the output files it creates, and closes them for the driver.
class FileOpener : public OutputOpener {
 public:
  OutStream* Open(const std::string& name, Status& status) override {
    std::unique_ptr<OutputFile> file = OutputFile::Open(name, status);
    if (file == nullptr) return nullptr;
    files_.push_back(std::move(file));
    return &files_.back()->stream();
  }

  // Closes every file in the order it was opened; the first failure.
  Status CloseAll() {
    Status status;
    for (std::unique_ptr<OutputFile>& file : files_) status.Update(file->Close());
    return status;
  }

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// Converts one name of the list. False when the run must end with status 1.
bool ProcessName(const ToolParams& tool, const std::string& name, Console& console) {
  if (!HasExtension(name, tool.extension)) return true;
  OutputNames outputs = tool.naming(name);
  // An existing output is never overwritten, also when this user cannot read it.
  if (tool.skip_existing && platform::FileExists(outputs.first)) {
    console.out.Format(messages::kSkip, {name});
    return true;
  }

  Status status;
  std::unique_ptr<InputFile> input = InputFile::Open(name, status);
  if (input == nullptr) {
    ReportError(console, status);
    return false;
  }
  std::unique_ptr<OutputFile> output = OutputFile::Open(outputs.first, status);
  if (output == nullptr) {
    console.out.Write(messages::kOutputOpenFailed);
    return false;
  }
  console.out.Format(tool.progress, {name, outputs.first, outputs.second});

  FileOpener opener;
  Conversion conversion{input->reader(), output->stream(), console.out, outputs.second, opener};
  if (tool.convert(conversion) == Outcome::kSecondOutputNotOpened) {
    console.out.Write(messages::kOutputOpenFailed);
    return false;
  }

  // Every output is written out and checked before the name is reported complete.
  status = input->reader().status();
  input.reset();
  status.Update(output->Close());
  status.Update(opener.CloseAll());
  if (!status.ok()) {
    ReportError(console, status);
    return false;
  }
  console.out.Write(messages::kCompleted);
  return true;
}

}  // namespace

void ReportError(Console& console, Status status) {
  console.out.Flush();
  console.err.Format("%s: %s\n", {messages::kErrorPrefix, status.text()});
  console.err.Flush();
}

int Run(const ToolParams& tool, const std::vector<std::string>& words, Console& console) {
  console.out.Write(tool.title);
  console.out.Write(tool.version);
  console.out.Write(tool.notice);
  console.out.Write("\n");
  if (words.size() < 2) {
    for (std::string_view line : tool.usage) console.out.Write(line);
    return 1;
  }
  std::vector<std::string> names = ExpandWords(words);
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (!ProcessName(tool, names[i], console)) return 1;
  }
  console.out.Write(messages::kFarewell);
  return 0;
}

int Main(const ToolParams& tool, int argc, const char* const* argv) {
  platform::PrepareStandardStreams();
  DescriptorSink out_sink(platform::kStandardOutput);
  DescriptorSink err_sink(platform::kStandardError);
  OutStream out(out_sink, platform::IsTerminal(platform::kStandardOutput));
  OutStream err(err_sink, /*immediate=*/true);
  Console console{out, err};
  std::vector<std::string> words;
  std::string error;
  if (!platform::CommandLineWords(argc, argv, words, error)) {
    err.Format("%s\n", {error});
    err.Flush();
    return 1;
  }
  int status = Run(tool, words, console);
  Status written = out.Flush();
  if (!written.ok()) {
    ReportError(console, written);
    status = 1;
  }
  return status;
}

}  // namespace frame
