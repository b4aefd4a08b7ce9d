// The vector operations of the wide kernels, one struct per level: lanes V of
// W floats, load, store, broadcast, add, sub, mul, div, abs,
// select(a, b, ifGreater, otherwise) (per lane: a > b ? ifGreater : otherwise),
// storeLanes(p, v, first, end) (lanes first ≤ j < end only),
// storeBlocks(p, stride, v) (128-bit lane q of v to p + q·stride, with no
// shuffle: a store takes a lane out by itself) and transposeInLanes(a, b, c, d)
// (4 × 4 inside each 128-bit lane: lane element e of row r swaps with element
// r of row e). Shared by the bank kernels and the benchmark's arithmetic
// bound, so both run the same instructions.
//
// Each struct sits in its level's region (kernel_choice.h) and in an anonymous
// namespace: every file that includes this has its own copy, compiled for that
// level, which no other file's code can reach.
#pragma once

#include "kernel_choice.h"

#if KERNELS_WIDE

// GCC 12 reports its own _mm512_undefined_ps() placeholders in the shuffle
// intrinsics as uninitialised; the warning concerns the header, not this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace vocoder_lanes {
namespace {

KERNELS_AVX2_BEGIN

struct Avx2 {
    using V = __m256;
    static constexpr int W = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm256_set1_ps(x); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V abs(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    // a > b (ordered, so a NaN takes `otherwise` as in the plain kernel). Bitwise
    // (otherwise ^ (mask & (ifGreater ^ otherwise))) picks exactly one of the
    // two, in single-cycle operations where a variable blend takes several.
    static V select(V a, V b, V ifGreater, V otherwise) {
        const V mask = _mm256_cmp_ps(a, b, _CMP_GT_OQ);
        return _mm256_xor_ps(otherwise, _mm256_and_ps(mask, _mm256_xor_ps(ifGreater, otherwise)));
    }
    static void storeLanes(float* p, V v, int first, int end) {
        if (first == 0 && end == W) return store(p, v);
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i mask = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(end), lane),
                                              _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(first - 1)));
        _mm256_maskstore_ps(p, mask, v);
    }

    static void storeBlocks(float* p, int stride, V v) {
        _mm_storeu_ps(p, _mm256_castps256_ps128(v));
        _mm_storeu_ps(p + stride, _mm256_extractf128_ps(v, 1));
    }
    static void transposeInLanes(V& a, V& b, V& c, V& d) {
        const V ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
        const V cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
        a = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
        c = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
        d = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

KERNELS_END

KERNELS_AVX512_BEGIN

struct Avx512 {
    using V = __m512;
    static constexpr int W = 16;

    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm512_set1_ps(x); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V abs(V v) { return _mm512_abs_ps(v); }
    // a > b (ordered, so a NaN takes `otherwise` as in the plain kernel).
    static V select(V a, V b, V ifGreater, V otherwise) {
        return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ), otherwise, ifGreater);
    }
    static void storeLanes(float* p, V v, int first, int end) {
        if (first == 0 && end == W) return store(p, v);
        const __mmask16 mask = __mmask16(((1u << end) - 1u) & ~((1u << first) - 1u));
        _mm512_mask_storeu_ps(p, mask, v);
    }

    static void storeBlocks(float* p, int stride, V v) {
        _mm_storeu_ps(p, _mm512_castps512_ps128(v));
        _mm_storeu_ps(p + stride, _mm512_extractf32x4_ps(v, 1));
        _mm_storeu_ps(p + 2 * stride, _mm512_extractf32x4_ps(v, 2));
        _mm_storeu_ps(p + 3 * stride, _mm512_extractf32x4_ps(v, 3));
    }
    static void transposeInLanes(V& a, V& b, V& c, V& d) {
        const V ab0 = _mm512_unpacklo_ps(a, b), ab1 = _mm512_unpackhi_ps(a, b);
        const V cd0 = _mm512_unpacklo_ps(c, d), cd1 = _mm512_unpackhi_ps(c, d);
        a = _mm512_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm512_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
        c = _mm512_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
        d = _mm512_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

KERNELS_END

}  // namespace
}  // namespace vocoder_lanes

#endif
