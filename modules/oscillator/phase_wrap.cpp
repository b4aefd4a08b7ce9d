#include "phase_wrap.h"

#include <cmath>

namespace oscillator {

float bringPhaseIntoRange(float phase) {
    if (phase < 0.0f && phase >= -kTwoPi) {
        const float wrapped = phase + kTwoPi;  // one cycle back, as the forward wrap does
        if (phaseInRange(wrapped)) return wrapped;
    }
    if (!std::isfinite(phase)) return 0.0f;
    double reduced = std::fmod(static_cast<double>(phase), static_cast<double>(kTwoPi));
    if (reduced < 0.0) reduced += static_cast<double>(kTwoPi);
    const float result = static_cast<float>(reduced);
    // Rounding can land on 2π itself, which is the start of the cycle.
    return (result > 0.0f && result < kTwoPi) ? result : 0.0f;
}

}  // namespace oscillator
