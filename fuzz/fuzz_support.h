// What the fuzz targets share: running a converter over bytes in memory, and the checks that must hold for
// every input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/simd.h"
#include "frame/test_doubles.h"

namespace fuzz {

// Ends the run with a message when a property does not hold; libFuzzer keeps the input.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// What `run` returns with the plain kernel, once every other kernel of this build and machine (frame/simd.h)
// has returned the same: any difference ends the run.
template <typename Run>
auto SameWithEveryKernel(Run run) {
  frame::ForceKernel(frame::Kernel::kPlain);
  const auto plain = run();
  for (frame::Kernel kernel : frame::AvailableKernels()) {
    if (kernel == frame::Kernel::kPlain) continue;
    frame::ForceKernel(kernel);
    const bool same = run() == plain;
    if (!same) std::fprintf(stderr, "kernel %s:\n", frame::KernelName(kernel).data());
    Check(same, "every kernel gives the plain kernel's result");
  }
  return plain;
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A read size for the second run of an input, so that lines cross block edges in other places.
inline std::size_t ChunkFor(std::string_view input) {
  return input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 61 + 1;
}

// Every line feed is preceded by a carriage return, and every carriage return followed by a line feed.
inline void CheckDosLines(std::string_view output, const char* which) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n') Check(i > 0 && output[i - 1] == '\r', which);
    if (output[i] == '\r') Check(i + 1 < output.size() && output[i + 1] == '\n', which);
  }
}

// The input with every byte of `from` replaced by `to`.
inline std::string Replaced(std::string_view input, std::string_view from, char to) {
  std::string bytes(input);
  for (char& byte : bytes) {
    if (from.find(byte) != std::string_view::npos) byte = to;
  }
  return bytes;
}

// The input with every carriage return dropped and every line feed written as CR LF: the same lines for the
// line reader, all of them CR LF lines.
inline std::string AsCrLfLines(std::string_view input) {
  std::string bytes;
  bytes.reserve(input.size() * 2);
  for (char byte : input) {
    if (byte == '\n') bytes += '\r';
    if (byte != '\r') bytes += byte;
  }
  return bytes;
}

// The pieces the line reader makes of `input`, read `chunk` bytes at a time.
inline std::vector<std::string> Pieces(std::string_view input, std::size_t chunk = SIZE_MAX) {
  frame::MemorySource source(input, chunk);
  frame::LineReader reader(source);
  std::vector<std::string> pieces;
  std::string_view line;
  while (reader.Next(line)) pieces.emplace_back(line);
  return pieces;
}

inline std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

}  // namespace fuzz
