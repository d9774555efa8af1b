/*
 * Builds the list of kernels once, on first use, and answers from that one shared object. Entries
 * go in from narrowest to widest, so the last is the default; forcing one changes the active
 * choice and leaves the list alone.
 */
#include "frame/simd.h"

#include <algorithm>
#include <array>

namespace frame {

namespace {

struct Chooser {
  std::array<Kernel, 3> kernels{};
  std::size_t count = 0;
  Kernel active = Kernel::kPlain;

  Chooser() {
    kernels[count++] = Kernel::kPlain;
#if FRAME_SSE2
    kernels[count++] = Kernel::kSse2;  // the build's target has it
#endif
#if FRAME_AVX2
    __builtin_cpu_init();  // the chooser may be asked before the library's own constructors ran
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt")) {
      kernels[count++] = Kernel::kAvx2;
    }
#endif
    // On a processor without AVX2, an SSE2 build has count 2 here and takes kernels[1], kSse2.
    active = kernels[count - 1];
  }
};

Chooser& TheChooser() {
  static Chooser chooser;
  return chooser;
}

}  // namespace

std::span<const Kernel> AvailableKernels() {
  const Chooser& chooser = TheChooser();
  return std::span<const Kernel>(chooser.kernels.data(), chooser.count);
}

Kernel ActiveKernel() { return TheChooser().active; }

// Checking the list first keeps the active kernel one that this machine can run.
bool ForceKernel(Kernel kernel) {
  const std::span<const Kernel> available = AvailableKernels();
  if (std::find(available.begin(), available.end(), kernel) == available.end()) return false;
  TheChooser().active = kernel;
  return true;
}

std::string_view KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPlain:
      return "plain";
    case Kernel::kSse2:
      return "sse2";
    case Kernel::kAvx2:
      return "avx2";
  }
  return "?";
}

}  // namespace frame
