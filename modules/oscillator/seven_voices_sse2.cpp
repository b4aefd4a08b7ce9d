// The seven-voice loop with the voices side by side: voices 1 .. 4 in one
// vector, 5 .. 7 and an idle lane in another. Every operation is the scalar
// one lane by lane, so the result is the plain kernel's to the bit. SSE2 is
// all it needs, so it serves every x86 CPU, the 32-bit build included.
#include "oscillator_voices.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "phase_wrap.h"
#include "wave_table.h"

namespace oscillator {

namespace {

constexpr int32_t kChunk = 64;  // frames rendered into rows before they are summed

struct Lanes {
    __m128 low;   // voices 1 .. 4
    __m128 high;  // voices 5 .. 7, then an idle lane that stays at 0
};

// The lanes between two calls of renderLanes.
struct LaneRun {
    Lanes phase;
    bool lastBelow;  // the previous Sync sample was below zero
    bool restart;    // the frame renderLanes stopped at restarts
};

// phase + increment, less 2π where that reached 2π, as a select on the sign of phase − 2π:
// that difference is exact (or plainly negative) wherever it decides, so this is "subtract
// 2π at 2π or more" without a compare in the phases' dependency chain.
inline __m128 advanceLanes(__m128 phase, __m128 increment, __m128 twoPi) {
    phase = _mm_add_ps(phase, increment);
    const __m128 wrapped = _mm_sub_ps(phase, twoPi);
    const __m128 below = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(wrapped), 31));
    return _mm_or_ps(_mm_and_ps(below, phase), _mm_andnot_ps(below, wrapped));
}

// A lane out of range has its sign bit set (negative, or −0, which the repair leaves
// alone) or is not below 2π (not-a-number included).
inline bool anyLaneOutOfRange(Lanes phase, __m128 twoPi) {
    const __m128 low = _mm_or_ps(phase.low, _mm_cmpnlt_ps(phase.low, twoPi));
    const __m128 high = _mm_or_ps(phase.high, _mm_cmpnlt_ps(phase.high, twoPi));
    return _mm_movemask_ps(_mm_or_ps(low, high)) != 0;
}

// The rare path: a backwards or over-fast voice, or a phase that is not finite.
Lanes repairLanes(Lanes lanes) {
    alignas(16) float phase[8];
    _mm_store_ps(phase, lanes.low);
    _mm_store_ps(phase + 4, lanes.high);
    for (float& p : phase)
        if (!phaseInRange(p)) p = bringPhaseIntoRange(p);
    return {_mm_load_ps(phase), _mm_load_ps(phase + 4)};
}

// readTable for four phases: the same multiply, conversion and interpolation per lane.
inline __m128 readLanes(const float* table, __m128 phase) {
    const __m128 x = _mm_mul_ps(phase, _mm_set1_ps(kTableScale));
    const __m128i nearest = _mm_cvtps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(nearest));
    const __m128i i = _mm_and_si128(nearest, _mm_set1_epi32(kIndexMask));
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
    const __m128 here = _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
    const __m128 next = _mm_setr_ps(table[index[0] + 1], table[index[1] + 1], table[index[2] + 1],
                                    table[index[3] + 1]);
    return _mm_add_ps(here, _mm_mul_ps(f, _mm_sub_ps(next, here)));
}

inline void storeRow(float* row, const float* table, Lanes phase) {
    _mm_store_ps(row, readLanes(table, phase.low));
    _mm_store_ps(row + 4, readLanes(table, phase.high));
}

// Frames k .. count − 1 of a chunk: Sync, advance, wrap and lookup of every lane, one row per
// frame. It calls nothing, so the phases stay in registers. It stops at a frame whose lanes
// left the range, with those lanes advanced but not yet repaired, and returns that frame's
// index; count when every frame was rendered.
__attribute__((noinline)) int32_t renderLanes(LaneRun& run, const float* table,
                                              const float* increments, const float* sync,
                                              int32_t k, int32_t count, float (*rows)[8]) {
    const __m128 twoPi = _mm_set1_ps(kTwoPi);
    const __m128 incrementLow = _mm_loadu_ps(increments);
    const __m128 incrementHigh = _mm_loadu_ps(increments + 4);
    // Which lanes a restart clears before the advance (voices 2 .. 4) and after it (voice 1).
    const __m128 keepVoiceOne = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
    const __m128 keepOthers = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
    Lanes phase = run.phase;
    bool lastBelow = run.lastBelow;
    bool restart = false;
    for (; k < count; ++k) {
        const bool below = isBelowZero(sync[k]);
        restart = lastBelow & !below;
        lastBelow = below;
        if (__builtin_expect(restart, 0)) phase = {_mm_and_ps(phase.low, keepVoiceOne), _mm_setzero_ps()};
        phase.low = advanceLanes(phase.low, incrementLow, twoPi);
        phase.high = advanceLanes(phase.high, incrementHigh, twoPi);
        if (__builtin_expect(anyLaneOutOfRange(phase, twoPi), 0)) break;
        if (__builtin_expect(restart, 0)) phase.low = _mm_and_ps(phase.low, keepOthers);
        storeRow(rows[k], table, phase);
    }
    run = {phase, lastBelow, restart};
    return k;
}

// Four frames at once: each half of the rows turned into columns (one voice's four frames
// each), then summed voice 7 down to voice 1 and scaled, as unisonSum does per frame.
inline void sumFourFrames(const float (*rows)[8], float* out) {
    __m128 v1 = _mm_load_ps(rows[0]), v2 = _mm_load_ps(rows[1]);
    __m128 v3 = _mm_load_ps(rows[2]), v4 = _mm_load_ps(rows[3]);
    _MM_TRANSPOSE4_PS(v1, v2, v3, v4);
    __m128 v5 = _mm_load_ps(rows[0] + 4), v6 = _mm_load_ps(rows[1] + 4);
    __m128 v7 = _mm_load_ps(rows[2] + 4), idle = _mm_load_ps(rows[3] + 4);
    _MM_TRANSPOSE4_PS(v5, v6, v7, idle);
    __m128 sum = _mm_add_ps(v7, v6);
    sum = _mm_add_ps(sum, v5);
    sum = _mm_add_ps(sum, v4);
    sum = _mm_add_ps(sum, v3);
    sum = _mm_add_ps(sum, v2);
    sum = _mm_add_ps(sum, v1);
    _mm_storeu_ps(out, _mm_mul_ps(sum, _mm_set1_ps(kUnisonGain)));
}

}  // namespace

void renderSevenVoicesSse2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames) {
    if (frames <= 0) return;
    const float increment[8] = {increments[0], increments[1], increments[2], increments[3],
                                increments[4], increments[5], increments[6], 0.0f};
    const __m128 keepOthers = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
    LaneRun run{{_mm_loadu_ps(&state.phase[0]),
                 _mm_setr_ps(state.phase[4], state.phase[5], state.phase[6], 0.0f)},
                isBelowZero(state.lastSync),
                false};

    alignas(16) float rows[kChunk][8];  // each frame's voices, one row per frame
    for (int32_t base = 0; base < frames; base += kChunk) {
        const int32_t count = frames - base < kChunk ? frames - base : kChunk;
        for (int32_t k = 0; (k = renderLanes(run, table, increment, sync + base, k, count, rows)) < count; ++k) {
            run.phase = repairLanes(run.phase);
            if (run.restart) run.phase.low = _mm_and_ps(run.phase.low, keepOthers);
            storeRow(rows[k], table, run.phase);
        }
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) sumFourFrames(rows + k, out + base + k);
        for (; k < count; ++k) out[base + k] = unisonSum(rows[k]);
    }
    alignas(16) float stored[8];
    _mm_store_ps(stored, run.phase.low);
    _mm_store_ps(stored + 4, run.phase.high);
    for (int v = 0; v < kVoiceCount; ++v) state.phase[v] = stored[v];
    state.lastSync = sync[frames - 1];
}

}  // namespace oscillator

#endif
