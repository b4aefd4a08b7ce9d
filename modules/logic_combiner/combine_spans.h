// Block kernels of the logic combiner: one loop per rule, chosen once per call,
// so the per-sample path carries no rule dispatch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "combine_rules.h"
#include "kernel_choice.h"

namespace combine {

// out[i] = 0 where gate[i] is 0 (either sign), else the rule's value of a[i]
// and b[i], rounded to float and flushed; for i in [0, count). `out` may be
// one of the inputs.
using SpanRenderer = void (*)(const float* a, const float* b, const float* gate, float* out,
                              int32_t count);

// Every rule's kernel at one level, indexed by Mode.
using SpanKernels = std::array<SpanRenderer, std::size_t(kRuleCount)>;

// The rules' kernels of each level this build has, for kernels::choose. The
// AVX2 set is built in a target region of combine_spans.cpp (kernel_choice.h),
// so the rules' inline functions stay baseline code outside it.
extern const kernels::Table<const SpanKernels*> kSpanKernels;

// The kernel for a Mode value among `spans`; a mode outside 0 to 33 writes zeros.
SpanRenderer spanRenderer(const SpanKernels& spans, int32_t mode);

}  // namespace combine
