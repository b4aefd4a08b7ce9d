#include "wave_table.h"

#include <cmath>
#include <cstring>

namespace oscillator {

void clearWaveTable(WaveTable& table) { std::memset(table.entries, 0, sizeof table.entries); }

void buildWaveTable(WaveTable& table, const HarmonicRow& row) {
    for (int j = 0; j < kTableLength; ++j) {
        float entry = 0.0f;
        for (int h = 1; h <= kHarmonicCount; ++h) {
            // h·j is exact as an integer; its product with the float step is a float, the
            // sine and the weighting are double, and the sum is rounded back each time.
            const float angle = static_cast<float>(h * j) * kTableStep;
            const double partial = std::sin(static_cast<double>(angle)) *
                                   (static_cast<double>(row[h - 1]) * 0.5);
            entry = static_cast<float>(static_cast<double>(entry) + partial);
        }
        table.entries[j] = entry;
    }
}

}  // namespace oscillator
