// The board-log converter: the board header first and the closing lines last, one dot per entry, DOS lines,
// and the same bytes whatever the size of the reads.
#include <string>

#include "boardlog/convert.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Converted {
  std::string log;
  std::string dots;
  bool operator==(const Converted&) const = default;
};

Converted Convert(std::string_view input, std::size_t chunk) {
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  frame::StringSink log_sink, console_sink;
  frame::OutStream log(log_sink), console(console_sink);
  boardlog::Convert(reader, log, console);
  log.Flush();
  console.Flush();
  return {log_sink.bytes(), console_sink.bytes()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without ")" in the input, the only ")" followed by what follows it in a sender line is a sender line's.
  std::string input = fuzz::Replaced(fuzz::Bytes(data, size), ")", ']');
  Converted whole = fuzz::SameWithEveryKernel([&] { return Convert(input, SIZE_MAX); });
  const Converted empty = Convert("", SIZE_MAX);
  const Converted one = Convert("\x1B[32m#\nentry\n", SIZE_MAX);
  std::size_t sender = one.log.find("(SysOp)");
  std::string marker = one.log.substr(sender + 6, one.log.find("\x1B[36;7m", sender) - sender - 6);
  std::string_view header = std::string_view(empty.log).substr(0, empty.log.find('\n') + 1);
  std::string_view closing = std::string_view(empty.log).substr(header.size());
  fuzz::Check(whole.log.starts_with(header), "the board header comes first");
  fuzz::Check(whole.log.ends_with(closing), "the closing lines come last");
  fuzz::Check(whole.dots.find_first_not_of('.') == std::string::npos, "the console gets dots alone");
  fuzz::Check(fuzz::Count(whole.log, marker) == whole.dots.size(), "one dot per entry");
  fuzz::CheckDosLines(whole.log, "the converted log has DOS lines");
  Converted chunked = fuzz::SameWithEveryKernel([&] { return Convert(input, fuzz::ChunkFor(input)); });
  fuzz::Check(chunked.log == whole.log && chunked.dots == whole.dots, "the same bytes whatever the reads");
  return 0;
}
