// Keeping a voice's phase in [0, 2π). The ordinary case is one subtraction of
// 2π when a cycle completes; anything else (a voice running backwards, an
// increment of 2π or more, a phase that is not a number) is brought back by a
// rare path, so the ordinary one stays exactly one compare and one subtraction.
#pragma once

#include <bit>
#include <cstdint>

namespace oscillator {

// 2π as the float 0x40C90FDB, used for every phase wrap.
inline constexpr float kTwoPi = 6.2831855f;
static_assert(std::bit_cast<uint32_t>(kTwoPi) == 0x40C90FDBu);

inline bool phaseInRange(float phase) { return phase >= 0.0f && phase < kTwoPi; }

// A phase still outside [0, 2π) after the ordinary wrap: one cycle added for a voice
// running backwards; otherwise a full reduction; 0 for a phase that is not finite.
float bringPhaseIntoRange(float phase);

// The ordinary wrap, then the rare path if that was not enough.
inline float wrapPhaseRare(float phase) {
    if (phase >= kTwoPi) phase -= kTwoPi;
    return phaseInRange(phase) ? phase : bringPhaseIntoRange(phase);
}

// phase + increment, kept in [0, 2π). For a phase in range and an increment in [0, 2π)
// this is the plain add-then-subtract-once; the test is one well-predicted branch.
inline float advancePhase(float phase, float increment) {
    phase += increment;
    if (__builtin_expect(!phaseInRange(phase), 0)) phase = wrapPhaseRare(phase);
    return phase;
}

}  // namespace oscillator
