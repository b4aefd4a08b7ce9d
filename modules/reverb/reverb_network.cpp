/*
 * ReverbNetwork wraps ReverbState with the chosen stretch kernel. reset clears the state at open.
 * updateParameters turns each block's controls into lowpass coefficients, line lengths and a
 * feedback value. process cuts the block into runs of at most kRunLength samples and hands each
 * run to the kernel.
 */
#include "reverb_network.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace reverb {

ReverbNetwork::ReverbNetwork() { useKernels(cpu::widestKernels()); }

cpu::KernelLevel ReverbNetwork::useKernels(cpu::KernelLevel level) {
    // kernels::choose may narrow the requested level, so the caller learns which level is actually
    // in use.
    runStretch_ = kernels::choose(kStretchKernels, level);
    return runStretch_.level;
}

void ReverbNetwork::reset(float sampleRate) {
    ReverbState& s = state_;
    // Position 0 lies inside every cycle. This keeps positions valid even though delayLength is
    // not reset here.
    std::fill(std::begin(s.delayPos), std::end(s.delayPos), int16_t(0));
    s.rate = sampleRate;
    s.maxCutoff = maxCutoffFor(sampleRate);
    s.lowpass = LowpassCoefficients{};
    s.x0 = s.x1 = s.y1 = s.y2 = 0.0f;
    for (auto& line : s.delayLine) std::fill(std::begin(line), std::end(line), 0.0f);
    for (auto& line : s.pastCycle) std::fill(std::begin(line), std::end(line), 0.0f);
    s.heldOut = 0.0f;
    coefficientsCutoff_ = std::numeric_limits<float>::quiet_NaN();  // cleared ones match no cutoff
}

double ReverbNetwork::updateParameters(float size, float damp, int16_t mode) {
    ReverbState& s = state_;
    const float cutoff = cutoffFromDamp(damp, s.maxCutoff);
    // The coefficients depend on the cutoff alone (the rate is fixed at open),
    // so the tangent is taken only when the cutoff moves.
    if (cutoff != coefficientsCutoff_) {
        s.lowpass = lowpassFor(cutoff, s.rate);
        coefficientsCutoff_ = cutoff;
    }
    // setLineLengths skips lines whose length is unchanged, so a repeated mode costs only
    // comparisons.
    if (const int16_t* lengths = delayLengthsFor(mode)) setLineLengths(s, lengths);
    return feedbackFromSize(size);
}

void ReverbNetwork::process(double feedback, const float* in, float* out, int32_t frames) {
    // For example, 600 frames give runs of 256, 256 and 88 samples.
    for (int32_t base = 0; base < frames; base += kRunLength)
        runStretch_.run(state_, feedback, in + base, out + base, std::min(kRunLength, frames - base));
}

}  // namespace reverb
