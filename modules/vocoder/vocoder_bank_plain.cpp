// The plain filter bank: every band, every sample, in the order that defines
// the result. The wider kernels are checked against this one bit for bit.
#include <cmath>

#include "bank_input.h"
#include "vocoder_bank_kernels.h"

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
            // Modulator resonator, y = g·x + 2rc·y[n−1] − r²·y[n−2].
            const float y = s.bandGain[k] * modulatorSample + s.feedback1[k] * s.modPrev1[k] +
                            s.feedback2[k] * s.modPrev2[k];
            s.modPrev2[k] = s.modPrev1[k];
            s.modPrev1[k] = y;

            // Peak follower on |y|: rising uses the attack coefficient, holding or falling the decay one.
            const float rectified = std::fabs(y);
            const float previous = s.envelope[k];
            const float coef = rectified > previous ? attack : decay;
            const float envelope = rectified + (previous - rectified) * coef;
            s.envelope[k] = envelope;

            // Carrier resonator with the same coefficients.
            const float z = s.bandGain[k] * carrierSample + s.feedback1[k] * s.carPrev1[k] +
                            s.feedback2[k] * s.carPrev2[k];
            s.carPrev2[k] = s.carPrev1[k];
            s.carPrev1[k] = z;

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
        for (int32_t k = bands; k >= 1; --k) {
            const float z = s.bandGain[k] * carrierSample + s.feedback1[k] * s.carPrev1[k] +
                            s.feedback2[k] * s.carPrev2[k];
            s.carPrev2[k] = s.carPrev1[k];
            s.carPrev1[k] = z;
        }
    }
}
