// The seven-voice loop with all voices in one 8-lane vector (voices 1 .. 7 and
// an idle lane), its lookups gathered, compiled in the AVX2 region
// (kernel_choice.h).
#include "oscillator_voices.h"

#include "kernel_choice.h"

#if KERNELS_WIDE

#include <immintrin.h>

#include <array>

#include "phase_wrap.h"
#include "wave_table.h"

KERNELS_AVX2_BEGIN

#include "gathered_lookup_avx2.h"
#include "seven_voice_lanes.h"

namespace oscillator {

namespace {

struct Avx2Lanes {
    using Phases = __m256;  // voices 1 .. 7, then the idle lane

    static Phases load(const std::array<float, kVoiceCount>& phase) {
        const float start[8] = {phase[0], phase[1], phase[2], phase[3], phase[4], phase[5], phase[6], 0.0f};
        return _mm256_loadu_ps(start);
    }
    static void store(Phases lanes, std::array<float, kVoiceCount>& phase) {
        alignas(32) float stored[8];
        _mm256_store_ps(stored, lanes);
        for (int v = 0; v < kVoiceCount; ++v) phase[v] = stored[v];
    }

    struct Step {
        explicit Step(const float* increments) : increment(_mm256_loadu_ps(increments)) {}

        // phase + increment, less 2π where that reached 2π, as a select on the sign of
        // phase − 2π: that difference is exact (or plainly negative) wherever it decides, so
        // this is "subtract 2π at 2π or more" without a compare in the phases' dependency chain.
        Phases advance(Phases phase) const {
            phase = _mm256_add_ps(phase, increment);
            const __m256 wrapped = _mm256_sub_ps(phase, twoPi);
            return _mm256_blendv_ps(wrapped, phase, wrapped);
        }
        // A lane out of range has its sign bit set (negative, or −0, which the repair leaves
        // alone) or is not below 2π (not-a-number included).
        bool outOfRange(Phases phase) const {
            return _mm256_movemask_ps(_mm256_or_ps(phase, _mm256_cmp_ps(phase, twoPi, _CMP_NLT_UQ))) != 0;
        }
        Phases keepVoiceOne(Phases phase) const { return _mm256_and_ps(phase, voiceOne); }
        Phases clearVoiceOne(Phases phase) const { return _mm256_and_ps(phase, others); }

        __m256 twoPi = _mm256_set1_ps(kTwoPi);
        __m256 increment;
        __m256 voiceOne = _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0));
        __m256 others = _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
    };

    // The rare path: a backwards or over-fast voice, or a phase that is not finite.
    __attribute__((noinline, cold)) static Phases repair(Phases lanes) {
        alignas(32) float phase[8];
        _mm256_store_ps(phase, lanes);
        for (float& p : phase)
            if (!phaseInRange(p)) p = bringPhaseIntoRange(p);
        return _mm256_load_ps(phase);
    }

    // readTable in every lane.
    static void storeRow(float* row, const float* table, Phases phase) {
        _mm256_store_ps(row, gatheredLookup(table, phase));
    }

    // Eight frames at once: the rows (one frame's voices each) turned into columns (one
    // voice's eight frames each), then summed voice 7 down to voice 1 and scaled.
    static constexpr int32_t kSummedFrames = 8;
    static void sumFrames(const float (*rows)[8], float* out) {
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
};

}  // namespace

void renderSevenVoicesAvx2(const float* table, VoiceState& state,
                           const VoiceIncrements& increments, const float* sync, float* out,
                           int32_t frames) {
    seven_lanes::renderSevenVoices<Avx2Lanes>(table, state, increments, sync, out, frames);
}

}  // namespace oscillator

KERNELS_END

#endif
