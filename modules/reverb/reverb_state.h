// Everything the reverb network keeps from one block to the next. It lives
// inside the module instance; nothing is allocated while processing.
#pragma once

#include <cstdint>

#include "reverb_parameters.h"

namespace reverb {

struct ReverbState {
    float delayLine[kLineCount][kLineCapacity] = {};
    int16_t delayPos[kLineCount] = {};
    // Mode A's lengths until a block brings mode 1 or 2, so positions stay inside the lines.
    int16_t delayLength[kLineCount] = {639, 609, 568, 537, 507, 464, 435, 403};
    float cutoff = 0.0f;  // Hz
    LowpassCoefficients lowpass;
    float x0 = 0.0f;  // lowpass inputs, newest first
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;  // lowpass outputs before the flush, newest first
    float y2 = 0.0f;
    float rate = 44100.0f;  // Hz
    float maxCutoff = 0.0f;  // Hz
    float sum = 0.0f;        // the newest lowpass input
    float heldOut = 0.0f;    // the newest output, always a flushed value
};

}  // namespace reverb
