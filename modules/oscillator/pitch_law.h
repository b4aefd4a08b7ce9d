// One volt per octave around 440 Hz. A sample of p stands for 10·p volts:
// 0.5 (5 V) is 440 Hz, 0 V is 13.75 Hz, and the top is held at 9.5 V.
#pragma once

namespace oscillator {

inline constexpr float kPitchCeiling = 0.95f;  // 9.5 V, about 9956 Hz

// 440 · 2^(10·p − 5) Hz, the exponent, power and product in double, stored as float.
float frequencyForPitch(float pitch);

// Voice 1's advance in radians per sample: frequency · invSampleRate · 2π, in float, left to right.
float phaseIncrementFor(float frequency, float invSampleRate);

}  // namespace oscillator
