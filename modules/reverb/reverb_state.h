// Everything the reverb network keeps from one block to the next. It lives
// inside the module instance; nothing is allocated while processing.
#pragma once

#include <cstdint>

#include "reverb_parameters.h"

namespace reverb {

static_assert(kLineCount == 8, "delayLength lists one initial length per line");

// Positions 0 … kLongestLength: every position any mode's cycle uses.
inline constexpr int kPositions = kLongestLength + 1;
// Cells in front of a line's position 0, where a group of eight writes that
// crosses the line's return to 0 lays down the copy of its first cells.
inline constexpr int kLineLead = 8;
// A line's cells: the lead, its cycle, and the cycle again.
inline constexpr int kLineCells = kLineLead + 2 * kPositions;

// Samples per run. A run never exceeds the shortest line, so every tap it reads
// still holds the value from before the run and all reads can precede all writes.
inline constexpr int32_t kRunLength = 256;
static_assert(kRunLength <= kShortestLength);

// A run's two working rows (its outputs, then its lowpass inputs) start this
// many floats apart (1088 bytes); runRows has room for both at any offset
// within 4096 bytes: see ReverbState::runRows.
inline constexpr int32_t kRunRowGap = kRunLength + 16;
inline constexpr int kAliasFloats = 4096 / sizeof(float);
inline constexpr int kRunRowsCells = kAliasFloats + 2 * kRunRowGap;

struct ReverbState {
    // Line k, with cycle N = delayLength[k] + 1, keeps position p (0 ≤ p < N)
    // at cell kLineLead + p and again at kLineLead + N + p, so that a run's
    // positions, counted on past the last one, read and write as one stretch
    // of cells with no return to 0 inside it (the second place of the last
    // seven positions may be left behind: no run reads them there). Use
    // lineCells and positionValue.
    float delayLine[kLineCount][kLineCells] = {};
    // Positions from N up to kLongestLength, outside the cycle of the lengths in
    // force: a mode with longer lines brings them back as they were.
    float pastCycle[kLineCount][kPositions] = {};
    int16_t delayPos[kLineCount] = {};
    // Mode A's lengths until a block brings mode 1 or 2, so positions stay inside the lines.
    int16_t delayLength[kLineCount] = {kLengthsModeA[0], kLengthsModeA[1], kLengthsModeA[2], kLengthsModeA[3],
                                       kLengthsModeA[4], kLengthsModeA[5], kLengthsModeA[6], kLengthsModeA[7]};
    LowpassCoefficients lowpass;
    // The lowpass inputs the next run still needs, newest first (x0 is the
    // newest scaled sum of the taps).
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;  // lowpass outputs before the flush, newest first
    float y2 = 0.0f;
    float rate = 44100.0f;  // Hz
    float maxCutoff = 0.0f;  // Hz
    float heldOut = 0.0f;    // the newest output, always a flushed value
    // Working space of a run, kept from nothing to the next. Its two rows are
    // placed afresh for each run away from the input and output buffers modulo
    // 4096 bytes: the processor takes a load that lies a multiple of 4096 bytes
    // from a store still in flight to depend on it, and the lowpass recurrence
    // loads from one of these rows at every step.
    alignas(64) float runRows[kRunRowsCells] = {};
};

// Line k's position 0; its positions and their copies follow.
inline float* lineCells(ReverbState& s, int k) { return s.delayLine[k] + kLineLead; }

// What position p (0 ≤ p < kPositions) of line k holds.
float positionValue(const ReverbState& s, int k, int p);

// Sets the lines' lengths, each line's positions keeping their values: a
// position that leaves the cycle goes to pastCycle, one that joins it comes
// back from there, and the cycle's copy is laid down for the new length.
void setLineLengths(ReverbState& s, const int16_t* lengths);

}  // namespace reverb
