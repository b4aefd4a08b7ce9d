#include "vocoder_filter_bank.h"

#include <cmath>
#include <cstring>

#include "flush_denormals.h"

namespace {

// Resonator inputs are prepared this many samples at a time, on the stack.
constexpr int32_t kPreparedFrames = 256;

struct BandSpacing {
    int16_t bands;
    float step;
};

// The nine Bands list entries: stored value and spacing of neighbouring bands,
// in normalised frequency (1.0 = half the sample rate).
constexpr BandSpacing kBandSpacing[] = {
    {3, 0.062f}, {5, 0.041f}, {7, 0.031f}, {11, 0.02f}, {15, 0.015f},
    {23, 0.01f}, {31, 0.007f}, {63, 0.003f}, {127, 0.0019f},
};

// Every band's angle, π·(f + offset) with offsets below 0.25, is finite.
bool isUsableFrequency(float f) {
    return std::fabs(f) < 1e37f;
}

uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

VocoderFilterBank::VocoderFilterBank() : denormalBits_(denormalControlBits()) { useKernels(cpu::widestKernels()); }

cpu::KernelLevel VocoderFilterBank::useKernels(cpu::KernelLevel level) {
    kernel_ = kernels::choose(kBankKernels, level);
    carrierKernel_ = kernels::choose(kCarrierKernels, level);
    return kernel_.level;
}

float VocoderFilterBank::bandStepFor(int32_t bands) {
    for (const BandSpacing& entry : kBandSpacing)
        if (entry.bands == bands) return entry.step;
    return 0.0f;
}

void VocoderFilterBank::open(float sampleRate) {
    rateAtOpen_ = sampleRate;
    haveAttack_ = haveDecay_ = haveTable_ = false;
    std::memset(state_.envelope, 0, sizeof state_.envelope);
    std::memset(state_.modPrev1, 0, sizeof state_.modPrev1);
    std::memset(state_.modPrev2, 0, sizeof state_.modPrev2);
    std::memset(state_.carPrev1, 0, sizeof state_.carPrev1);
    std::memset(state_.carPrev2, 0, sizeof state_.carPrev2);
    // Freeze before any live modulator sample holds silence.
    heldModulator_ = 0.0f;
    // No band runs before the first listed Bands value.
    runningBands_ = 0;
    ln001_ = float(std::log(double(kResidual)));
    // Until an Attack or Decay value arrives that is a number, the follower uses
    // the shortest time the pins allow.
    const float fastest = attackCoefficient(kShortestTime);
    state_.attackCoef = fastest;
    state_.decayCoef = fastest;
}

void VocoderFilterBank::computeBandTable(float f) {
    const float r = kPoleRadius;
    lastFrequency_ = f;
    float frequencyOffset = 0.0f;
    for (int32_t k = runningBands_; k >= 1; --k) {
        const float c = float(std::cos(double(kAngleFactor * (f + frequencyOffset))));
        state_.bandCos[k] = c;
        // A running sum: band k sits (B − k) additions of the step above f.
        frequencyOffset = frequencyOffset + bandStep_;
        // c² scales (r − 4) as a whole: the centre gain is about 0.87, not 1.
        state_.bandGain[k] = (1.0f - r) * float(std::sqrt(double(1.0f + r * (2.0f + c * c * (r - 4.0f)))));
        state_.feedback1[k] = 2.0f * r * c;
        state_.feedback2[k] = -(r * r);
    }
}

// The quotient is formed in float and only the exponential in double.
float VocoderFilterBank::attackCoefficient(float t) const {
    return float(std::exp(double(ln001_ / (kSecondsPerTime * t * rateAtOpen_))));
}

// 99 % of a step in 0.05 × T seconds, T = 5 × v in float and at least 0.01.
void VocoderFilterBank::updateAttack(float attackValue) {
    float t = kTimeScale * attackValue;
    // A NaN counts as no change; the comparison sees T before the floor.
    if (std::isnan(t) || (haveAttack_ && t == lastAttack_)) return;
    if (t < kShortestTime) t = kShortestTime;
    lastAttack_ = t;
    haveAttack_ = true;
    state_.attackCoef = attackCoefficient(t);
}

// The same law, but T stays double: the comparison and the coefficient use it
// unrounded, and only lastDecay_ holds it as a float.
void VocoderFilterBank::updateDecay(float decayValue) {
    double t = double(kTimeScale) * double(decayValue);
    if (std::isnan(t) || (haveDecay_ && t == double(lastDecay_))) return;
    if (t < double(kShortestTime)) t = double(kShortestTime);
    lastDecay_ = float(t);
    haveDecay_ = true;
    state_.decayCoef = float(std::exp(double(ln001_) / (double(kSecondsPerTime) * t * double(rateAtOpen_))));
}

void VocoderFilterBank::setUp(const VocoderInputs& in) {
    const float f = kFrequencyScale * in.frequency[0];

    // A listed value sets the step and the band count and rebuilds the table.
    // Any other value keeps the last listed count and step: a count above the
    // arrays, or 0 as the output divisor, never runs.
    const float step = bandStepFor(in.bands);
    if (step != 0.0f) {
        bandStep_ = step;
        runningBands_ = in.bands;
    }
    // A frequency whose band angles would not all be numbers (NaN, ±inf, or so
    // large that the angle overflows) counts as no change, as a NaN time does
    // for the follower: a NaN coefficient would stay in the resonators for good.
    if (runningBands_ > 0 && isUsableFrequency(f)) {
        // A table computed from the same frequency, step and band count is
        // already in place bit for bit: nothing else writes it. Skipping the
        // rebuild saves 2 × B library calls per call and changes no value.
        // (A frequency of −0 after +0 rebuilds to the same bits: −0 + 0 is +0.)
        const TableKey key{bitsOf(f), bitsOf(bandStep_), runningBands_};
        if (!haveTable_ || !(key == tableKey_)) {
            computeBandTable(f);
            tableKey_ = key;
            haveTable_ = true;
        }
    }

    updateAttack(in.attack[0]);
    updateDecay(in.decay[0]);
}

// The modulator half rests when every modulator input of the span is +0 and
// every running band's modulator outputs are zeros and its envelope +0. Then each
// modulator resonator gives +0 (g·(+0) is +0, and +0 plus any zero is +0), so
// every rectified value and envelope is +0, every product z·(+0) a zero, and
// each output sum, begun at +0, stays +0: only the carrier resonators change.
bool VocoderFilterBank::modulatorHalfAtRest(const float* modulator, int32_t frames) const {
    for (int32_t i = 0; i < frames; ++i)
        if (bitsOf(modulator[i]) != 0) return false;
    constexpr uint32_t kMagnitude = 0x7fffffffu;
    for (int32_t k = runningBands_; k >= 1; --k)
        if (((bitsOf(state_.modPrev1[k]) | bitsOf(state_.modPrev2[k])) & kMagnitude) != 0 ||
            bitsOf(state_.envelope[k]) != 0)
            return false;
    return true;
}

// What the bank does over a span where the modulator half rests, to the bit:
// the carrier resonators run; each modulator resonator output is +0, so its
// previous output after the span is the +0 of the last sample and the one
// before that +0 too, or (after one sample) the previous output it had; every
// envelope stays +0, and every output sample is +0.
void VocoderFilterBank::runAtRest(const float* carrier, float* output, int32_t frames) {
    carrierKernel_.run(state_, runningBands_, carrier, frames);
    for (int32_t k = runningBands_; k >= 1; --k) {
        state_.modPrev2[k] = frames >= 2 ? 0.0f : state_.modPrev1[k];
        state_.modPrev1[k] = 0.0f;
    }
    // After the carrier is read: the output may be the carrier buffer itself.
    for (int32_t i = 0; i < frames; ++i) output[i] = 0.0f;
}

void VocoderFilterBank::process(const VocoderInputs& in, float* output, int32_t frames) {
    if (frames <= 0) return;
    FlushDenormals flush(denormalBits_);
    setUp(in);

    float prepared[kPreparedFrames];
    for (int32_t start = 0; start < frames; start += kPreparedFrames) {
        const int32_t n = frames - start < kPreparedFrames ? frames - start : kPreparedFrames;
        // The modulator bank's input: live and scaled by Peak RMS, or held by Freeze.
        if (in.freeze == 0) {
            const float* modulator = in.modulator + start;
            const float* peakRms = in.peakRms + start;
            for (int32_t i = 0; i < n; ++i) prepared[i] = kPeakRmsScale * peakRms[i] * modulator[i];
            heldModulator_ = prepared[n - 1];
        } else {
            for (int32_t i = 0; i < n; ++i) prepared[i] = heldModulator_;
        }

        if (runningBands_ > 0 && restShortcut_ && modulatorHalfAtRest(prepared, n))
            runAtRest(in.carrier + start, output + start, n);
        else if (runningBands_ > 0)
            kernel_.run(state_, runningBands_, in.carrier + start, prepared, output + start, n);
        else
            for (int32_t i = 0; i < n; ++i) output[start + i] = 0.0f;
    }
}
