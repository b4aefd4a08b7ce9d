// readTable on eight phases at once with AVX2 gathers, for the AVX2 voice
// kernels. Level code: included only inside the AVX2 region (kernel_choice.h),
// after <immintrin.h> and wave_table.h, so its copy is compiled for that level
// in the including file alone.
#pragma once

namespace oscillator {
namespace {

// x = phase·scale, i = nearest, t[i] + f·(t[i+1] − t[i]) in every lane.
inline __m256 gatheredLookup(const float* table, __m256 phase) {
    const __m256 x = _mm256_mul_ps(phase, _mm256_set1_ps(kTableScale));
    const __m256i nearest = _mm256_cvtps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(nearest));
    const __m256i i = _mm256_and_si256(nearest, _mm256_set1_epi32(kIndexMask));
    const __m256 here = _mm256_i32gather_ps(table, i, 4);
    const __m256 next = _mm256_i32gather_ps(table + 1, i, 4);
    return _mm256_add_ps(here, _mm256_mul_ps(f, _mm256_sub_ps(next, here)));
}

}  // namespace
}  // namespace oscillator
