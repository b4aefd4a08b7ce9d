// The seven-voice loop with the voices side by side in vector lanes (voices
// 1 .. 7 and an idle lane that stays at 0), for one level's `Lanes`:
//   Phases                      the eight lanes' phases, in registers
//   load(phase) / store(p, ph)  from and to VoiceState's seven phases
//   Step(increments)            a frame's constants: advance(p) adds the
//                               increments and wraps as a select on the sign
//                               of p − 2π; outOfRange(p) is any lane with its
//                               sign bit set or not below 2π (NaN included);
//                               keepVoiceOne(p) clears voices 2 .. 7 (a
//                               restart, before the advance), clearVoiceOne(p)
//                               clears voice 1 (after it)
//   repair(p)                   the rare path, lane by lane (bringPhaseIntoRange)
//   storeRow(row, table, p)     readTable of every lane into row[0 .. 7]
//   kSummedFrames, sumFrames    that many rows summed voice 7 down to voice 1
//                               and scaled, as unisonSum does per frame
// Every operation is the scalar one lane by lane, so each level gives the
// plain kernel's bits. Level code: included by each level's kernel file
// (inside its region, kernel_choice.h) after the headers it needs, and
// instantiated only with that file's own Lanes, in an anonymous namespace.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "oscillator_voices.h"

namespace oscillator::seven_lanes {

inline constexpr int32_t kChunk = 64;  // frames rendered into rows before they are summed

template <class Lanes>
struct LaneRun {
    typename Lanes::Phases phase;
    bool lastBelow;  // the previous Sync sample was below zero
    bool restart;    // the frame renderLanes stopped at restarts
};

// Frames k .. count − 1 of a chunk: Sync, advance, wrap and lookup of every lane, one row per
// frame. It calls nothing, so the phases stay in registers. It stops at a frame whose lanes
// left the range, with those lanes advanced but not yet repaired, and returns that frame's
// index; count when every frame was rendered.
template <class Lanes>
__attribute__((noinline)) int32_t renderLanes(LaneRun<Lanes>& run, const float* table,
                                              const float* increments, const float* sync,
                                              int32_t k, int32_t count, float (*rows)[8]) {
    const typename Lanes::Step step(increments);
    typename Lanes::Phases phase = run.phase;
    bool lastBelow = run.lastBelow;
    bool restart = false;
    for (; k < count; ++k) {
        const bool below = isBelowZero(sync[k]);
        restart = lastBelow & !below;
        lastBelow = below;
        if (__builtin_expect(restart, 0)) phase = step.keepVoiceOne(phase);
        phase = step.advance(phase);
        if (__builtin_expect(step.outOfRange(phase), 0)) break;
        if (__builtin_expect(restart, 0)) phase = step.clearVoiceOne(phase);
        Lanes::storeRow(rows[k], table, phase);
    }
    run = {phase, lastBelow, restart};
    return k;
}

template <class Lanes>
KERNEL_BODY void renderSevenVoices(const float* table, VoiceState& state, const VoiceIncrements& increments,
                                   const float* sync, float* out, int32_t frames) {
    if (frames <= 0) return;
    const float increment[8] = {increments[0], increments[1], increments[2], increments[3],
                                increments[4], increments[5], increments[6], 0.0f};
    const typename Lanes::Step step(increment);
    LaneRun<Lanes> run{Lanes::load(state.phase), isBelowZero(state.lastSync), false};

    alignas(alignof(typename Lanes::Phases)) float rows[kChunk][8];  // each frame's voices, one row per frame
    for (int32_t base = 0; base < frames; base += kChunk) {
        const int32_t count = frames - base < kChunk ? frames - base : kChunk;
        for (int32_t k = 0; (k = renderLanes<Lanes>(run, table, increment, sync + base, k, count, rows)) < count; ++k) {
            run.phase = Lanes::repair(run.phase);
            if (run.restart) run.phase = step.clearVoiceOne(run.phase);
            Lanes::storeRow(rows[k], table, run.phase);
        }
        int32_t k = 0;
        for (; k + Lanes::kSummedFrames <= count; k += Lanes::kSummedFrames) Lanes::sumFrames(rows + k, out + base + k);
        for (; k < count; ++k) out[base + k] = unisonSum(rows[k]);
    }
    Lanes::store(run.phase, state.phase);
    state.lastSync = sync[frames - 1];
}

}  // namespace oscillator::seven_lanes
