// The bound with the bank kernel's AVX2 operations, in the AVX2 region
// (kernel_choice.h), except the selection: here the cheapest one AVX2 has, a
// compare and one variable blend; the bank kernel may spend more on it, and
// the ratio to this bound shows what that costs.
#include "kernel_choice.h"
#include "vocoder_bound.h"
#include "vocoder_lane_ops.h"

#if KERNELS_WIDE

KERNELS_AVX2_BEGIN

#include "vocoder_bound_kernel.h"

namespace {

struct BoundAvx2 : vocoder_lanes::Avx2 {
    static V select(V a, V b, V ifGreater, V otherwise) {
        return _mm256_blendv_ps(otherwise, ifGreater, _mm256_cmp_ps(a, b, _CMP_GT_OQ));
    }
    static void opaque(V& v) { asm volatile("" : "+x"(v)); }
};

}  // namespace

void vocoder_bound::runBoundAvx2(BoundState& state, const float* carrier, const float* modulator, int32_t frames) {
    runBound<BoundAvx2>(state, carrier, modulator, frames);
}

KERNELS_END

#endif
