// What a resonator of the bank is fed for one input sample.
#pragma once

#include <bit>
#include <cstdint>

// Far beyond any signal in volts, and low enough that no band can overflow:
// a resonator's peak gain is below 400, so a product of two band signals stays
// under 1e29 and a sum of 127 of them is far from the float range.
inline constexpr float kBankInputLimit = 1e12f;

// An infinite or NaN sample enters the bank as 0, and a finite one beyond
// ±kBankInputLimit at the limit: either would otherwise make a band infinite
// and then NaN, and inside the resonators' feedback every later output sample
// with it. Every other sample passes unchanged, so renders keep their bits.
[[gnu::always_inline]] inline float bankInput(float x) {
    if ((std::bit_cast<uint32_t>(x) & 0x7f800000u) == 0x7f800000u) return 0.0f;
    return x > kBankInputLimit ? kBankInputLimit : (x < -kBankInputLimit ? -kBankInputLimit : x);
}
