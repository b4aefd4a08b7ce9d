#include "reverb_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "kernel_choice.h"
#include "reverb_run.h"

namespace reverb {
namespace {

// The baseline instruction set's operations: SSE2 on every x86 build, four
// lanes at a time.
struct PlainLineOps {
    // One branch-free pass that the compiler vectorises.
    static bool allAudible(const float* in, const float* out, int32_t n) {
        int32_t quiet = 0;
        for (int32_t i = 0; i < n; ++i) quiet |= (int32_t(audible(in[i])) | int32_t(audible(out[i]))) ^ 1;
        return quiet == 0;
    }
    [[gnu::always_inline]] static void write8(float* cell, float* second, Floats x, double feedback) {
        const Doubles product = __builtin_convertvector(x + loadGroup(cell), Doubles) * feedback;
        const Floats values = __builtin_convertvector(product, Floats);
        storeGroup(cell, values);
        storeGroup(second, values);
    }
    [[gnu::always_inline]] static Floats finiteOrZero8(Floats x) {
        __m128 halves[2];
        std::memcpy(halves, &x, sizeof halves);
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        for (__m128& half : halves) {
            const __m128i bits = _mm_castps_si128(half);
            const __m128i special = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
            half = _mm_castsi128_ps(_mm_andnot_si128(special, bits));
        }
        std::memcpy(&x, halves, sizeof x);
        return x;
    }
    [[gnu::always_inline]] static bool flushLeaves8(Floats y) {
        __m128 halves[2];
        std::memcpy(halves, &y, sizeof halves);
        const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 from = _mm_set1_ps(kFlushLeavesFrom), infinity = _mm_set1_ps(INFINITY);
        __m128 left = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (const __m128 half : halves) {
            const __m128 magnitude = _mm_and_ps(half, magnitudeMask);
            left = _mm_and_ps(left, _mm_and_ps(_mm_cmpge_ps(magnitude, from), _mm_cmple_ps(magnitude, infinity)));
        }
        return _mm_movemask_ps(left) == 0xf;
    }
};

void runStretchPlain(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    runStretchWith<PlainLineOps>(s, feedback, in, out, n);
}

}  // namespace

// The AVX-512 level runs the AVX2 kernel: built for AVX-512 the same kernel
// measured no faster, and with 512-bit conversions slower (while 512-bit
// operations run, the recurrence loses a port).
const kernels::Table<StretchKernel> kStretchKernels = {
    &runStretchPlain,
#if KERNELS_WIDE
    &runStretchAvx2,
#else
    nullptr,
#endif
    nullptr,
};

}  // namespace reverb
