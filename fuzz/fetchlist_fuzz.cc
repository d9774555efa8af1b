// The download-list maker: the text file is the input's text part as it stands; the download list exists
// exactly when the input has a board marker line, and is the list that a plain model of the rules writes,
// line by line with the general number reader.
#include <algorithm>
#include <string>
#include <vector>

#include "fetchlist/convert.h"
#include "fetchlist/file_number.h"
#include "frame/test_doubles.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string kList = "DOWN.APP";

struct Made {
  std::string text_file;
  bool list_opened;
  std::string list;
  bool operator==(const Made&) const = default;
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

// The download list of the pieces from the board marker line on, by the rules as they read, one byte at a
// time: the model that the maker's fast paths must agree with.
std::string ModelList(const std::vector<std::string>& pieces, std::size_t marker) {
  std::string list = "Board\t" + std::string(frame::TextOf(pieces[marker]).substr(2, 2)) + "\n";
  bool first = true;
  std::uint64_t number = 0;
  auto write = [&](std::uint64_t value) { list += std::to_string(static_cast<std::int64_t>(value)); };
  for (std::size_t i = marker + 1; i < pieces.size(); ++i) {
    std::string_view text = frame::TextOf(pieces[i]);
    if (first) {
      number = static_cast<std::uint64_t>(fetchlist::ReadNumber(text));
      list += "File\t";
      write(number);
      first = false;
      continue;
    }
    std::string_view rest = text.substr(text.empty() ? 0 : 1);
    std::size_t steps = 0;
    for (char byte : rest) {
      if (byte != 'S') continue;
      ++steps;
      list += ",";
      write(++number);
    }
    if (text.size() >= 2 && text[text.size() - 2] == 'Q') break;
    for (std::size_t p = 0; p < rest.size(); ++p) {
      if (rest[p] != '\\') continue;
      list += "\n\nBoard\t" + std::string(rest.substr(std::min(p + 2, rest.size())));
      first = true;
    }
    if (first) continue;
    number = 1 + steps < text.size() ? static_cast<std::uint64_t>(fetchlist::ReadNumber(text.substr(1 + steps))) : 0;
    list += ",";
    write(number);
  }
  return Dos(list + "\n\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  std::string text_part;
  bool has_marker = false;
  std::vector<std::string> pieces = fuzz::Pieces(input);
  std::size_t marker = 0;
  for (; marker < pieces.size(); ++marker) {
    std::string_view text = frame::TextOf(pieces[marker]);
    if (text.size() == 5 && text.starts_with("\\1")) {
      has_marker = true;
      break;
    }
    text_part += pieces[marker];
  }
  Made made = fuzz::SameWithEveryKernel([&] { return MakeFrom(input, SIZE_MAX); });
  fuzz::Check(made.text_file == Dos(text_part), "the text file is the text part");
  fuzz::Check(made.list_opened == has_marker, "a download list exactly when there is a board marker");
  if (made.list_opened) {
    fuzz::Check(made.list.starts_with("Board\t"), "the download list begins with a Board line");
    fuzz::Check(made.list.ends_with("\r\n\r\n"), "the download list ends with an empty line");
    fuzz::Check(made.list == ModelList(pieces, marker), "the download list is the model's");
  }
  fuzz::CheckDosLines(made.list, "the download list has DOS lines");
  Made chunked = fuzz::SameWithEveryKernel([&] { return MakeFrom(input, fuzz::ChunkFor(input)); });
  fuzz::Check(chunked.text_file == made.text_file && chunked.list == made.list, "the same bytes whatever the reads");
  // The reader drops every carriage return, so the same lines as CR LF lines make the same outputs: the
  // download part's lines taken from the reader's runs, the input's own lines mostly one by one.
  const std::string crlf = fuzz::AsCrLfLines(input);
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return MakeFrom(crlf, SIZE_MAX); }) == made,
              "runs of CR LF lines give the same bytes");
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return MakeFrom(crlf, fuzz::ChunkFor(input)); }) == made,
              "runs of CR LF lines give the same bytes whatever the reads");
  return 0;
}
