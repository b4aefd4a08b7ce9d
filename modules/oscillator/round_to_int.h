// Float to integer in the current rounding mode (to nearest, ties to even, by
// default): the one conversion instruction on x86, never a truncation.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oscillator {

inline int32_t roundToNearestInt(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return static_cast<int32_t>(std::lrint(x));
#endif
}

}  // namespace oscillator
