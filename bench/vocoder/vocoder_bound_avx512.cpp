// The bound with the bank kernel's AVX-512 operations, in the AVX-512 region
// (kernel_choice.h); the selection is the bank's too, a compare into a mask
// and a masked blend.
#include "kernel_choice.h"
#include "vocoder_bound.h"
#include "vocoder_lane_ops.h"

#if KERNELS_WIDE

KERNELS_AVX512_BEGIN

#include "vocoder_bound_kernel.h"

namespace {

struct BoundAvx512 : vocoder_lanes::Avx512 {
    static void opaque(V& v) { asm volatile("" : "+v"(v)); }
};

}  // namespace

void vocoder_bound::runBoundAvx512(BoundState& state, const float* carrier, const float* modulator,
                                   int32_t frames) {
    runBound<BoundAvx512>(state, carrier, modulator, frames);
}

KERNELS_END

#endif
