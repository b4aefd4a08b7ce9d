// What a resonator of the bank is fed for one input sample.
#pragma once

#include <bit>
#include <cstdint>

// An infinite or NaN sample enters the bank as 0: inside the resonators'
// feedback it would turn every later output sample into NaN. Every finite
// sample passes unchanged, so finite renders keep their bits.
[[gnu::always_inline]] inline float bankInput(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}
