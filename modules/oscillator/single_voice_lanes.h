// The single-voice loop split in two passes over a chunk of frames, for one
// level's `Lanes` (kWidth lanes of floats):
//
// 1. Phases. Only phase += increment is a true recurrence, and it is one a
//    vector can still take several steps of at once: inside one binade of the
//    phase every add rounds the increment to the same step r, so the next
//    phases are phase + k·r. That is a guess, and each lane checks it with
//    the very operation it replaces: lane k is right when fl(guess[k−1] +
//    increment) == guess[k] and no wrap is due (guess[k] < 2π). Starting from
//    a true phase, every lane up to the first failed check holds the true
//    phase, whatever the guess was; where a check fails (a binade boundary, a
//    wrap), that lane's ordinary step (its add, wrapped once) is the true
//    phase there, and a new guess starts from it. Restarts from Sync are found
//    first, as a bit mask, and cut the frames into stretches the runs cannot
//    cross.
// 2. Lookups. readTable of each phase, kWidth at a time: the same multiply,
//    conversion in the current rounding mode and interpolation per lane.
//
// So every output and the final phase are the plain loop's bits. What Lanes
// provides:
//   Vec, kWidth, kAllLanes       a vector of floats, its lane count, the mask of all lanes
//   broadcast(x)                 every lane x
//   multiples(r, first)          lane k: float(first + k) · r
//   add(a, b), sub(a, b)         lane by lane
//   sameBelow(stepped, next, twoPi)
//                                bit k set where stepped[k] == next[k] < 2π
//   wrapOnce(v, twoPi)           v − 2π in the lanes where v ≥ 2π
//   lane(v, k)                   lane k of v
//   store(to, v)                 kWidth floats (to need not be aligned)
//   belowZero(sync)              bit k set where sync[k] is not ≥ 0 (NaN too)
//   readLanes(table, phase, out) readTable of kWidth phases into out
//   readNearbyLanes(table, phase, out)
//                                optional: the same, quicker where the phases' indexes
//                                lie close together, as a run's do below
//                                kNearbyIncrementLimit (it checks, and falls back)
// Level code: included by each level's kernel file inside its region
// (kernel_choice.h) after the headers it needs; everything here sits in an
// anonymous namespace, so each level's file has its own copy.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "oscillator_voices.h"
#include "phase_wrap.h"
#include "wave_table.h"

namespace oscillator::single_lanes {
namespace {

inline constexpr int32_t kChunk = 256;  // frames whose phases are found before they are looked up

// Up to this increment (about 1.75 kHz at 44.1 kHz) the runs pay: at higher
// pitches a binade holds too few phases for a vector of guesses, and the plain
// loop, one step and one lookup after the other, is as quick.
inline constexpr float kRunIncrementLimit = 0.25f;

// Below this increment (about 280 Hz) sixteen phases of a run span at most 26 table
// entries, so a lookup needs only the entries next to the first one.
inline constexpr float kNearbyIncrementLimit = 0.04f;

// Which frames of a chunk restart the cycle: bit n of word n/64 is set where the
// Sync sample before frame n was below zero and frame n's is not.
struct Restarts {
    uint64_t words[kChunk / 64];

    // The first restart at or after frame `from`, or `count` when there is none.
    int32_t next(int32_t from, int32_t count) const {
        for (int32_t word = from / 64; word * 64 < count; ++word) {
            uint64_t bits = words[word];
            if (word == from / 64) bits &= ~uint64_t(0) << (from % 64);
            if (bits != 0) {
                const int32_t at = word * 64 + __builtin_ctzll(bits);
                return at < count ? at : count;
            }
        }
        return count;
    }
};

template <class Lanes>
KERNEL_BODY Restarts findRestarts(const float* sync, int32_t count, bool& lastBelow) {
    uint64_t below[kChunk / 64] = {};
    int32_t n = 0;
    for (; n + Lanes::kWidth <= count; n += Lanes::kWidth)
        below[n / 64] |= uint64_t(Lanes::belowZero(sync + n)) << (n % 64);
    for (; n < count; ++n) below[n / 64] |= uint64_t(isBelowZero(sync[n])) << (n % 64);
    Restarts restarts;
    uint64_t carry = lastBelow ? 1 : 0;  // the previous frame's Sync, below zero
    for (int32_t word = 0; word < kChunk / 64; ++word) {
        restarts.words[word] = ((below[word] << 1) | carry) & ~below[word];
        carry = below[word] >> 63;
    }
    const int32_t last = count - 1;
    lastBelow = (below[last / 64] >> (last % 64)) & 1;
    // Frames past the count have no Sync sample: clear what the shift carried into them.
    restarts.words[last / 64] &= ~uint64_t(0) >> (63 - last % 64);
    for (int32_t word = last / 64 + 1; word < kChunk / 64; ++word) restarts.words[word] = 0;
    return restarts;
}

// Phases of frames from .. to − 1, none of them a restart, by checked runs. The
// increment is in (0, kRunIncrementLimit), so a phase in range plus the increment is
// positive and below 4π, and the ordinary step is one add and at most one
// subtraction of 2π: lane k's `stepped`, wrapped once, is the ordinary step from the
// phase before lane k, which is the true one up to the first failed check. So where
// a run breaks, the phase there and the step of the next run come out of the same
// vector, without another scalar step.
template <class Lanes>
KERNEL_BODY float runPhases(float phase, float increment, float* phases, int32_t from, int32_t to) {
    using Vec = typename Lanes::Vec;
    constexpr int32_t width = Lanes::kWidth;
    if (from >= to) return phase;
    const Vec step = Lanes::broadcast(increment);
    const Vec twoPi = Lanes::broadcast(kTwoPi);
    int32_t n = from;
    phases[n++] = phase = advancePhase(phase, increment);
    // The step this binade rounds the increment to, as the next add takes it.
    float r = (phase + increment) - phase;
    while (n < to) {
        const Vec ahead = Lanes::multiples(r, 1);   // lane k: (k + 1)·r
        const Vec behind = Lanes::multiples(r, 0);  // lane k: k·r
        const float widthSteps = float(width) * r;  // the last lane's multiple
        for (;;) {
            const Vec base = Lanes::broadcast(phase);
            const Vec next = Lanes::add(base, ahead);
            const Vec stepped = Lanes::add(Lanes::add(base, behind), step);
            const uint32_t right = Lanes::sameBelow(stepped, next, twoPi);
            Lanes::store(phases + n, next);
            const int32_t room = to - n;
            if (right == Lanes::kAllLanes && room > width) {
                phase = phase + widthSteps;  // the last lane, by the same two operations
                n += width;
                continue;
            }
            const int32_t good = __builtin_ctz(~right);  // lanes before the first failed check
            if (good >= room) return Lanes::lane(next, room - 1);
            const Vec wrapped = Lanes::wrapOnce(stepped, twoPi);
            phases[n + good] = phase = Lanes::lane(wrapped, good);
            r = Lanes::lane(Lanes::sub(Lanes::add(wrapped, step), wrapped), good);
            n += good + 1;
            break;
        }
    }
    return phase;
}

// One voice over `frames`, chunk by chunk: restarts, phases, then lookups; the plain
// loop for increments the runs do not pay for or do not hold (backwards, 0, not a number).
template <class Lanes>
KERNEL_BODY void renderSingleVoice(const float* table, VoiceState& state, float increment, const float* sync,
                                   float* out, int32_t frames) {
    if (!(increment > 0.0f && increment < kRunIncrementLimit))
        return renderSingleVoicePlain(table, state, increment, sync, out, frames);
    if (frames <= 0) return;
    constexpr int32_t width = Lanes::kWidth;
    float phase = state.phase[0];
    bool lastBelow = isBelowZero(state.lastSync);
    alignas(64) float phases[kChunk + width];  // a run's last vector may overshoot its stretch
    for (int32_t base = 0; base < frames; base += kChunk) {
        const int32_t count = frames - base < kChunk ? frames - base : kChunk;
        const Restarts restarts = findRestarts<Lanes>(sync + base, count, lastBelow);
        for (int32_t n = 0; n < count;) {
            const int32_t restart = restarts.next(n, count);
            phase = runPhases<Lanes>(phase, increment, phases, n, restart);
            if (restart == count) break;
            // The advance of a restart frame is dropped: the cycle starts over at 0.
            phases[restart] = phase = 0.0f;
            n = restart + 1;
        }
        int32_t n = 0;
        if constexpr (requires { Lanes::readNearbyLanes; }) {
            if (increment < kNearbyIncrementLimit)
                for (; n + width <= count; n += width) Lanes::readNearbyLanes(table, phases + n, out + base + n);
        }
        for (; n + width <= count; n += width) Lanes::readLanes(table, phases + n, out + base + n);
        for (; n < count; ++n) out[base + n] = readTable(table, phases[n]);
    }
    state.phase[0] = phase;
    state.lastSync = sync[frames - 1];
}

}  // namespace
}  // namespace oscillator::single_lanes
