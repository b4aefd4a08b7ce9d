// The seven-voice loop with voices 1 .. 4 in one vector and 5 .. 7 and the
// idle lane in another. SSE2 is all it needs, so it serves every x86 CPU, the
// 32-bit build included: it is the plain level there (no region).
#include "oscillator_voices.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <array>

#include "phase_wrap.h"
#include "wave_table.h"
#include "seven_voice_lanes.h"

namespace oscillator {

namespace {

struct Sse2Lanes {
    struct Phases {
        __m128 low;   // voices 1 .. 4
        __m128 high;  // voices 5 .. 7, then the idle lane
    };

    static Phases load(const std::array<float, kVoiceCount>& phase) {
        return {_mm_loadu_ps(&phase[0]), _mm_setr_ps(phase[4], phase[5], phase[6], 0.0f)};
    }
    static void store(Phases lanes, std::array<float, kVoiceCount>& phase) {
        alignas(16) float stored[8];
        _mm_store_ps(stored, lanes.low);
        _mm_store_ps(stored + 4, lanes.high);
        for (int v = 0; v < kVoiceCount; ++v) phase[v] = stored[v];
    }

    struct Step {
        explicit Step(const float* increments)
            : incrementLow(_mm_loadu_ps(increments)), incrementHigh(_mm_loadu_ps(increments + 4)) {}

        // phase + increment, less 2π where that reached 2π, as a select on the sign of
        // phase − 2π: that difference is exact (or plainly negative) wherever it decides, so
        // this is "subtract 2π at 2π or more" without a compare in the phases' dependency chain.
        static __m128 advanceHalf(__m128 phase, __m128 increment, __m128 cycle) {
            phase = _mm_add_ps(phase, increment);
            const __m128 wrapped = _mm_sub_ps(phase, cycle);
            const __m128 below = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(wrapped), 31));
            return _mm_or_ps(_mm_and_ps(below, phase), _mm_andnot_ps(below, wrapped));
        }
        Phases advance(Phases phase) const {
            return {advanceHalf(phase.low, incrementLow, twoPi), advanceHalf(phase.high, incrementHigh, twoPi)};
        }
        // A lane out of range has its sign bit set (negative, or −0, which the repair leaves
        // alone) or is not below 2π (not-a-number included).
        bool outOfRange(Phases phase) const {
            const __m128 low = _mm_or_ps(phase.low, _mm_cmpnlt_ps(phase.low, twoPi));
            const __m128 high = _mm_or_ps(phase.high, _mm_cmpnlt_ps(phase.high, twoPi));
            return _mm_movemask_ps(_mm_or_ps(low, high)) != 0;
        }
        Phases keepVoiceOne(Phases phase) const { return {_mm_and_ps(phase.low, voiceOne), _mm_setzero_ps()}; }
        Phases clearVoiceOne(Phases phase) const { return {_mm_and_ps(phase.low, others), phase.high}; }

        __m128 twoPi = _mm_set1_ps(kTwoPi);
        __m128 incrementLow, incrementHigh;
        __m128 voiceOne = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
        __m128 others = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
    };

    // The rare path: a backwards or over-fast voice, or a phase that is not finite.
    static Phases repair(Phases lanes) {
        alignas(16) float phase[8];
        _mm_store_ps(phase, lanes.low);
        _mm_store_ps(phase + 4, lanes.high);
        for (float& p : phase)
            if (!phaseInRange(p)) p = bringPhaseIntoRange(p);
        return {_mm_load_ps(phase), _mm_load_ps(phase + 4)};
    }

    // readTable for four phases: the same multiply, conversion and interpolation per lane.
    static __m128 readLanes(const float* table, __m128 phase) {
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
    static void storeRow(float* row, const float* table, Phases phase) {
        _mm_store_ps(row, readLanes(table, phase.low));
        _mm_store_ps(row + 4, readLanes(table, phase.high));
    }

    // Four frames at once: each half of the rows turned into columns (one voice's four frames
    // each), then summed voice 7 down to voice 1 and scaled.
    static constexpr int32_t kSummedFrames = 4;
    static void sumFrames(const float (*rows)[8], float* out) {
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
};

}  // namespace

void renderSevenVoicesSse2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames) {
    seven_lanes::renderSevenVoices<Sse2Lanes>(table, state, increments, sync, out, frames);
}

}  // namespace oscillator

#endif
