// The single voice with four phases checked and looked up per vector. SSE2 is
// all it needs, so it serves every x86 CPU, the 32-bit build included: it is
// the plain level there (no region).
#include "oscillator_voices.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

#include "phase_wrap.h"
#include "wave_table.h"
#include "single_voice_lanes.h"

namespace oscillator {

namespace {

struct Sse2Lanes {
    using Vec = __m128;
    static constexpr int32_t kWidth = 4;
    static constexpr uint32_t kAllLanes = 0xF;

    static Vec broadcast(float x) { return _mm_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
    static Vec multiples(float r, int32_t first) {
        return _mm_mul_ps(_mm_add_ps(_mm_setr_ps(0, 1, 2, 3), _mm_set1_ps(float(first))), _mm_set1_ps(r));
    }
    static uint32_t checkedSteps(Vec prev, Vec next, Vec increment, Vec twoPi) {
        const __m128 stepped = _mm_cmpeq_ps(_mm_add_ps(prev, increment), next);
        return uint32_t(_mm_movemask_ps(_mm_and_ps(stepped, _mm_cmplt_ps(next, twoPi))));
    }
    static void store(float* to, Vec v) { _mm_storeu_ps(to, v); }
    static uint32_t belowZero(const float* sync) {
        return uint32_t(_mm_movemask_ps(_mm_cmpnge_ps(_mm_loadu_ps(sync), _mm_setzero_ps())));
    }
    // readTable for four phases: the same multiply, conversion and interpolation per lane.
    static void readLanes(const float* table, const float* phase, float* out) {
        const __m128 x = _mm_mul_ps(_mm_load_ps(phase), _mm_set1_ps(kTableScale));
        const __m128i nearest = _mm_cvtps_epi32(x);
        const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(nearest));
        const __m128i i = _mm_and_si128(nearest, _mm_set1_epi32(kIndexMask));
        alignas(16) int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
        const __m128 here = _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
        const __m128 next = _mm_setr_ps(table[index[0] + 1], table[index[1] + 1], table[index[2] + 1],
                                        table[index[3] + 1]);
        _mm_storeu_ps(out, _mm_add_ps(here, _mm_mul_ps(f, _mm_sub_ps(next, here))));
    }
};

}  // namespace

void renderSingleVoiceSse2(const float* table, VoiceState& state, float increment, const float* sync,
                           float* out, int32_t frames) {
    single_lanes::renderSingleVoice<Sse2Lanes>(table, state, increment, sync, out, frames);
}

}  // namespace oscillator

#endif
