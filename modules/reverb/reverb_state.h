// Everything the reverb network keeps from one block to the next. It lives
// inside the module instance; nothing is allocated while processing.
#pragma once

#include <cstdint>

#include "reverb_parameters.h"

namespace reverb {

static_assert(kLineCount == 8, "delayLength lists one initial length per line");

struct ReverbState {
    float delayLine[kLineCount][kLineCapacity] = {};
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
};

}  // namespace reverb
