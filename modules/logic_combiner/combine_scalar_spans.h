// Plain kernels kept one sample at a time, for rules made mostly of choices:
// without AVX2 their branches beat two-wide SSE2 code that has to compute
// every alternative and blend without a blend instruction.
#pragma once

#include <cstdint>

namespace combine::scalar {

void stepRuleSpan(const float* a, const float* b, const float* gate, float* out, int32_t count);
void signHalfSpan(const float* a, const float* b, const float* gate, float* out, int32_t count);

}  // namespace combine::scalar
