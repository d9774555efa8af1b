// Whether the vector paths are built: where the machine has SSE2 and the build keeps them
// (BOARDTOOLS_SIMD, on by default). Each vector path has a plain one beside it for the other builds.
#pragma once

#if defined(__SSE2__) && !defined(BOARDTOOLS_NO_SIMD)
#include <emmintrin.h>
#define FRAME_SSE2 1
#else
#define FRAME_SSE2 0
#endif
