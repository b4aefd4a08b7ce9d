// The bound with the bank kernel's AVX2 operations, in the AVX2 region
// (kernel_choice.h); the selection is the bank's too, a compare and two
// bitwise operations (the variable blend, one instruction, takes longer on
// the CPUs measured).
#include "kernel_choice.h"
#include "vocoder_bound.h"
#include "vocoder_lane_ops.h"

#if KERNELS_WIDE

KERNELS_AVX2_BEGIN

#include "vocoder_bound_kernel.h"

namespace {

struct BoundAvx2 : vocoder_lanes::Avx2 {
    static void opaque(V& v) { asm volatile("" : "+x"(v)); }
};

}  // namespace

void vocoder_bound::runBoundAvx2(BoundState& state, const float* carrier, const float* modulator, int32_t frames) {
    runBound<BoundAvx2>(state, carrier, modulator, frames);
}

KERNELS_END

#endif
