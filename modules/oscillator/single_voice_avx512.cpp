// The single voice with sixteen phases checked and looked up per vector,
// compiled in the AVX-512 region (kernel_choice.h).
#include "oscillator_voices.h"

#include "kernel_choice.h"

#if KERNELS_WIDE

#include <immintrin.h>

#include <cstdint>

#include "phase_wrap.h"
#include "wave_table.h"

KERNELS_AVX512_BEGIN

#include "single_voice_lanes.h"

namespace oscillator {

namespace {

struct Avx512Lanes {
    using Vec = __m512;
    static constexpr int32_t kWidth = 16;
    static constexpr uint32_t kAllLanes = 0xFFFF;

    static Vec broadcast(float x) { return _mm512_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
    static Vec multiples(float r, int32_t first) {
        const Vec lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        return _mm512_mul_ps(_mm512_add_ps(lane, _mm512_set1_ps(float(first))), _mm512_set1_ps(r));
    }
    static uint32_t checkedSteps(Vec prev, Vec next, Vec increment, Vec twoPi) {
        const __mmask16 stepped = _mm512_cmp_ps_mask(_mm512_add_ps(prev, increment), next, _CMP_EQ_OQ);
        return _mm512_mask_cmp_ps_mask(stepped, next, twoPi, _CMP_LT_OQ);
    }
    static float lane(Vec v, int32_t k) {
        return _mm512_cvtss_f32(_mm512_maskz_permutexvar_ps(0xFFFF, _mm512_set1_epi32(k), v));
    }
    static void store(float* to, Vec v) { _mm512_storeu_ps(to, v); }
    static uint32_t belowZero(const float* sync) {
        return _mm512_cmp_ps_mask(_mm512_loadu_ps(sync), _mm512_setzero_ps(), _CMP_NGE_UQ);
    }
    // readTable in every lane, for phases whose indexes all lie within the 32 entries from
    // lane 0's on (checked; gathers where not): two loads and two permutes.
    static void readNearbyLanes(const float* table, const float* phase, float* out) {
        constexpr __mmask16 all = 0xFFFF;
        const __m512 x = _mm512_mul_ps(_mm512_load_ps(phase), _mm512_set1_ps(kTableScale));
        const __m512i nearest = _mm512_maskz_cvtps_epi32(all, x);
        const __m512 f = _mm512_sub_ps(x, _mm512_maskz_cvtepi32_ps(all, nearest));
        const __m512i i = _mm512_and_si512(nearest, _mm512_set1_epi32(kIndexMask));
        const int32_t first = _mm512_cvtsi512_si32(i);
        const __m512i offset = _mm512_sub_epi32(i, _mm512_set1_epi32(first));
        __m512 here, next;
        if (__builtin_expect(_mm512_cmpgt_epu32_mask(offset, _mm512_set1_epi32(30)) == 0, 1)) {
            const __m512 low = _mm512_loadu_ps(table + first);
            const __m512 high = _mm512_loadu_ps(table + first + 16);
            here = _mm512_permutex2var_ps(low, offset, high);
            next = _mm512_permutex2var_ps(low, _mm512_add_epi32(offset, _mm512_set1_epi32(1)), high);
        } else {
            here = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), all, i, table, 4);
            next = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), all, i, table + 1, 4);
        }
        _mm512_storeu_ps(out, _mm512_add_ps(here, _mm512_mul_ps(f, _mm512_sub_ps(next, here))));
    }
    // readTable in every lane: x = phase·scale, i = nearest, t[i] + f·(t[i+1] − t[i]). The
    // conversions and gathers are the masked forms with every lane on: the same
    // instructions, without the unmasked forms' undefined starting value, of which
    // GCC 12 warns.
    static void readLanes(const float* table, const float* phase, float* out) {
        constexpr __mmask16 all = 0xFFFF;
        const __m512 x = _mm512_mul_ps(_mm512_load_ps(phase), _mm512_set1_ps(kTableScale));
        const __m512i nearest = _mm512_maskz_cvtps_epi32(all, x);
        const __m512 f = _mm512_sub_ps(x, _mm512_maskz_cvtepi32_ps(all, nearest));
        const __m512i i = _mm512_and_si512(nearest, _mm512_set1_epi32(kIndexMask));
        const __m512 here = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), all, i, table, 4);
        const __m512 next = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), all, i, table + 1, 4);
        _mm512_storeu_ps(out, _mm512_add_ps(here, _mm512_mul_ps(f, _mm512_sub_ps(next, here))));
    }
};

}  // namespace

void renderSingleVoiceAvx512(const float* table, VoiceState& state, float increment, const float* sync,
                             float* out, int32_t frames) {
    single_lanes::renderSingleVoice<Avx512Lanes>(table, state, increment, sync, out, frames);
}

}  // namespace oscillator

KERNELS_END

#endif
