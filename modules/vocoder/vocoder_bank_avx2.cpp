// The filter bank with 8 bands per AVX2 vector, compiled in the AVX2 region;
// chosen only where the CPU runs it (kernels::choose).
#include "bank_input.h"
#include "kernel_choice.h"
#include "vocoder_bank_kernels.h"
#include "vocoder_bank_state.h"
#include "vocoder_lane_ops.h"

#if KERNELS_WIDE

KERNELS_AVX2_BEGIN

#include "vocoder_bank_wide.h"

void runAvx2Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                 const float* modulator, float* output, int32_t frames) {
    wide_bank::runBank<vocoder_lanes::Avx2, 2>(state, bands, carrier, modulator, output, frames);
}

void runAvx2Carrier(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames) {
    wide_bank::runCarrier<vocoder_lanes::Avx2, 4>(state, bands, carrier, frames);
}

KERNELS_END

#endif
