// The line reader: pieces of at most 255 bytes that join up to the input before its first 0x1A, without its
// carriage returns, whatever the size of the reads.
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  std::string expected;
  for (char byte : input.substr(0, input.find('\x1A'))) {
    if (byte != '\r') expected += byte;
  }
  std::vector<std::string> pieces = fuzz::Pieces(input);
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
  fuzz::Check(fuzz::Pieces(input, fuzz::ChunkFor(input)) == pieces, "the pieces do not depend on the reads");
  return 0;
}
