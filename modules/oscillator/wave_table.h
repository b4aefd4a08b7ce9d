// The single-cycle table every voice reads, and the lookup itself.
#pragma once

#include <cstdint>

#include "harmonic_rows.h"
#include "round_to_int.h"

namespace oscillator {

inline constexpr int kTableLength = 256;     // entries of one cycle
inline constexpr int kTableStorage = 16384;  // entries of storage, all beyond the cycle zero
// A lookup index is masked into this range. Phases in [0, 2π) give indexes 0 .. 256, which
// the mask leaves alone; it only keeps an index that should not occur inside the zeroed storage.
inline constexpr int32_t kIndexMask = 8191;

struct WaveTable {
    // Entries 0 .. 255 hold the current cycle. Entries 256 and 257 stay zero so the last
    // segment interpolates down to zero; the rest stays zero too and is never written.
    alignas(64) float entries[kTableStorage];
};

// Zeroes the whole storage (at open).
void clearWaveTable(WaveTable& table);

// Entry j = Σ over h = 1 .. 16 of sin(h·j·tableStep) · A[h]/2, the sum rounded to float
// after every harmonic. Only entries 0 .. 255 are written.
void buildWaveTable(WaveTable& table, const HarmonicRow& row);

// Linear lookup at a phase in radians: x = phase·tableScale, i = x rounded to nearest
// (ties to even), f = x − i in [−0.5, 0.5]; t[i] + f·(t[i+1] − t[i]). A negative f extends
// the segment i .. i+1 backwards rather than using i−1 .. i.
inline float readTable(const float* table, float phase) {
    const float x = phase * kTableScale;
    const int32_t nearest = roundToNearestInt(x);
    const float f = x - static_cast<float>(nearest);
    const int32_t i = nearest & kIndexMask;
    const float here = table[i];
    return here + f * (table[i + 1] - here);
}

}  // namespace oscillator
