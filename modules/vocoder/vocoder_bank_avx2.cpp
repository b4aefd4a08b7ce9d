// The filter bank with 8 bands per AVX2 vector. This file alone is compiled for
// AVX2; it is reached only after the CPU check (cpu::widestKernels).
#if defined(__x86_64__)

#include <immintrin.h>

#include "vocoder_bank_kernels.h"
#include "vocoder_bank_wide.h"

namespace {

struct Avx2 {
    using V = __m256;
    static constexpr int W = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V abs(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    // a > b (ordered, so a NaN takes `otherwise` as in the plain kernel). Bitwise
    // (otherwise ^ (mask & (ifGreater ^ otherwise))) picks exactly one of the
    // two, in single-cycle operations where a variable blend takes several.
    static V select(V a, V b, V ifGreater, V otherwise) {
        const V mask = _mm256_cmp_ps(a, b, _CMP_GT_OQ);
        return _mm256_xor_ps(otherwise, _mm256_and_ps(mask, _mm256_xor_ps(ifGreater, otherwise)));
    }
    static void storeLanes(float* p, V v, int first, int end) {
        if (first == 0 && end == W) return store(p, v);
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i mask = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(end), lane),
                                              _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(first - 1)));
        _mm256_maskstore_ps(p, mask, v);
    }

    // out row j, lane i = rows row i, lane j, for an 8 × 8 block.
    static void transpose(const float* rows, int rowStride, float* out, int outStride) {
        __m256 r[8], t[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(rows + i * rowStride);
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
        }
        for (int i = 0; i < 8; i += 4) {
            r[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
            r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
            r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
            r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        for (int i = 0; i < 4; ++i) {
            t[i] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x20);
            t[i + 4] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
        }
        for (int i = 0; i < 8; ++i) _mm256_storeu_ps(out + i * outStride, t[i]);
    }
};

}  // namespace

void runAvx2Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                 const float* modulator, float* output, int32_t frames) {
    wide_bank::runBank<Avx2, 2>(state, bands, carrier, modulator, output, frames);
}

#endif
