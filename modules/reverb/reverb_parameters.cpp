/*
 * Plain mappings from the controls to the network's values. Each one is clamped, and its
 * comparisons are arranged so that a NaN lands on a fixed bound.
 */
#include "reverb_parameters.h"

#include <cmath>

namespace reverb {

double feedbackFromSize(float size) {
    double feedback = 0.8 + 0.2 * double(size);
    // Negated so that a NaN, which fails every comparison, takes the ceiling. A size of 1 gives
    // 1.0, which is held to 0.99.
    if (!(feedback < kFeedbackCeiling)) feedback = kFeedbackCeiling;
    if (feedback < kFeedbackFloor) feedback = kFeedbackFloor;
    return feedback;
}

float maxCutoffFor(float rate) { return rate * 0.33333334f; }

float cutoffFromDamp(float damp, float maxCutoff) {
    float cutoff = damp * 0.5f * maxCutoff;
    // At 44100 Hz, maxCutoff is about 14700 and a damp of 1 gives about 7350 Hz. A damp of 0 or
    // NaN becomes 100.
    if (!(cutoff > kLowestCutoff)) cutoff = kLowestCutoff;
    if (!(cutoff < maxCutoff)) cutoff = maxCutoff;
    return cutoff;
}

LowpassCoefficients lowpassFor(float cutoff, float rate) {
    // 3.14159 rather than π: the corner sits where the module has always put it.
    constexpr double kPrewarpPi = 3.14159;
    LowpassCoefficients c;
    c.k = float(1.0 / std::tan(kPrewarpPi * double(cutoff) / double(rate)));
    c.a0 = 1.0f / (c.k * (c.k + 1.0f) + 1.0f);
    c.a1 = 2.0f * c.a0;
    c.a2 = c.a0;
    c.b1 = 2.0f * c.a0 * (1.0f - c.k * c.k);
    c.b2 = c.a0 * (c.k * c.k + (1.0f - c.k));
    return c;
}

const int16_t* delayLengthsFor(int16_t mode) {
    if (mode == 1) return kLengthsModeA;
    if (mode == 2) return kLengthsModeB;
    // updateParameters treats null as keeping the lengths already in force.
    return nullptr;
}

}  // namespace reverb
