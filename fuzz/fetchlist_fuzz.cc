// The download-list maker: the text file is the input's text part as it stands; the download list exists
// exactly when the input has a board marker line, begins with a Board line and ends with an empty line.
#include <string>

#include "fetchlist/convert.h"
#include "frame/test_doubles.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string kList = "DOWN.APP";

struct Made {
  std::string text_file;
  bool list_opened;
  std::string list;
};

Made MakeFrom(std::string_view input, std::size_t chunk) {
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  frame::StringSink text_sink;
  frame::OutStream text_file(text_sink);
  frame::MemoryOpener opener;
  fuzz::Check(fetchlist::Make(reader, text_file, kList, opener) == frame::Outcome::kDone, "the maker completes");
  text_file.Flush();
  return {text_sink.bytes(), opener.opened(kList), opener.bytes(kList)};
}

std::string Dos(std::string_view bytes) {
  std::string dos;
  for (char byte : bytes) {
    if (byte == '\n') dos += '\r';
    dos += byte;
  }
  return dos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  std::string text_part;
  bool has_marker = false;
  for (const std::string& piece : fuzz::Pieces(input)) {
    std::string_view text = frame::TextOf(piece);
    if (text.size() == 5 && text.starts_with("\\1")) {
      has_marker = true;
      break;
    }
    text_part += piece;
  }
  Made made = MakeFrom(input, SIZE_MAX);
  fuzz::Check(made.text_file == Dos(text_part), "the text file is the text part");
  fuzz::Check(made.list_opened == has_marker, "a download list exactly when there is a board marker");
  if (made.list_opened) {
    fuzz::Check(made.list.starts_with("Board\t"), "the download list begins with a Board line");
    fuzz::Check(made.list.ends_with("\r\n\r\n"), "the download list ends with an empty line");
  }
  fuzz::CheckDosLines(made.list, "the download list has DOS lines");
  Made chunked = MakeFrom(input, fuzz::ChunkFor(input));
  fuzz::Check(chunked.text_file == made.text_file && chunked.list == made.list, "the same bytes whatever the reads");
  return 0;
}
