// The amplitudes of harmonics 1 to 16 for every Wave value, and the two
// constants that relate table entries to radians. Plain data: no framework.
#pragma once

#include <array>

namespace oscillator {

inline constexpr int kWaveCount = 33;      // Wave values 0 (silence) to 32
inline constexpr int kHarmonicCount = 16;  // harmonics 1 to 16

// Row r holds A[r][1] .. A[r][16] at indexes 0 .. 15.
using HarmonicRow = std::array<float, kHarmonicCount>;
using HarmonicRows = std::array<HarmonicRow, kWaveCount>;

// Radians per table entry, 2π/256 as the float 0x3CC90FDB.
inline constexpr float kTableStep = 0.024543693f;
// Table entries per radian, 256/(2π) as the float 0x4222F983.
inline constexpr float kTableScale = 40.743664f;

// Fills all 33 rows; row 0 and every value outside 1 .. 32 stand for silence.
void buildHarmonicRows(HarmonicRows& rows);

// The row index for a Wave value; anything outside 0 .. 32 selects the silent
// row 0, so no value a host writes can reach past the rows.
inline constexpr int rowIndexForWave(int wave) { return (wave >= 0 && wave < kWaveCount) ? wave : 0; }

inline const HarmonicRow& rowForWave(const HarmonicRows& rows, int wave) { return rows[rowIndexForWave(wave)]; }

}  // namespace oscillator
