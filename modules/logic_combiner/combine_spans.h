// Block kernels of the logic combiner: one loop per rule, chosen once per call,
// so the per-sample path carries no rule dispatch.
#pragma once

#include <cstdint>

namespace combine {

// out[i] = 0 where gate[i] is 0 (either sign), else the rule's value of a[i]
// and b[i], rounded to float and flushed; for i in [0, count). `out` may be
// one of the inputs.
using SpanRenderer = void (*)(const float* a, const float* b, const float* gate, float* out,
                              int32_t count);

// The kernel for a Mode value; a mode outside 0 to 33 writes zeros.
SpanRenderer spanRenderer(int32_t mode);

}  // namespace combine
