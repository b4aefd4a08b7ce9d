// The filter bank with 16 bands per AVX-512 vector. This file alone is compiled
// for AVX-512; it is reached only after the CPU check (cpu::widestKernels).
#if defined(__x86_64__)

// GCC 12 reports its own _mm512_undefined_ps() placeholders in the shuffle
// intrinsics as uninitialised; the warning concerns the header, not this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "vocoder_bank_kernels.h"
#include "vocoder_bank_wide.h"

namespace {

struct Avx512 {
    using V = __m512;
    static constexpr int W = 16;

    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm512_set1_ps(x); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V abs(V v) { return _mm512_abs_ps(v); }
    // a > b (ordered, so a NaN takes `otherwise` as in the plain kernel).
    static V select(V a, V b, V ifGreater, V otherwise) {
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ), otherwise, ifGreater);
    }
    static void storeLanes(float* p, V v, int first, int end) {
        if (first == 0 && end == W) return store(p, v);
        const __mmask16 mask = __mmask16(((1u << end) - 1u) & ~((1u << first) - 1u));
        _mm512_mask_storeu_ps(p, mask, v);
    }

    // out row j, lane i = rows row i, lane j, for a 16 × 16 block.
    static void transpose(const float* rows, int rowStride, float* out, int outStride) {
        __m512 r[16], t[16];
        for (int i = 0; i < 16; ++i) r[i] = _mm512_loadu_ps(rows + i * rowStride);
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
        }
        for (int i = 0; i < 16; i += 4) {
            const __m512d a = _mm512_castps_pd(t[i]), b = _mm512_castps_pd(t[i + 1]);
            const __m512d c = _mm512_castps_pd(t[i + 2]), d = _mm512_castps_pd(t[i + 3]);
            r[i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
            r[i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
            r[i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
            r[i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
        }
        for (int h = 0; h < 16; h += 8) {
            for (int i = 0; i < 4; ++i) {
                t[h + i] = _mm512_shuffle_f32x4(r[h + i], r[h + i + 4], 0x88);
                t[h + i + 4] = _mm512_shuffle_f32x4(r[h + i], r[h + i + 4], 0xdd);
            }
        }
        for (int i = 0; i < 8; ++i) {
            r[i] = _mm512_shuffle_f32x4(t[i], t[i + 8], 0x88);
            r[i + 8] = _mm512_shuffle_f32x4(t[i], t[i + 8], 0xdd);
        }
        for (int i = 0; i < 16; ++i) _mm512_storeu_ps(out + i * outStride, r[i]);
    }
};

}  // namespace

void runAvx512Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                   const float* modulator, float* output, int32_t frames) {
    wide_bank::runBank<Avx512, 2>(state, bands, carrier, modulator, output, frames);
}

#endif
