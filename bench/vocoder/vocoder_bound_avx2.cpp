// The bound with 8 lanes per AVX2 vector. The selection is the cheapest
// one AVX2 has, a compare and one variable blend; the bank kernel may spend
// more on it, and the ratio to this bound shows what that costs.
#if defined(__x86_64__)

#include <immintrin.h>

#include "vocoder_bound_kernel.h"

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
    static V abs(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    static V select(V a, V b, V ifGreater, V otherwise) {
        return _mm256_blendv_ps(otherwise, ifGreater, _mm256_cmp_ps(a, b, _CMP_GT_OQ));
    }
    static void opaque(V& v) { asm volatile("" : "+x"(v)); }
};

}  // namespace

void vocoder_bound::runBoundAvx2(BoundState& state, const float* carrier, const float* modulator, int32_t frames) {
    runBound<Avx2>(state, carrier, modulator, frames);
}

#endif
