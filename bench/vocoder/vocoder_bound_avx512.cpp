// The bound with 16 lanes per AVX-512 vector, in the bank kernel's operations
// (the selection is a compare into a mask and a masked blend).
#if defined(__x86_64__)

#include <immintrin.h>

#include "vocoder_bound_kernel.h"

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
    static V abs(V v) { return _mm512_abs_ps(v); }
    static V select(V a, V b, V ifGreater, V otherwise) {
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ), otherwise, ifGreater);
    }
    static void opaque(V& v) { asm volatile("" : "+v"(v)); }
};

}  // namespace

void vocoder_bound::runBoundAvx512(BoundState& state, const float* carrier, const float* modulator,
                                   int32_t frames) {
    runBound<Avx512>(state, carrier, modulator, frames);
}

#endif
