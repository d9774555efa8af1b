// The upload-list converter: whole entries only, each a Board line, then "{", then "}", in that order, also
// when the input ends inside a record.
#include <string>

#include "fuzz/fuzz_support.h"
#include "sendlist/convert.h"

namespace {

std::string Convert(std::string_view input, std::size_t chunk) {
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  frame::StringSink sink;
  frame::OutStream output(sink);
  sendlist::Convert(reader, output);
  output.Flush();
  return sink.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without tabs and braces in the input, every "Board\t", "{" and "}" of the output marks an entry's part.
  std::string input = fuzz::Replaced(fuzz::Bytes(data, size), "\t{}", ' ');
  std::string list = Convert(input, SIZE_MAX);
  char expected = 'B';
  for (std::size_t i = 0; i < list.size(); ++i) {
    char mark = list.compare(i, 6, "Board\t") == 0 ? 'B' : list[i] == '{' || list[i] == '}' ? list[i] : '\0';
    if (mark == '\0') continue;
    fuzz::Check(mark == expected, "entries are Board, {, } in that order");
    expected = mark == 'B' ? '{' : mark == '{' ? '}' : 'B';
  }
  fuzz::Check(expected == 'B', "the last entry is complete");
  fuzz::Check(list.empty() || list.ends_with("}\r\n"), "the list ends with a closing brace line");
  fuzz::CheckDosLines(list, "the upload list has DOS lines");
  fuzz::Check(Convert(input, fuzz::ChunkFor(input)) == list, "the same bytes whatever the reads");
  return 0;
}
