// A plain model of the reverb, one sample at a time exactly as the network is
// described, kept apart from the product code. It is the oracle the module and
// every kernel are compared with, bit for bit. Like the product, it keeps
// non-finite input out of the lines and holds the feedback at −0.99 from below.
#pragma once

#include <cmath>
#include <cstdint>

namespace reference {

inline constexpr int kLines = 8;
inline constexpr int16_t kModeA[kLines] = {639, 609, 568, 537, 507, 464, 435, 403};
inline constexpr int16_t kModeB[kLines] = {649, 623, 576, 544, 517, 467, 443, 376};

inline double feedback(float size) {
    double f = 0.8 + 0.2 * double(size);
    if (!(f < 0.99)) f = 0.99;
    if (f < -0.99) f = -0.99;
    return f;
}

inline float cutoff(float damp, float maxCutoff) {
    float c = damp * 0.5f * maxCutoff;
    if (!(c > 100.0f)) c = 100.0f;
    if (!(c < maxCutoff)) c = maxCutoff;
    return c;
}

inline float flush(float value) {
    const double c = double(1.0e-18f);
    return float((double(value) + c) - c);
}

struct Reverb {
    float line[kLines][1000] = {};
    int pos[kLines] = {};
    int length[kLines] = {639, 609, 568, 537, 507, 464, 435, 403};
    float rate = 44100.0f, maxCutoff = 0.0f;
    float k = 0.0f, a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float x0 = 0.0f, x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float sum = 0.0f, heldOut = 0.0f;

    void open(float sampleRate) {
        rate = sampleRate;
        maxCutoff = rate * 0.33333334f;
    }

    void setParameters(float damp, int16_t mode) {
        const float c = cutoff(damp, maxCutoff);
        k = float(1.0 / std::tan(3.14159 * double(c) / double(rate)));
        a0 = 1.0f / (k * (k + 1.0f) + 1.0f);
        a1 = 2.0f * a0;
        a2 = a0;
        b1 = 2.0f * a0 * (1.0f - k * k);
        b2 = a0 * (k * k + (1.0f - k));
        const int16_t* row = mode == 1 ? kModeA : mode == 2 ? kModeB : nullptr;
        if (row != nullptr)
            for (int i = 0; i < kLines; ++i) length[i] = row[i];
    }

    void step(float x, float& outSample, double fb) {
        if (x != 0.0f && !std::isnan(x)) outSample = x;
        if (outSample != 0.0f && !std::isnan(outSample)) {
            const float input = std::isfinite(x) ? x : 0.0f;
            for (int i = 0; i < kLines; ++i) line[i][pos[i]] = float(fb * double(input + line[i][pos[i]]));
            for (int i = 0; i < kLines; ++i) pos[i] = pos[i] >= length[i] ? 0 : pos[i] + 1;
            float total = line[7][pos[7]];
            for (int i = 6; i >= 0; --i) total = total + line[i][pos[i]];
            sum = 0.1f * total;
            x2 = x1;
            x1 = x0;
            x0 = sum;
            const float y = a0 * x0 + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
            y2 = y1;
            y1 = y;
            heldOut = y;
        }
        heldOut = flush(heldOut);
        outSample = heldOut;
    }

    // One block as the host hands it: controls read at the block's first sample.
    void process(const float* in, const float* size, const float* damp, int16_t mode, float* out,
                 int32_t offset, int32_t frames) {
        const double fb = feedback(size[offset]);
        setParameters(damp[offset], mode);
        for (int32_t i = offset; i < offset + frames; ++i) step(in[i], out[i], fb);
    }
};

}  // namespace reference
