#include "combine_spans.h"

#include <array>
#include <cstddef>
#include <utility>

#include "combine_rules.h"
#include "combine_scalar_spans.h"
#include "kernel_choice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace combine {

namespace {

// A rule that calls the library runs only where the gate is open.
template <Rule rule>
void renderGatedRule(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float v = gate[i] == 0.0f ? 0.0f : static_cast<float>(rule(double(a[i]), double(b[i])));
        out[i] = flushTiny(v);
    }
}

// A plain-arithmetic rule runs on every sample and the gate selects afterwards:
// a loop without branches, which the compiler vectorises (this file is built
// without floating-point traps, so it may evaluate compares and conversions
// unconditionally; no value changes). flushTiny(0) is 0, so the result is the
// same as gating first.
template <Rule rule>
KERNEL_BODY void plainRuleLoop(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float v = flushTiny(static_cast<float>(rule(double(a[i]), double(b[i]))));
        out[i] = gate[i] == 0.0f ? 0.0f : v;
    }
}

template <Rule rule>
void renderPlainRule(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    plainRuleLoop<rule>(a, b, gate, out, count);
}

bool overlaps(const float* a, const float* b, int32_t count) { return a < b + count && b < a + count; }

// Rule 18 needs its loop only for x above 3, which audio rarely reaches: a
// first pass runs the branch-free short form on every sample and counts the
// long ones, a second pass redoes those few.
KERNEL_BODY int64_t steppedProductShortPass(const float* a, const float* b, const float* gate, float* out,
                                            int32_t count) {
    int64_t longTurns = 0;  // as wide as a double, so the count shares its lanes
    for (int32_t i = 0; i < count; ++i) {
        const double x = double(a[i]) + double(b[i]);
        longTurns += x > 3.0 ? 1 : 0;
        const float v = flushTiny(static_cast<float>(steppedProductShort(x)));
        out[i] = gate[i] == 0.0f ? 0.0f : v;
    }
    return longTurns;
}

void steppedProductLongPass(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const double x = double(a[i]) + double(b[i]);
        if (x > 3.0 && gate[i] != 0.0f) out[i] = flushTiny(static_cast<float>(steppedProductLong(x)));
    }
}

using ShortPass = int64_t (*)(const float* a, const float* b, const float* gate, float* out, int32_t count);

// The two passes, the first at the caller's vector width. When the output
// overwrites an input the second pass could not re-read it, so that case goes
// sample by sample.
template <ShortPass shortPass>
KERNEL_BODY void steppedProductTwoPasses(const float* a, const float* b, const float* gate, float* out,
                                         int32_t count) {
    if (overlaps(out, a, count) || overlaps(out, b, count)) {
        renderGatedRule<steppedProduct>(a, b, gate, out, count);
        return;
    }
    if (shortPass(a, b, gate, out, count) != 0) steppedProductLongPass(a, b, gate, out, count);
}

#if defined(__SSE2__)
// Without AVX2 the compiler leaves the short pass scalar, so it is spelled out
// here two doubles wide: the same operations in the same order as
// steppedProductShort, with selects made of masks.
__m128d select(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

__m128d steppedProductShortSse2(__m128d x) {
    const __m128d factor = _mm_sub_pd(x, _mm_set1_pd(1.0));
    const __m128d once = _mm_mul_pd(x, factor);
    const __m128d twice = _mm_mul_pd(once, factor);
    const __m128d thrice = _mm_mul_pd(twice, factor);
    __m128d v = select(_mm_cmple_pd(x, _mm_set1_pd(2.0)), twice, thrice);
    v = select(_mm_cmple_pd(x, _mm_set1_pd(1.0)), once, v);
    return select(_mm_cmpgt_pd(x, _mm_setzero_pd()), v, x);
}

int64_t steppedProductShortPassSse2(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    const __m128 tiny = _mm_set1_ps(kTinyOffset);
    const __m128 outputNaN = _mm_set1_ps(kOutputNaN);
    const __m128d three = _mm_set1_pd(3.0);
    __m128d anyLong = _mm_setzero_pd();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 va = _mm_loadu_ps(a + i);
        const __m128 vb = _mm_loadu_ps(b + i);
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(va), _mm_cvtps_pd(vb));
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(va, va)), _mm_cvtps_pd(_mm_movehl_ps(vb, vb)));
        anyLong = _mm_or_pd(anyLong, _mm_or_pd(_mm_cmpgt_pd(low, three), _mm_cmpgt_pd(high, three)));
        __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(steppedProductShortSse2(low)), _mm_cvtpd_ps(steppedProductShortSse2(high)));
        v = _mm_sub_ps(_mm_add_ps(v, tiny), tiny);
        const __m128 isNaN = _mm_cmpunord_ps(v, v);
        v = _mm_or_ps(_mm_andnot_ps(isNaN, v), _mm_and_ps(isNaN, outputNaN));
        const __m128 closed = _mm_cmpeq_ps(_mm_loadu_ps(gate + i), _mm_setzero_ps());
        _mm_storeu_ps(out + i, _mm_andnot_ps(closed, v));
    }
    return _mm_movemask_pd(anyLong) + steppedProductShortPass(a + i, b + i, gate + i, out + i, count - i);
}
constexpr ShortPass kPlainShortPass = &steppedProductShortPassSse2;
#else
constexpr ShortPass kPlainShortPass = &steppedProductShortPass;
#endif

void renderSteppedProduct(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    steppedProductTwoPasses<kPlainShortPass>(a, b, gate, out, count);
}

#if KERNELS_WIDE
KERNELS_AVX2_BEGIN
// The same loop four doubles wide. Vector adds, multiplies, divides, compares
// and conversions round exactly as the scalar ones, so the bits are the same.
template <Rule rule>
void renderPlainRuleAvx2(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    plainRuleLoop<rule>(a, b, gate, out, count);
}

void renderSteppedProductAvx2(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    steppedProductTwoPasses<&steppedProductShortPass>(a, b, gate, out, count);
}
KERNELS_END
#endif

void renderSilence(const float*, const float*, const float*, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
}

template <std::size_t... Mode>
constexpr auto makeSpanTable(std::index_sequence<Mode...>) {
    return std::array<SpanRenderer, sizeof...(Mode)>{
        (callsLibrary(int32_t(Mode)) ? &renderGatedRule<kRules[Mode]> : &renderPlainRule<kRules[Mode]>)...};
}

constexpr SpanKernels kPlainSpans = [] {
    auto spans = makeSpanTable(std::make_index_sequence<kRuleCount>{});
    spans[18] = &renderSteppedProduct;
    spans[32] = &scalar::stepRuleSpan;
    spans[33] = &scalar::signHalfSpan;
    return spans;
}();

#if KERNELS_WIDE
template <std::size_t... Mode>
constexpr auto makeAvx2SpanTable(std::index_sequence<Mode...>) {
    return std::array<SpanRenderer, sizeof...(Mode)>{
        (callsLibrary(int32_t(Mode)) ? &renderGatedRule<kRules[Mode]> : &renderPlainRuleAvx2<kRules[Mode]>)...};
}

constexpr SpanKernels kAvx2Spans = [] {
    auto spans = makeAvx2SpanTable(std::make_index_sequence<kRuleCount>{});
    spans[18] = &renderSteppedProductAvx2;
    return spans;
}();
#endif

}  // namespace

const kernels::Table<const SpanKernels*> kSpanKernels = {
    &kPlainSpans,
#if KERNELS_WIDE
    &kAvx2Spans,
#else
    nullptr,
#endif
    nullptr,
};

SpanRenderer spanRenderer(const SpanKernels& spans, int32_t mode) {
    if (mode < 0 || mode >= kRuleCount) return &renderSilence;
    return spans[static_cast<std::size_t>(mode)];
}

}  // namespace combine
