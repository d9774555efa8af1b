// The line reader: pieces of at most 255 bytes that join up to the input before its first 0x1A, without its
// carriage returns, whatever the size of the reads; the runs of lines that need no change are the same pieces;
// every kernel reads them alike.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// The pieces of `input` read as a converter that takes a run of lines that need no change (stop: the input's
// first byte; at most as many bytes as its second byte says) before each line, and gives back the second half
// of each run's lines: each run line checked and made a piece, its CR LF a line feed; each line's text
// checked.
std::vector<std::string> PiecesWithRuns(std::string_view input, std::size_t chunk) {
  const char stop = input.empty() ? '.' : input[0];
  const std::size_t most = input.size() < 2 ? SIZE_MAX : static_cast<unsigned char>(input[1]) * 4 + 1;
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  std::vector<std::string> pieces;
  for (std::string_view line;;) {
    std::string_view run = reader.NextCrLfLines(stop, most);
    fuzz::Check(run.size() <= most, "a run goes no further than it may");
    std::size_t kept = 0;
    for (std::size_t lines = (fuzz::Count(run, "\n") + 1) / 2; lines > 0; --lines) kept = run.find('\n', kept) + 1;
    reader.GiveBack(run.size() - kept);
    for (run = run.substr(0, kept); !run.empty();) {
      const std::size_t size = run.find('\n') + 1;
      fuzz::Check(size >= 2 && run.substr(0, size - 2).find_first_of("\r\n") == std::string_view::npos &&
                      run[size - 2] == '\r' && run[0] != stop && size <= frame::LineReader::kMaxPiece + 1,
                  "a run holds whole lines that end with CR LF and do not start with the stop byte");
      pieces.push_back(std::string(run.substr(0, size - 2)) + "\n");
      run.remove_prefix(size);
    }
    if (!reader.Next(line)) return pieces;
    fuzz::Check(reader.text() == frame::TextOf(line), "a line's text ends at its first zero byte");
    pieces.emplace_back(line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  std::string expected;
  for (char byte : input.substr(0, input.find('\x1A'))) {
    if (byte != '\r') expected += byte;
  }
  std::vector<std::string> pieces = fuzz::SameWithEveryKernel([&] { return fuzz::Pieces(input); });
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    fuzz::Check(!piece.empty() && piece.size() <= 255, "a piece holds 1 to 255 bytes");
    fuzz::Check(piece.find('\n') == std::string::npos || piece.find('\n') == piece.size() - 1,
                "a line feed only ends a piece");
    fuzz::Check(piece.back() == '\n' || piece.size() == 255 || i + 1 == pieces.size(),
                "only a full piece or the last one lacks a line feed");
    joined += piece;
  }
  fuzz::Check(joined == expected, "the pieces join up to the input");
  const std::size_t chunk = fuzz::ChunkFor(input);
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return fuzz::Pieces(input, chunk); }) == pieces,
              "the pieces do not depend on the reads");
  fuzz::Check(fuzz::SameWithEveryKernel([&] { return PiecesWithRuns(input, SIZE_MAX); }) == pieces &&
                  fuzz::SameWithEveryKernel([&] { return PiecesWithRuns(input, chunk); }) == pieces,
              "runs of lines read as the same pieces");
  return 0;
}
