// The plain filter bank: every band, every sample, in the order that defines
// the result. The wider kernels are checked against this one bit for bit.
#include <cmath>

#include "bank_input.h"
#include "vocoder_bank_kernels.h"

namespace {

// One step of band k's resonator with the last two outputs y[n−1], y[n−2]:
// y = g·x + 2rc·y[n−1] − r²·y[n−2], left to right; they move on by one.
float resonate(const VocoderBankState& s, int32_t k, float x, float& previous1, float& previous2) {
    const float y = s.bandGain[k] * x + s.feedback1[k] * previous1 + s.feedback2[k] * previous2;
    previous2 = previous1;
    previous1 = y;
    return y;
}

}  // namespace

void runPlainBank(VocoderBankState& s, int32_t bands, const float* carrier, const float* modulator,
                  float* output, int32_t frames) {
    const float attack = s.attackCoef;
    const float decay = s.decayCoef;
    const float divisor = float(bands);
    for (int32_t i = 0; i < frames; ++i) {
        const float carrierSample = bankInput(carrier[i]);
        const float modulatorSample = bankInput(modulator[i]);
        float outputSum = 0.0f;
        // Lowest band first: the order of the additions is part of the result.
        for (int32_t k = bands; k >= 1; --k) {
            const float y = resonate(s, k, modulatorSample, s.modPrev1[k], s.modPrev2[k]);

            // Peak follower on |y|: rising uses the attack coefficient, holding or falling the decay one.
            const float rectified = std::fabs(y);
            const float previous = s.envelope[k];
            const float coef = rectified > previous ? attack : decay;
            const float envelope = rectified + (previous - rectified) * coef;
            s.envelope[k] = envelope;

            // The carrier's resonator, with the same coefficients.
            const float z = resonate(s, k, carrierSample, s.carPrev1[k], s.carPrev2[k]);

            outputSum = outputSum + z * envelope;
        }
        output[i] = outputSum / divisor * kOutputScale;
    }
}

void runPlainCarrier(VocoderBankState& s, int32_t bands, const float* carrier, int32_t frames) {
    // Sample by sample, as the bank runs: the bands' recursions are
    // independent, so their operations overlap.
    for (int32_t i = 0; i < frames; ++i) {
        const float carrierSample = bankInput(carrier[i]);
        for (int32_t k = bands; k >= 1; --k) resonate(s, k, carrierSample, s.carPrev1[k], s.carPrev2[k]);
    }
}
