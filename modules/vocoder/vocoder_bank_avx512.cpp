// The filter bank with 16 bands per AVX-512 vector, compiled in the AVX-512
// region; chosen only where the CPU runs it (kernels::choose).
#include "bank_input.h"
#include "kernel_choice.h"
#include "vocoder_bank_kernels.h"
#include "vocoder_bank_state.h"
#include "vocoder_lane_ops.h"

#if KERNELS_WIDE

KERNELS_AVX512_BEGIN

#include "vocoder_bank_wide.h"

void runAvx512Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                   const float* modulator, float* output, int32_t frames) {
    wide_bank::runBank<vocoder_lanes::Avx512, 2>(state, bands, carrier, modulator, output, frames);
}

void runAvx512Carrier(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames) {
    wide_bank::runCarrier<vocoder_lanes::Avx512, 4>(state, bands, carrier, frames);
}

KERNELS_END

#endif
