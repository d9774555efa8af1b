// The scan kernels: every build has the plain one, the rule that the others must keep byte for byte; a
// build for a machine with SSE2 (unless BOARDTOOLS_SIMD is off) also has the SSE2 one and, on x86, the AVX2
// one, compiled for that instruction set and run only where the processor has it. One kernel is chosen at
// start-up, the widest that the machine runs; the tests and the fuzz targets force each in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__SSE2__) && !defined(BOARDTOOLS_NO_SIMD)
#include <emmintrin.h>
#define FRAME_SSE2 1
#else
#define FRAME_SSE2 0
#endif

#if FRAME_SSE2 && (defined(__x86_64__) || defined(__i386__))
#define FRAME_AVX2 1
// What code for the AVX2 kernel is compiled for: [[gnu::target(FRAME_AVX2_TARGET)]].
#define FRAME_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
#else
#define FRAME_AVX2 0
#endif

namespace frame {

enum class Kernel : std::uint8_t {
  kPlain,  // a byte at a time
  kSse2,   // 16 bytes at a time
  kAvx2,   // the run scan 32 bytes at a time, the others as kSse2; on a machine that also has BMI1, BMI2
           // and POPCNT, as every one with AVX2 does, so that code for it may use them (FRAME_AVX2_TARGET)
};

// The kernels that this build has and this machine runs, plain first, widest last.
std::span<const Kernel> AvailableKernels();
// The kernel that line readers and converters take when they are made: the widest available one unless
// another was forced.
Kernel ActiveKernel();
// Makes `kernel` the active one for the readers and converters made from now on; refused (false, nothing
// changed) when it is not available. For the tests and the fuzz targets, from one thread.
bool ForceKernel(Kernel kernel);
std::string_view KernelName(Kernel kernel);

// The bits below the lowest set bit of `bits`: `bits & (0 - bits)` keeps that bit alone (the subtraction
// borrows up to it, and every bit above it differs from `bits`'s); one less is the bits below it. All bits
// when none is set.
constexpr std::uint64_t BitsBelowLowest(std::uint64_t bits) { return (bits & (0 - bits)) - 1; }
// The place of the lowest set bit of `bits`, which is not 0.
inline std::size_t LowestBit(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

}  // namespace frame
