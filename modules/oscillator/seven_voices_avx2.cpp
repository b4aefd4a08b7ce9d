// The seven-voice loop with all voices in one 8-lane vector (voices 1 .. 7 and
// an idle lane), its lookups gathered, compiled in the AVX2 region
// (kernel_choice.h). Every operation is the scalar one lane by lane, so it
// gives the plain kernel's bits.
#include "oscillator_voices.h"

#include "kernel_choice.h"

#if KERNELS_WIDE

#include <immintrin.h>

#include "phase_wrap.h"
#include "wave_table.h"

KERNELS_AVX2_BEGIN

namespace oscillator {

namespace {

// The rare path: a backwards or over-fast voice, or a phase that is not finite.
__attribute__((noinline, cold)) __m256 repairLanes(__m256 lanes) {
    alignas(32) float phase[8];
    _mm256_store_ps(phase, lanes);
    for (float& p : phase)
        if (!phaseInRange(p)) p = bringPhaseIntoRange(p);
    return _mm256_load_ps(phase);
}

// phase + increment, less 2π where that reached 2π, as a select on the sign of phase − 2π:
// that difference is exact (or plainly negative) wherever it decides, so this is "subtract
// 2π at 2π or more" without a compare in the phases' dependency chain.
inline __m256 advanceLanes(__m256 phase, __m256 increment, __m256 twoPi) {
    phase = _mm256_add_ps(phase, increment);
    const __m256 wrapped = _mm256_sub_ps(phase, twoPi);
    return _mm256_blendv_ps(wrapped, phase, wrapped);
}

// A lane out of range has its sign bit set (negative, or −0, which the repair leaves
// alone) or is not below 2π (not-a-number included).
inline bool anyLaneOutOfRange(__m256 phase, __m256 twoPi) {
    return _mm256_movemask_ps(_mm256_or_ps(phase, _mm256_cmp_ps(phase, twoPi, _CMP_NLT_UQ))) != 0;
}

// readTable in every lane: x = phase·scale, i = nearest, t[i] + f·(t[i+1] − t[i]).
inline __m256 readLanes(const float* table, __m256 phase) {
    const __m256 x = _mm256_mul_ps(phase, _mm256_set1_ps(kTableScale));
    const __m256i nearest = _mm256_cvtps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(nearest));
    const __m256i i = _mm256_and_si256(nearest, _mm256_set1_epi32(kIndexMask));
    const __m256 here = _mm256_i32gather_ps(table, i, 4);
    const __m256 next = _mm256_i32gather_ps(table + 1, i, 4);
    return _mm256_add_ps(here, _mm256_mul_ps(f, _mm256_sub_ps(next, here)));
}

constexpr int32_t kChunk = 64;  // frames rendered into rows before they are summed

// The lanes between two calls of renderLanes.
struct LaneRun {
    __m256 phase;    // voices 1 .. 7, then the idle lane
    bool lastBelow;  // the previous Sync sample was below zero
    bool restart;    // the frame renderLanes stopped at restarts
};

// Frames k .. count − 1 of a chunk: Sync, advance, wrap and lookup of every lane, one row per
// frame. It calls nothing, so the phases stay in registers. It stops at a frame whose lanes
// left the range, with those lanes advanced but not yet repaired, and returns that frame's
// index; count when every frame was rendered.
__attribute__((noinline)) int32_t renderLanes(LaneRun& run, const float* table,
                                              const float* increments, const float* sync,
                                              int32_t k, int32_t count, float (*rows)[8]) {
    const __m256 twoPi = _mm256_set1_ps(kTwoPi);
    const __m256 increment = _mm256_loadu_ps(increments);
    // Which lanes a restart clears before the advance (voices 2 .. 7) and after it (voice 1).
    const __m256 keepVoiceOne = _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0));
    const __m256 keepOthers = _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
    __m256 phase = run.phase;
    bool lastBelow = run.lastBelow;
    bool restart = false;
    for (; k < count; ++k) {
        const bool below = isBelowZero(sync[k]);
        restart = lastBelow & !below;
        lastBelow = below;
        if (__builtin_expect(restart, 0)) phase = _mm256_and_ps(phase, keepVoiceOne);
        phase = advanceLanes(phase, increment, twoPi);
        if (__builtin_expect(anyLaneOutOfRange(phase, twoPi), 0)) break;
        if (__builtin_expect(restart, 0)) phase = _mm256_and_ps(phase, keepOthers);
        _mm256_store_ps(rows[k], readLanes(table, phase));
    }
    run = {phase, lastBelow, restart};
    return k;
}

// Eight frames at once: the rows (one frame's voices each) turned into columns (one voice's
// eight frames each), then summed voice 7 down to voice 1 and scaled, as unisonSum does per frame.
inline void sumEightFrames(const float (*rows)[8], float* out) {
    __m256 r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm256_load_ps(rows[k]);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    const __m256 voice1 = _mm256_permute2f128_ps(u0, u4, 0x20);
    const __m256 voice2 = _mm256_permute2f128_ps(u1, u5, 0x20);
    const __m256 voice3 = _mm256_permute2f128_ps(u2, u6, 0x20);
    const __m256 voice4 = _mm256_permute2f128_ps(u3, u7, 0x20);
    const __m256 voice5 = _mm256_permute2f128_ps(u0, u4, 0x31);
    const __m256 voice6 = _mm256_permute2f128_ps(u1, u5, 0x31);
    const __m256 voice7 = _mm256_permute2f128_ps(u2, u6, 0x31);
    __m256 sum = _mm256_add_ps(voice7, voice6);
    sum = _mm256_add_ps(sum, voice5);
    sum = _mm256_add_ps(sum, voice4);
    sum = _mm256_add_ps(sum, voice3);
    sum = _mm256_add_ps(sum, voice2);
    sum = _mm256_add_ps(sum, voice1);
    _mm256_storeu_ps(out, _mm256_mul_ps(sum, _mm256_set1_ps(kUnisonGain)));
}

}  // namespace

void renderSevenVoicesAvx2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames) {
    if (frames <= 0) return;
    const float increment[8] = {increments[0], increments[1], increments[2], increments[3],
                                increments[4], increments[5], increments[6], 0.0f};
    const __m256 keepOthers = _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
    const float start[8] = {state.phase[0], state.phase[1], state.phase[2], state.phase[3],
                            state.phase[4], state.phase[5], state.phase[6], 0.0f};
    LaneRun run{_mm256_loadu_ps(start), isBelowZero(state.lastSync), false};

    alignas(32) float rows[kChunk][8];  // each frame's voices, one row per frame
    for (int32_t base = 0; base < frames; base += kChunk) {
        const int32_t count = frames - base < kChunk ? frames - base : kChunk;
        for (int32_t k = 0; (k = renderLanes(run, table, increment, sync + base, k, count, rows)) < count; ++k) {
            run.phase = repairLanes(run.phase);
            if (run.restart) run.phase = _mm256_and_ps(run.phase, keepOthers);
            _mm256_store_ps(rows[k], readLanes(table, run.phase));
        }
        int32_t k = 0;
        for (; k + 8 <= count; k += 8) sumEightFrames(rows + k, out + base + k);
        for (; k < count; ++k) out[base + k] = unisonSum(rows[k]);
    }
    alignas(32) float stored[8];
    _mm256_store_ps(stored, run.phase);
    for (int v = 0; v < kVoiceCount; ++v) state.phase[v] = stored[v];
    state.lastSync = sync[frames - 1];
}

}  // namespace oscillator

KERNELS_END

#endif
