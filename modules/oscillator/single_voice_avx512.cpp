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
    static Vec sub(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
    static uint32_t sameBelow(Vec stepped, Vec next, Vec twoPi) {
        const __mmask16 same = _mm512_cmp_ps_mask(stepped, next, _CMP_EQ_OQ);
        return _mm512_mask_cmp_ps_mask(same, next, twoPi, _CMP_LT_OQ);
    }
    static Vec wrapOnce(Vec v, Vec twoPi) {
        return _mm512_mask_sub_ps(v, _mm512_cmp_ps_mask(v, twoPi, _CMP_GE_OQ), v, twoPi);
    }
    static float lane(Vec v, int32_t k) {
        return _mm512_cvtss_f32(_mm512_maskz_permutexvar_ps(kAll, _mm512_set1_epi32(k), v));
    }
    static void store(float* to, Vec v) { _mm512_storeu_ps(to, v); }
    static uint32_t belowZero(const float* sync) {
        return _mm512_cmp_ps_mask(_mm512_loadu_ps(sync), _mm512_setzero_ps(), _CMP_NGE_UQ);
    }
    // readTable in every lane: x = phase·scale, i = nearest, t[i] + f·(t[i+1] − t[i]).
    static void readLanes(const float* table, const float* phase, float* out) {
        const Lookup at(phase);
        at.store(out, gather(table, at.index), gather(table + 1, at.index));
    }
    // The same where every index lies within the 31 entries from lane 0's on, so that
    // t[i] and t[i+1] both come from the 32 entries two loads give, picked by permutes
    // (a vector that wraps or restarts in between gathers).
    static void readNearbyLanes(const float* table, const float* phase, float* out) {
        const Lookup at(phase);
        const int32_t first = _mm512_cvtsi512_si32(at.index);
        const __m512i offset = _mm512_sub_epi32(at.index, _mm512_set1_epi32(first));
        if (__builtin_expect(_mm512_cmpgt_epu32_mask(offset, _mm512_set1_epi32(30)) != 0, 0))
            return at.store(out, gather(table, at.index), gather(table + 1, at.index));
        const __m512 low = _mm512_loadu_ps(table + first);
        const __m512 high = _mm512_loadu_ps(table + first + 16);
        at.store(out, _mm512_permutex2var_ps(low, offset, high),
                 _mm512_permutex2var_ps(low, _mm512_add_epi32(offset, _mm512_set1_epi32(1)), high));
    }

    // The conversions, gathers and permutes here are the masked forms with every lane on:
    // the same instructions, without the unmasked forms' undefined starting value, of
    // which GCC 12 warns.
    static constexpr __mmask16 kAll = 0xFFFF;
    struct Lookup {
        explicit Lookup(const float* phase)
            : x(_mm512_mul_ps(_mm512_load_ps(phase), _mm512_set1_ps(kTableScale))),
              nearest(_mm512_maskz_cvtps_epi32(kAll, x)),
              index(_mm512_and_si512(nearest, _mm512_set1_epi32(kIndexMask))) {}
        void store(float* out, __m512 here, __m512 next) const {
            const __m512 f = _mm512_sub_ps(x, _mm512_maskz_cvtepi32_ps(kAll, nearest));
            _mm512_storeu_ps(out, _mm512_add_ps(here, _mm512_mul_ps(f, _mm512_sub_ps(next, here))));
        }
        __m512 x;
        __m512i nearest;
        __m512i index;
    };
    static __m512 gather(const float* table, __m512i index) {
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), kAll, index, table, 4);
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
