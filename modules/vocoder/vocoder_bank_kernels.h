// The per-sample filter bank in its interchangeable forms: the plain kernel,
// which defines the result, and wider kernels that give the same bits.
#pragma once

#include <cstdint>

#include "cpu_features.h"
#include "vocoder_bank_state.h"

// Runs bands k = bands down to 1 (1 ≤ bands ≤ 127) over `frames` samples:
// carrier[i] and modulator[i] are the resonator inputs of sample i (the
// modulator already scaled by Peak RMS or held by Freeze; a non-finite sample
// of either enters the bank as 0), and
// output[i] = (Σ carrier band × envelope, added from k = bands down to 1) / bands × 15.
// Output may be the carrier buffer itself.
using BankKernel = void (*)(VocoderBankState& state, int32_t bands, const float* carrier,
                            const float* modulator, float* output, int32_t frames);

void runPlainBank(VocoderBankState& state, int32_t bands, const float* carrier,
                  const float* modulator, float* output, int32_t frames);
#if defined(__x86_64__)
void runAvx2Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                 const float* modulator, float* output, int32_t frames);
void runAvx512Bank(VocoderBankState& state, int32_t bands, const float* carrier,
                   const float* modulator, float* output, int32_t frames);
#endif

struct BankKernelChoice {
    cpu::KernelLevel level;  // the level of the kernel actually chosen
    BankKernel run;
};

// The kernel for `level`, or the widest narrower one this build has (the
// 32-bit build has the plain kernel only). The caller makes sure the CPU runs it.
BankKernelChoice bankKernelFor(cpu::KernelLevel level);
