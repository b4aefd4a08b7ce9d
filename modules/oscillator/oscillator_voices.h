// The per-sample voice loops: one voice, or seven voices in unison. Each voice
// advances its phase, wraps it into [0, 2π) and reads the wave table; a rising
// edge on Sync restarts the cycle.
#pragma once

#include <array>
#include <cstdint>

#include "kernel_choice.h"

namespace oscillator {

inline constexpr int kVoiceCount = 7;  // voice 1 is the main voice, 2 .. 7 the unison voices

inline constexpr float kUnisonGain = 0.33f;  // seven voices in phase give 2.31 × the table

// The seven outputs of one frame, summed from voice 7 down to voice 1, times the gain.
inline float unisonSum(const float* y) {
    return (y[6] + y[5] + y[4] + y[3] + y[2] + y[1] + y[0]) * kUnisonGain;
}

// Phase advance of each voice in radians per sample, voice 1 first.
using VoiceIncrements = std::array<float, kVoiceCount>;

struct VoiceState {
    std::array<float, kVoiceCount> phase{};  // radians in [0, 2π), voice 1 first
    float lastSync = 0.0f;                    // the Sync sample of the previous frame
};

// Voice 1 at phaseIncrement; voices 2 .. 7 at ± detuneOffset, ± detuneOffset·1.15 and
// ± detuneOffset·1.3 around it (fixed advances that do not scale with pitch).
VoiceIncrements unisonIncrements(float phaseIncrement, float detuneOffset);

// Sync restarts the cycle on a rising edge: the previous sample below zero and this one zero
// or above. A value that is not a number counts as below zero, on either side of the edge.
inline bool isBelowZero(float sync) { return !(sync >= 0.0f); }

// Voice 1 alone, no gain: out[n] = readTable(phase).
using SingleVoiceKernel = void (*)(const float* table, VoiceState& state, float increment, const float* sync,
                                   float* out, int32_t frames);

// The reference kernel, sample after sample; every vector kernel gives the same bits. The
// loop is bound by the phase's one addition per sample; the wrap and Sync tests are
// branches that are almost never taken, so they stay out of that chain.
void renderSingleVoicePlain(const float* table, VoiceState& state, float increment, const float* sync,
                            float* out, int32_t frames);

// Seven voices: out[n] = (y7 + y6 + y5 + y4 + y3 + y2 + y1) · 0.33, summed in that order. A
// restart sets every phase to 0 after voice 1 advanced and before voices 2 .. 7 do.
using SevenVoiceKernel = void (*)(const float* table, VoiceState& state,
                                  const VoiceIncrements& increments, const float* sync, float* out,
                                  int32_t frames);

// The reference kernel, voice after voice; every vector kernel gives the same bits.
void renderSevenVoicesPlain(const float* table, VoiceState& state,
                            const VoiceIncrements& increments, const float* sync, float* out,
                            int32_t frames);

#if KERNELS_WIDE
// All seven voices in one 8-lane vector, compiled in the AVX2 region.
void renderSevenVoicesAvx2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames);
// The single voice's phases found several at a time and looked up 8 or 16 at a
// time (single_voice_lanes.h), compiled in the AVX2 and AVX-512 regions. With
// four lanes that does not pay, so the plain level keeps the plain loop.
void renderSingleVoiceAvx2(const float* table, VoiceState& state, float increment, const float* sync,
                           float* out, int32_t frames);
void renderSingleVoiceAvx512(const float* table, VoiceState& state, float increment, const float* sync,
                             float* out, int32_t frames);
#endif

#if defined(__SSE2__)
// All seven lookups of a sample in two 4-lane vectors. SSE2 is part of every
// x86 build (the 32-bit one included), so this is the plain level there.
void renderSevenVoicesSse2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames);
#endif

// The voice kernels of one level.
struct VoiceKernels {
    SingleVoiceKernel singleVoice;
    SevenVoiceKernel sevenVoices;
};

// The kernels of each level this build has, for kernels::choose; every one gives
// the plain kernels' bits. The wider ones are built in target regions
// (kernel_choice.h), so the inline functions they share with the others
// (phase_wrap.h, wave_table.h) stay baseline code. Seven voices fill one 8-lane
// vector, so the AVX-512 level keeps the AVX2 seven-voice kernel.
extern const kernels::Table<const VoiceKernels*> kVoiceKernels;

}  // namespace oscillator
