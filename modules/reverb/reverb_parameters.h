// The reverb's control mapping: Size to feedback, Damp to the lowpass corner and
// its coefficients, Mode to the delay-line lengths. Plain functions of their
// inputs, so that each value can be checked on its own.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace reverb {

inline constexpr int kLineCount = 8;

// The last position of each line's cycle (the cycle has one position more), line 0 first.
inline constexpr int16_t kLengthsModeA[kLineCount] = {639, 609, 568, 537, 507, 464, 435, 403};
inline constexpr int16_t kLengthsModeB[kLineCount] = {649, 623, 576, 544, 517, 467, 443, 376};
// The shortest or the longest of all those lengths.
constexpr int16_t extremeLength(bool longest) {
    int16_t extreme = kLengthsModeA[0];
    for (const int16_t* row : {kLengthsModeA, kLengthsModeB})
        for (int line = 0; line < kLineCount; ++line)
            if (longest ? row[line] > extreme : row[line] < extreme) extreme = row[line];
    return extreme;
}
// A run of the network must fit inside the shortest line.
inline constexpr int16_t kShortestLength = extremeLength(false);
// Positions 0 … kLongestLength are all a line ever uses.
inline constexpr int16_t kLongestLength = extremeLength(true);

// The loop gain is held inside ±0.99: above it the lines would ring for ever,
// below −1 they would grow without bound.
inline constexpr double kFeedbackCeiling = 0.99;
inline constexpr double kFeedbackFloor = -0.99;
inline constexpr float kLowestCutoff = 100.0f;  // Hz

// Second-order lowpass (Q = 1), bilinear transform with prewarping.
struct LowpassCoefficients {
    float k = 0.0f;
    float a0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// feedback = 0.8 + 0.2 × size, in double and kept in double; held in [−0.99, 0.99]
// (a NaN size lands on the ceiling).
double feedbackFromSize(float size);

// One third of the sample rate: the highest corner the lowpass may have.
float maxCutoffFor(float rate);

// cutoff = damp × 0.5 × maxCutoff in Hz, held in [100, maxCutoff]; a NaN gives 100.
float cutoffFromDamp(float damp, float maxCutoff);

// k = 1 / tan(3.14159 × cutoff / rate) in double, stored as float; the rest in
// float from the stored k and a0.
LowpassCoefficients lowpassFor(float cutoff, float rate);

// The row of lengths mode 1 (A) or 2 (B) selects; null for any other value,
// which keeps the lengths in force.
const int16_t* delayLengthsFor(int16_t mode);

// What flushTiny adds and takes away: the float nearest 1e-18, in double.
inline constexpr double kFlushOffset = double(1.0e-18f);

// Rounds a lowpass output to a multiple of 2^-112 by adding and taking away
// (the float nearest) 1e-18 in double: magnitudes below about 9.6e-35, every
// denormal among them, become exactly 0, so a decayed tail ends in true silence.
// A flushed value comes back unchanged.
inline float flushTiny(float value) { return float((double(value) + kFlushOffset) - kFlushOffset); }

// flushTiny returns every value of this magnitude or more unchanged (the
// largest it changes lies just below), so the kernels skip it for a group
// with nothing smaller, and no NaN, in it.
inline constexpr float kFlushLeavesFrom = 0x1p-89f;

}  // namespace reverb
