// The per-sample filter bank in its interchangeable forms: the plain kernel,
// which defines the result, and wider kernels that give the same bits.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "vocoder_bank_state.h"

// Runs bands k = bands down to 1 (1 ≤ bands ≤ 127) over `frames` samples:
// carrier[i] and modulator[i] are the resonator inputs of sample i (the
// modulator already scaled by Peak RMS or held by Freeze; a non-finite sample
// of either enters the bank as 0), and
// output[i] = (Σ carrier band × envelope, added from k = bands down to 1) / bands × 15.
// Output may be the carrier buffer itself.
using BankKernel = void (*)(VocoderBankState& state, int32_t bands, const float* carrier,
                            const float* modulator, float* output, int32_t frames);

// Runs only the carrier resonators of bands k = bands down to 1 over `frames`
// samples: what the bank does to them while the modulator half rests at zero
// (vocoder_filter_bank.cpp), where the rest of the bank's work has a known
// result. A non-finite carrier sample enters as 0, as in the bank.
using CarrierKernel = void (*)(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames);

// One entry per level (kernel_choice.h): the plain kernel, which defines the
// result, and the wide ones, compiled in their regions (vocoder_bank_avx2.cpp,
// vocoder_bank_avx512.cpp) and present only where KERNELS_WIDE is 1. Those
// files are built with the project's flags like any other, so no inline
// function they share with the plain kernel (bankInput, the standard
// library's) is ever compiled out of line for AVX: the linker cannot pick a
// copy that faults on a CPU without it.
void runPlainBank(VocoderBankState& state, int32_t bands, const float* carrier,
                  const float* modulator, float* output, int32_t frames);
void runPlainCarrier(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames);
#if KERNELS_WIDE
void runAvx2Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                 const float* modulator, float* output, int32_t frames);
void runAvx512Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                   const float* modulator, float* output, int32_t frames);
void runAvx2Carrier(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames);
void runAvx512Carrier(VocoderBankState& state, int32_t bands, const float* carrier, int32_t frames);
#endif

// The bank and carrier kernels of each level this build has, for kernels::choose.
extern const kernels::Table<BankKernel> kBankKernels;
extern const kernels::Table<CarrierKernel> kCarrierKernels;
