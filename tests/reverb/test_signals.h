// Deterministic signals and a bit-exact digest, identical on every platform.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace signals {

// Uniform noise in [−1, 1) from a 32-bit LCG; every value is an exact float.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return float(int32_t(state_ >> 8) - (1 << 23)) * (1.0f / 8388608.0f);
    }
    uint32_t nextBits() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

// FNV-1a over the bit patterns of the samples.
inline uint64_t digest(const float* samples, size_t count, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The first index at which the two buffers differ in their bits, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i])) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

}  // namespace signals
