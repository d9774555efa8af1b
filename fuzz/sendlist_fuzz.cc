// The upload-list converter: whole entries only, each a Board, a File and a Comment line, then "{" and "}",
// in that order and each on a line of its own, also when the input ends inside a record or a line has no end.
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

// The part of an entry that begins at `at` of the list, or '\0': 'B', 'F', 'C' for the Board, File and
// Comment lines, '{' and '}' for the brace lines.
char PartAt(const std::string& list, std::size_t at) {
  if (list.compare(at, 6, "Board\t") == 0) return 'B';
  if (list.compare(at, 5, "File\t") == 0) return 'F';
  if (list.compare(at, 8, "Comment\t") == 0) return 'C';
  if (list[at] == '{' || list[at] == '}') return list[at];
  return '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without tabs and braces in the input, every "Board\t", "File\t", "Comment\t", "{" and "}" of the output is
  // a part of an entry that the converter wrote.
  std::string input = fuzz::Replaced(fuzz::Bytes(data, size), "\t{}", ' ');
  std::string list = fuzz::SameWithEveryKernel([&] { return Convert(input, SIZE_MAX); });
  constexpr std::string_view kOrder = "BFC{}";
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char part = PartAt(list, i);
    if (part == '\0') continue;
    fuzz::Check(part == kOrder[next], "entries are Board, File, Comment, {, } in that order");
    fuzz::Check(i == 0 || list[i - 1] == '\n', "each part of an entry starts a line of its own");
    fuzz::Check(part != '{' && part != '}' ? true : list.compare(i + 1, 2, "\r\n") == 0,
                "the brace lines hold the brace alone");
    next = (next + 1) % kOrder.size();
  }
  fuzz::Check(next == 0, "the last entry is complete");
  fuzz::Check(list.empty() || list.ends_with("}\r\n"), "the list ends with a closing brace line");
  fuzz::CheckDosLines(list, "the upload list has DOS lines");
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return Convert(input, fuzz::ChunkFor(input)); }) == list,
              "the same bytes whatever the reads");
  // The reader drops every carriage return, so the same lines as CR LF lines make the same list: those the
  // converter takes as runs, the input's own lines mostly one by one.
  const std::string crlf = fuzz::AsCrLfLines(input);
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return Convert(crlf, SIZE_MAX); }) == list,
              "runs of CR LF lines give the same bytes");
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return Convert(crlf, fuzz::ChunkFor(input)); }) == list,
              "runs of CR LF lines give the same bytes whatever the reads");
  return 0;
}
