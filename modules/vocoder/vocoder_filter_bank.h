// The vocoder's signal processing: per call, the block set-up (band table and
// follower coefficients from the control inputs), then the modulator and
// carrier resonator banks, the peak followers and the envelope-weighted sum.
// Includes nothing of the module framework; VocoderModule binds it to pins.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "vocoder_bank_kernels.h"
#include "vocoder_bank_state.h"

// The first sample of each pin buffer of one call; sample buffers hold `frames` samples.
struct VocoderInputs {
    const float* carrier;
    const float* modulator;
    const float* frequency;  // read at its first sample only
    const float* attack;     // read at its first sample only
    const float* decay;      // read at its first sample only
    const float* peakRms;
    int16_t bands;   // stored Bands list value B: 3, 5, 7, 11, 15, 23, 31, 63 or 127
    int16_t freeze;  // not 0: the modulator bank is fed the held modulator sample
};

class VocoderFilterBank {
public:
    // Constants of the bank, as 32-bit floats.
    static constexpr float kPoleRadius = 0.9950977f;
    static constexpr float kAngleFactor = 3.14159f;  // radians per unit of normalised frequency
    static constexpr float kFrequencyScale = 0.1f;
    static constexpr float kTimeScale = 5.0f;
    static constexpr float kShortestTime = 0.01f;  // scaled time, 0.5 ms
    static constexpr float kResidual = 0.01f;      // the follower covers 99 % of a step
    static constexpr float kSecondsPerTime = 0.05f;
    static constexpr float kPeakRmsScale = 100.0f;

    VocoderFilterBank();

    // Starts from silence at `sampleRate`: resonators and followers at 0, and the
    // band table and both coefficients computed afresh by the next call.
    void open(float sampleRate);

    // One call: block set-up, then `frames` samples into output[0 … frames − 1].
    // Runs with flush-to-zero and denormals-are-zero set, restored on return.
    void process(const VocoderInputs& in, float* output, int32_t frames);

    // The band spacing of a stored Bands value, or 0 when it is not one of the nine.
    static float bandStepFor(int32_t bands);

    // Chooses the bank kernel of `level` as kernels::choose narrows it (the
    // constructor takes the widest); returns the level in use. Every choice
    // gives the same bits.
    cpu::KernelLevel useKernels(cpu::KernelLevel level);
    cpu::KernelLevel kernelLevel() const { return kernel_.level; }

    // Whether spans where the modulator half rests run the carrier resonators
    // alone (on unless turned off; the result is the same to the bit).
    void useRestShortcut(bool on) { restShortcut_ = on; }

    // The per-band state and coefficients, read-only: what tests and benchmarks
    // inspect. Only the bank itself writes them.
    const VocoderBankState& bankState() const { return state_; }
    // The spacing of the running bands, and the values the band table and the
    // attack coefficient were last computed from.
    float bandStep() const { return bandStep_; }
    float lastFrequency() const { return lastFrequency_; }
    float lastAttack() const { return lastAttack_; }

private:
    VocoderBankState state_;

    // Shared values of the block set-up.
    float rateAtOpen_ = 44100.0f;
    float lastFrequency_ = 0.0f;
    float bandStep_ = 0.0f;
    float lastAttack_ = 0.0f;
    float lastDecay_ = 0.0f;
    float heldModulator_ = 0.0f;
    // Bands that run: the last listed Bands value since open, 0 before the first.
    int32_t runningBands_ = 0;

    void setUp(const VocoderInputs& in);
    void computeBandTable(float frequency);
    // The follower coefficient of scaled time t, as the attack law rounds it.
    float attackCoefficient(float t) const;
    void updateAttack(float attackValue);
    void updateDecay(float decayValue);
    bool modulatorHalfAtRest(const float* modulator, int32_t frames) const;
    void runAtRest(const float* carrier, float* output, int32_t frames);

    // What the band table in place was computed from.
    struct TableKey {
        uint32_t frequencyBits;
        uint32_t stepBits;
        int32_t bands;
        bool operator==(const TableKey&) const = default;
    };
    TableKey tableKey_{};
    bool haveTable_ = false;
    bool haveAttack_ = false;
    bool haveDecay_ = false;
    float ln001_ = 0.0f;  // ln(0.01), the residual of the follower law
    uint32_t denormalBits_ = 0;
    kernels::Choice<BankKernel> kernel_;
    kernels::Choice<CarrierKernel> carrierKernel_;
    bool restShortcut_ = true;
};
