/*
 * Maps a pitch sample to Hz, one octave per 0.1, and Hz to radians per sample.
 */
#include "pitch_law.h"

#include <cmath>

#include "phase_wrap.h"

namespace oscillator {

float frequencyForPitch(float pitch) {
    // Example: 0.6 gives exponent 1, so 880 Hz.
    const double exponent = 10.0 * static_cast<double>(pitch) - 5.0;
    return static_cast<float>(440.0 * std::pow(2.0, exponent));
}

float phaseIncrementFor(float frequency, float invSampleRate) {
    return frequency * invSampleRate * kTwoPi;
}

}  // namespace oscillator
