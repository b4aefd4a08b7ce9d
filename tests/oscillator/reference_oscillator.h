// A second, deliberately plain rendering of the oscillator's arithmetic, used
// as the oracle for bit-exact comparisons. It covers the ordinary range only
// (phases that stay in [0, 2π) by one subtraction per sample).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "test_signals.h"

namespace oscillator_test {

constexpr float kStep = 0.024543693f;   // radians per entry
constexpr float kScale = 40.743664f;    // entries per radian
constexpr float kTwoPiF = 6.2831855f;

using Row = std::array<float, 16>;
constexpr Row kSineRow = {1.0f};
constexpr Row kSawRow = {-1.0f, 0.5f,  -0.333f, 0.25f, -0.2f,  0.166f, -0.142f, 0.125f,
                         -0.111f, 0.1f, -0.09f,  0.083f, -0.076f, 0.071f, -0.066f, 0.0f};
constexpr Row kTriSqrRow = {0.5f, 0.09f, -0.5f,  -0.5f, -0.145f, 0.105f,  0.14f,   0.02f,
                            -0.06f, 0.0f, 0.05f, 0.025f, -0.005f, -0.015f, -0.015f, -0.005f};

// Holds the state of one oscillator across calls to render; build must fill the table before the
// first render.
struct ReferenceOscillator {
    std::array<float, 258> table{};
    std::array<float, 7> phase{};
    float lastSync = 0.0f;
    float lastPitch = -20.0f;
    float increment = 0.0f;
    float invSampleRate = 1.0f / 44100.0f;

    // Each entry j is the sum over 16 harmonics of sin(h·j·kStep) times half the row's amplitude,
    // rounded to float after every harmonic; kSineRow thus gives a sine peaking at 0.5.
    void build(const Row& row) {
        for (int j = 0; j < 256; ++j) {
            float entry = 0.0f;
            for (int h = 1; h <= 16; ++h)
                entry = float(double(entry) + std::sin(double(float(h * j) * kStep)) * (double(row[h - 1]) * 0.5));
            table[j] = entry;
        }
    }

    // Rounding to the nearest entry leaves f in [-0.5, 0.5], so a negative f interpolates backward
    // from entry k; entries 256 and 257 are never written by build and stay zero.
    float read(float p) const {
        const float x = p * kScale;
        const float i = std::nearbyint(x);
        const float f = x - i;
        const int k = int(i);
        return table[k] + f * (table[k + 1] - table[k]);
    }

    static float advance(float p, float inc) {
        p += inc;
        if (p >= kTwoPiF) p -= kTwoPiF;
        return p;
    }

    void render(float pitch, float detune, const float* sync, float* out, int frames, int unison) {
        const float offset = detune * 0.001f;
        // A NaN pitch fails both comparisons and keeps the last increment; the starting -20 makes
        // the first real pitch always compute one.
        if (pitch < lastPitch || pitch > lastPitch) {
            if (pitch > 0.95f) pitch = 0.95f;
            lastPitch = pitch;
            // Pitch 0.5 gives 440·2^0 = 440 Hz, an increment of about 0.0627 rad at 44100 Hz; the
            // 0.95 clamp caps this at about 9956 Hz.
            const float frequency = float(440.0 * std::pow(2.0, 10.0 * double(pitch) - 5.0));
            increment = frequency * invSampleRate * kTwoPiF;
        }
        const float wide = offset * 1.15f, widest = offset * 1.3f;
        const float inc[7] = {increment,        increment + offset, increment - offset, increment + wide,
                              increment - wide, increment + widest, increment - widest};
        for (int n = 0; n < frames; ++n) {
            // Voice 0 advances before the restart check, the other voices after it, so after a
            // restart they sit one increment ahead of voice 0.
            phase[0] = advance(phase[0], inc[0]);
            // Only a previous sample below zero or NaN followed by one at or above zero restarts;
            // a previous -0.0 counts as not below.
            const bool restart = !(lastSync >= 0.0f) && sync[n] >= 0.0f;
            lastSync = sync[n];
            if (restart) phase.fill(0.0f);
            if (unison == 0) {
                out[n] = read(phase[0]);
                continue;
            }
            float y[7];
            y[0] = read(phase[0]);
            for (int v = 1; v < 7; ++v) {
                phase[v] = advance(phase[v], inc[v]);
                y[v] = read(phase[v]);
            }
            // The sum runs from y[6] down to y[0]; float addition is not associative, so this
            // order is needed for equal bits.
            out[n] = (y[6] + y[5] + y[4] + y[3] + y[2] + y[1] + y[0]) * 0.33f;
        }
    }
};

// FNV-1a over the bit patterns of the samples.
inline uint32_t checksum(const std::vector<float>& samples) { return signals::digest32(samples.data(), samples.size()); }

}  // namespace oscillator_test
