// The per-band state of the vocoder's filter bank, shared by every bank kernel.
// Arrays are indexed by storage index k: band k = B is the lowest band, k = 1
// the highest, and index 0 is never run. Entries above the running band count
// keep their state, so a band resumes where it stopped when the count grows again.
#pragma once

#include <cstdint>

inline constexpr int32_t kBandStorage = 128;
// Output = (sum of the weighted bands) / B × kOutputScale.
inline constexpr float kOutputScale = 15.0f;
// Samples the wide kernels run per pass over a group of bands.
inline constexpr int32_t kBankTile = 16;

struct VocoderBankState {
    // Resonator coefficients per band: y = bandGain·x + feedback1·y[n−1] + feedback2·y[n−2].
    alignas(64) float bandCos[kBandStorage] = {};
    alignas(64) float bandGain[kBandStorage] = {};
    alignas(64) float feedback1[kBandStorage] = {};
    alignas(64) float feedback2[kBandStorage] = {};
    // Modulator resonators (their last two outputs) and their peak followers.
    alignas(64) float modPrev1[kBandStorage] = {};
    alignas(64) float modPrev2[kBandStorage] = {};
    alignas(64) float envelope[kBandStorage] = {};
    // Carrier resonators (their last two outputs).
    alignas(64) float carPrev1[kBandStorage] = {};
    alignas(64) float carPrev2[kBandStorage] = {};

    float attackCoef = 0.0f;  // follower coefficient while the band rises
    float decayCoef = 0.0f;   // follower coefficient while the band holds or falls

    // Scratch of the wide kernels: each band's carrier × envelope products of
    // a tile, in blocks of four bands (vocoder_bank_wide.h); two areas, used
    // by alternate tiles.
    alignas(64) float products[2][kBandStorage * kBankTile] = {};
};
