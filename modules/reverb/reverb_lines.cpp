/*
 * Keeps each delay line's values across a change of length. positionValue reads a position from
 * the cycle or from pastCycle, and setLineLengths gathers a changed line's positions, then lays
 * them out again for the new cycle.
 */
#include <algorithm>

#include "reverb_state.h"

namespace reverb {

float positionValue(const ReverbState& s, int k, int p) {
    const int cycle = s.delayLength[k] + 1;
    return p < cycle ? s.delayLine[k][kLineLead + p] : s.pastCycle[k][p];
}

void setLineLengths(ReverbState& s, const int16_t* lengths) {
    for (int k = 0; k < kLineCount; ++k) {
        if (lengths[k] == s.delayLength[k]) continue;
        float positions[kPositions];
        // These are gathered before delayLength changes, because positionValue splits the
        // positions by the old cycle.
        for (int p = 0; p < kPositions; ++p) positions[p] = positionValue(s, k, p);
        s.delayLength[k] = lengths[k];
        const int cycle = lengths[k] + 1;
        float* cells = lineCells(s, k);
        std::copy(positions, positions + cycle, cells);
        std::copy(positions, positions + cycle, cells + cycle);
        // For example, going from 639 to 649 brings positions 640 to 649 back from pastCycle.
        std::copy(positions + cycle, positions + kPositions, s.pastCycle[k] + cycle);
    }
}

}  // namespace reverb
