// The active-run kernel compiled in the AVX2 region (kernel_choice.h).
#include "reverb_kernels.h"

#include "kernel_choice.h"

#if KERNELS_WIDE

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

KERNELS_AVX2_BEGIN

#include "reverb_run.h"

namespace reverb {
namespace {

// Four cells per conversion, in 128-bit halves: widening and narrowing a half
// needs no lane crossing of its own, where a 256-bit vector would need an
// extract and an insert for each eight cells.
struct Avx2LineOps {
    [[gnu::always_inline]] static Floats finiteOrZero8(Floats x) {
        const __m256i bits = __builtin_bit_cast(__m256i, x);
        const __m256i exponent = _mm256_set1_epi32(0x7f800000);
        const __m256i special = _mm256_cmpeq_epi32(_mm256_and_si256(bits, exponent), exponent);
        return __builtin_bit_cast(Floats, _mm256_andnot_si256(special, bits));
    }
    // Not equal to zero and ordered is exactly audible(): one comparison per eight samples.
    static bool allAudible(const float* in, const float* out, int32_t n) {
        const __m256 zero = _mm256_setzero_ps();
        __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        int32_t i = 0;
        for (; i + kGroup <= n; i += kGroup)
            all = _mm256_and_ps(all, _mm256_or_ps(_mm256_cmp_ps(_mm256_loadu_ps(in + i), zero, _CMP_NEQ_OQ),
                                                  _mm256_cmp_ps(_mm256_loadu_ps(out + i), zero, _CMP_NEQ_OQ)));
        int32_t quiet = _mm256_movemask_ps(all) ^ 0xff;
        for (; i < n; ++i) quiet |= (int32_t(audible(in[i])) | int32_t(audible(out[i]))) ^ 1;
        return quiet == 0;
    }
    [[gnu::always_inline]] static bool flushLeaves8(Floats y) {
        const __m256 magnitude =
            _mm256_and_ps(__builtin_bit_cast(__m256, y), _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
        const __m256 left = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(kFlushLeavesFrom), _CMP_GE_OQ),
                                          _mm256_cmp_ps(magnitude, _mm256_set1_ps(INFINITY), _CMP_LE_OQ));
        return _mm256_movemask_ps(left) == 0xff;
    }
    [[gnu::always_inline]] static __m128 written4(const float* cell, __m128 x, __m256d feedback) {
        const __m128 sum = _mm_add_ps(x, _mm_loadu_ps(cell));
        return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(sum), feedback));
    }
    [[gnu::always_inline]] static void write8(float* cell, float* second, Floats x, double feedback) {
        const __m256 xs = __builtin_bit_cast(__m256, x);
        const __m256d f = _mm256_set1_pd(feedback);
        const __m128 low = written4(cell, _mm256_castps256_ps128(xs), f);
        const __m128 high = written4(cell + 4, _mm256_extractf128_ps(xs, 1), f);
        // One 256-bit store a place: stores, not arithmetic, are what the writes wait on.
        const __m256 values = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
        _mm256_storeu_ps(cell, values);
        _mm256_storeu_ps(second, values);
    }
};

}  // namespace

void runStretchAvx2(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    runStretchWith<Avx2LineOps>(s, feedback, in, out, n);
}

}  // namespace reverb

KERNELS_END

#endif
