// The single voice with eight phases checked and looked up per vector,
// compiled in the AVX2 region (kernel_choice.h).
#include "oscillator_voices.h"

#include "kernel_choice.h"

#if KERNELS_WIDE

#include <immintrin.h>

#include <cstdint>

#include "phase_wrap.h"
#include "wave_table.h"

KERNELS_AVX2_BEGIN

#include "gathered_lookup_avx2.h"
#include "single_voice_lanes.h"

namespace oscillator {

namespace {

// Fills the Lanes contract of single_voice_lanes.h with eight-lane AVX2 vectors; having no
// readNearbyLanes, it takes readLanes for every full vector of lookups.
struct Avx2Lanes {
    using Vec = __m256;
    static constexpr int32_t kWidth = 8;
    // One movemask bit per lane: runPhases compares sameBelow's result against this to see whether
    // all eight checks held.
    static constexpr uint32_t kAllLanes = 0xFF;

    static Vec broadcast(float x) { return _mm256_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec multiples(float r, int32_t first) {
        const Vec lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
        // Lane k gets (first + k)·r: the small integer sum is exact, so only the multiply rounds;
        // first = 1, r = 0.01 gives 0.01 .. 0.08.
        return _mm256_mul_ps(_mm256_add_ps(lane, _mm256_set1_ps(float(first))), _mm256_set1_ps(r));
    }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
    static uint32_t sameBelow(Vec stepped, Vec next, Vec twoPi) {
        const __m256 same = _mm256_cmp_ps(stepped, next, _CMP_EQ_OQ);
        // Ordered comparisons are false on NaN, so a NaN lane fails its check and ends the run.
        return uint32_t(_mm256_movemask_ps(_mm256_and_ps(same, _mm256_cmp_ps(next, twoPi, _CMP_LT_OQ))));
    }
    static Vec wrapOnce(Vec v, Vec twoPi) {
        return _mm256_blendv_ps(v, _mm256_sub_ps(v, twoPi), _mm256_cmp_ps(v, twoPi, _CMP_GE_OQ));
    }
    static float lane(Vec v, int32_t k) { return _mm256_cvtss_f32(_mm256_permutevar8x32_ps(v, _mm256_set1_epi32(k))); }
    static void store(float* to, Vec v) { _mm256_storeu_ps(to, v); }
    static uint32_t belowZero(const float* sync) {
        // NGE_UQ is true for negatives and NaN but false for −0, which is ≥ 0.
        return uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(sync), _mm256_setzero_ps(), _CMP_NGE_UQ)));
    }
    // readTable in every lane.
    static void readLanes(const float* table, const float* phase, float* out) {
        // The aligned load holds because the phases buffer is alignas(64) and lookups start at
        // multiples of eight frames.
        _mm256_storeu_ps(out, gatheredLookup(table, _mm256_load_ps(phase)));
    }
};

}  // namespace

void renderSingleVoiceAvx2(const float* table, VoiceState& state, float increment, const float* sync,
                           float* out, int32_t frames) {
    single_lanes::renderSingleVoice<Avx2Lanes>(table, state, increment, sync, out, frames);
}

}  // namespace oscillator

KERNELS_END

#endif
