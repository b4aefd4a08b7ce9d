/*
 * Builds the seven unison advances and the plain per-sample voice loops, then lists each level's
 * pair of kernels for kernels::choose. Both loops carry the phases and the last Sync sample in
 * VoiceState between calls, so cycles and Sync edges continue across block boundaries. When frames
 * is zero or less, a loop writes nothing and leaves the state untouched.
 */
#include "oscillator_voices.h"

#include "phase_wrap.h"
#include "wave_table.h"

namespace oscillator {

namespace {
constexpr float kDetuneWide = 1.15f;
constexpr float kDetuneWidest = 1.3f;
}  // namespace

// Example: increment 0.05 and offset 0.001 give 0.05, 0.051, 0.049, 0.05115, 0.04885, 0.0513 and
// 0.0487, float rounding aside.
VoiceIncrements unisonIncrements(float phaseIncrement, float detuneOffset) {
    const float wide = detuneOffset * kDetuneWide;
    const float widest = detuneOffset * kDetuneWidest;
    return {phaseIncrement,        phaseIncrement + detuneOffset, phaseIncrement - detuneOffset,
            phaseIncrement + wide, phaseIncrement - wide,         phaseIncrement + widest,
            phaseIncrement - widest};
}

void renderSingleVoicePlain(const float* table, VoiceState& state, float increment, const float* sync,
                            float* out, int32_t frames) {
    if (frames <= 0) return;
    float phase = state.phase[0];
    bool lastBelow = isBelowZero(state.lastSync);
#pragma GCC unroll 4
    for (int32_t n = 0; n < frames; ++n) {
        phase = advancePhase(phase, increment);
        const bool below = isBelowZero(sync[n]);
        // The reset comes after the advance, so the frame with the rising edge reads the table at
        // phase 0.
        if (__builtin_expect(lastBelow & !below, 0)) phase = 0.0f;
        lastBelow = below;
        out[n] = readTable(table, phase);
    }
    state.phase[0] = phase;
    // frames is at least 1 here, so sync[frames − 1] is inside the buffer; the next call tests its
    // first sample against it.
    state.lastSync = sync[frames - 1];
}

void renderSevenVoicesPlain(const float* table, VoiceState& state,
                            const VoiceIncrements& increments, const float* sync, float* out,
                            int32_t frames) {
    if (frames <= 0) return;
    std::array<float, kVoiceCount> phase = state.phase;
    bool lastBelow = isBelowZero(state.lastSync);
    for (int32_t n = 0; n < frames; ++n) {
        float y[kVoiceCount];
        phase[0] = advancePhase(phase[0], increments[0]);
        const bool below = isBelowZero(sync[n]);
        // Voices 2 .. 7 then advance from 0 in this same frame, so they read their own increment
        // rather than 0.
        if (lastBelow && !below) phase.fill(0.0f);
        lastBelow = below;
        y[0] = readTable(table, phase[0]);
        for (int v = 1; v < kVoiceCount; ++v) {
            phase[v] = advancePhase(phase[v], increments[v]);
            y[v] = readTable(table, phase[v]);
        }
        out[n] = unisonSum(y);
    }
    state.phase = phase;
    state.lastSync = sync[frames - 1];
}

namespace {
#if defined(__SSE2__)
constexpr VoiceKernels kPlainKernels{&renderSingleVoicePlain, &renderSevenVoicesSse2};
#else
constexpr VoiceKernels kPlainKernels{&renderSingleVoicePlain, &renderSevenVoicesPlain};
#endif
#if KERNELS_WIDE
constexpr VoiceKernels kAvx2Kernels{&renderSingleVoiceAvx2, &renderSevenVoicesAvx2};
constexpr VoiceKernels kAvx512Kernels{&renderSingleVoiceAvx512, &renderSevenVoicesAvx2};
#endif
}  // namespace

const kernels::Table<const VoiceKernels*> kVoiceKernels = {
    &kPlainKernels,
#if KERNELS_WIDE
    &kAvx2Kernels,
    &kAvx512Kernels,
#else
    nullptr,
    nullptr,
#endif
};

}  // namespace oscillator
