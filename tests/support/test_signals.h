// Deterministic signals and a bit-exact digest, identical on every platform.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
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
    void fill(std::vector<float>& buffer, float gain = 1.0f) {
        for (float& sample : buffer) sample = gain * next();
    }
    uint32_t nextBits() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// FNV-1a over the bit patterns of the samples, low byte first, in the width
// of `Hash` with that width's prime.
template <class Hash>
Hash fnv1a(const float* samples, size_t count, Hash hash, Hash prime) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = bitsOf(samples[i]);
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= prime;
        }
    }
    return hash;
}

inline uint64_t digest(const float* samples, size_t count, uint64_t hash = 14695981039346656037ull) {
    return fnv1a<uint64_t>(samples, count, hash, 1099511628211ull);
}

// The 32-bit digest, for the shorter golden values.
inline uint32_t digest32(const float* samples, size_t count, uint32_t hash = 2166136261u) {
    return fnv1a<uint32_t>(samples, count, hash, 16777619u);
}

// The first index at which the two buffers differ in their bits, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i])) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

}  // namespace signals
