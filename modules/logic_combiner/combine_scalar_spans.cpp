// Built with the default floating-point settings, so the compiler keeps the
// rules' branches rather than turning them into selects of every alternative.
#include "combine_scalar_spans.h"

#include "combine_rules.h"

namespace combine::scalar {

namespace {

template <Rule rule>
void renderScalar(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float v = gate[i] == 0.0f ? 0.0f : static_cast<float>(rule(double(a[i]), double(b[i])));
        out[i] = flushTiny(v);
    }
}

}  // namespace

void stepRuleSpan(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    renderScalar<stepRule>(a, b, gate, out, count);
}
void signHalfSpan(const float* a, const float* b, const float* gate, float* out, int32_t count) {
    renderScalar<signHalf>(a, b, gate, out, count);
}

}  // namespace combine::scalar
