#include "reverb_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace reverb {
namespace {

// A sample counts as sound when it is neither zero nor NaN: one ordered comparison.
inline bool audible(float sample) { return std::fabs(sample) > 0.0f; }

// Samples whose activity is settled in one pass before the network touches them.
constexpr int32_t kScanLength = kRunLength;

// flags[i] = 1 where the network runs: the input or the output buffer holds sound.
// A branch-free pass, so that it vectorises; silence then costs little more than this.
void markActive(const float* in, const float* out, uint8_t* flags, int32_t n) {
    for (int32_t i = 0; i < n; ++i) flags[i] = uint8_t(int(audible(in[i])) | int(audible(out[i])));
}

// True where every sample of the stretch is active, the usual case while sound
// plays: one branch-free pass that keeps no flags.
bool allActive(const float* in, const float* out, int32_t n) {
    int32_t quiet = 0;
    for (int32_t i = 0; i < n; ++i) quiet |= (int32_t(audible(in[i])) | int32_t(audible(out[i]))) ^ 1;
    return quiet == 0;
}

// The first index in [from, to) whose flag is not `flag`, or `to`; eight flags at a time.
int32_t firstNot(const uint8_t* flags, uint8_t flag, int32_t from, int32_t to) {
    const uint64_t all = flag != 0 ? 0x0101010101010101ull : 0;
    int32_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t group;
        std::memcpy(&group, flags + i, sizeof group);
        if (group != all) break;
    }
    while (i < to && flags[i] == flag) ++i;
    return i;
}

}  // namespace

ReverbNetwork::ReverbNetwork() { useKernels(cpu::widestKernels()); }

cpu::KernelLevel ReverbNetwork::useKernels(cpu::KernelLevel level) {
    runActive_ = kernels::choose(kActiveRunKernels, level);
    return runActive_.level;
}

void ReverbNetwork::reset(float sampleRate) {
    ReverbState& s = state_;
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
    if (const int16_t* lengths = delayLengthsFor(mode)) setLineLengths(s, lengths);
    return feedbackFromSize(size);
}

void ReverbNetwork::process(double feedback, const float* in, float* out, int32_t frames) {
    uint8_t flags[kScanLength];
    for (int32_t base = 0; base < frames; base += kScanLength) {
        const int32_t n = std::min(kScanLength, frames - base);
        // Settled before any output of this stretch is written: the test reads
        // the output buffer as the block found it.
        // (A quiet first sample sends silence straight to the flags.)
        if ((audible(in[base]) || audible(out[base])) && allActive(in + base, out + base, n)) {
            runActive_.run(state_, feedback, in + base, out + base, n);
            continue;
        }
        markActive(in + base, out + base, flags, n);
        int32_t i = 0;
        while (i < n) {
            // Where the network stands still, the output repeats the held output
            // (a flushed value, which flushing again leaves unchanged).
            const int32_t activeFrom = firstNot(flags, 0, i, n);
            std::fill(out + base + i, out + base + activeFrom, state_.heldOut);
            if (activeFrom == n) break;
            const int32_t quietFrom = firstNot(flags, 1, activeFrom, n);
            runActive_.run(state_, feedback, in + base + activeFrom, out + base + activeFrom, quietFrom - activeFrom);
            i = quietFrom;
        }
    }
}

}  // namespace reverb
