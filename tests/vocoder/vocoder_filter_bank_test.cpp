// The vocoder filter bank on its own: band table, follower coefficients, the
// output sum, band state across Bands changes, and every wide kernel against
// the plain one, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel_levels.h"
#include "test_signals.h"
#include "vocoder_filter_bank.h"

namespace {

// Tests the vocoder filter bank against formulas recomputed here with the same float and double
// steps, so most checks compare bit patterns rather than values. Call holds one block of inputs
// and runs it through a bank. The band-table and follower-law tests read the bank's state after a
// call. OutputSum steps one sample at a time and rebuilds each envelope and the output sum. The
// kernel and rest tests drive two banks side by side over scripted calls through runAlike, which
// demands the same output bits and the same per-band state. kR is the constant the expected band
// gain and feedback values are built from.
constexpr float kR = 0.9950977f;

using signals::bitsOf;
using signals::Noise;

// Buffers for one call of the bank, controls constant unless a test changes them.
struct Call {
    std::vector<float> carrier, modulator, frequency, attack, decay, peakRms;
    // The band count B as handed to the bank; the table tests read its per-band entries at indexes
    // B down to 1.
    int16_t bands = 7;
    int16_t freeze = 0;

    // Each control buffer holds one constant, so the bank's read at the first sample sees that
    // value; carrier and modulator start as zeros until noise() fills them.
    explicit Call(int32_t frames, float frequencyValue = 0.25f)
        : carrier(size_t(frames), 0.0f), modulator(size_t(frames), 0.0f),
          frequency(size_t(frames), frequencyValue), attack(size_t(frames), 0.2f),
          decay(size_t(frames), 0.7f), peakRms(size_t(frames), 0.8f) {}

    int32_t frames() const { return int32_t(carrier.size()); }
    // Carrier and modulator draw alternately from one generator, so a seed gives a fixed pair of
    // signals. With gain 0, each sample is a zero whose sign follows the drawn value, since 0
    // times a negative float is −0.
    void noise(uint32_t seed, float gain = 0.5f) {
        Noise n(seed);
        for (size_t i = 0; i < carrier.size(); ++i) {
            carrier[i] = gain * n.next();
            modulator[i] = gain * n.next();
        }
    }
    VocoderInputs inputs() const {
        return {carrier.data(), modulator.data(), frequency.data(), attack.data(),
                decay.data(),   peakRms.data(),   bands,            freeze};
    }
    // The output starts at −99 so that any sample the bank leaves unwritten shows up in the
    // comparisons.
    std::vector<float> run(VocoderFilterBank& bank) const {
        std::vector<float> out(carrier.size(), -99.0f);
        bank.process(inputs(), out.data(), frames());
        return out;
    }
};

// ---------------------------------------------------------------- band table

struct TableCase {
    int16_t bands;
    float step;
    // Expected centre frequencies, converted back from the cosines the bank stores.
    double lowestHz;   // at 44100 Hz with Frequency 2.5 V
    double highestHz;
};

class BandTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BandTable, BandsFromTheBaseUpwardInRunningSteps) {
    const TableCase c = GetParam();
    VocoderFilterBank bank;
    bank.open(44100.0f);
    // Entries above B and index 0 are not the running bands' and stay as they
    // were: here, a table of all 127 bands at another frequency.
    Call first(16, 0.4f);
    // A first call with 127 bands at another Frequency fills the whole table, so the later check
    // can tell entries the second call left alone from ones it rewrote.
    first.bands = 127;
    first.run(bank);
    const VocoderBankState before = bank.bankState();
    Call call(16);
    call.bands = c.bands;
    call.run(bank);

    EXPECT_EQ(bank.bandStep(), c.step);
    // The base is 0.1 times the Frequency sample: 0.1 × 0.25 = 0.025. Band k = B gets the base,
    // and each lower k adds one more step.
    const float f = 0.1f * 0.25f;
    float offset = 0.0f;
    for (int k = c.bands; k >= 1; --k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        // The angle is multiplied in float, its cosine is taken in double and rounded to float;
        // the bits match only if the bank rounds at the same points.
        const float cosine = float(std::cos(double(3.14159f * (f + offset))));
        // Running float sum, so rounding builds up in the same order as the bank's.
        offset = offset + c.step;
        EXPECT_EQ(bitsOf(bank.bankState().bandCos[k]), bitsOf(cosine));
        const float gain = (1.0f - kR) * float(std::sqrt(double(1.0f + kR * (2.0f + cosine * cosine * (kR - 4.0f)))));
        EXPECT_EQ(bitsOf(bank.bankState().bandGain[k]), bitsOf(gain));
        EXPECT_EQ(bitsOf(bank.bankState().feedback1[k]), bitsOf(2.0f * kR * cosine));
        EXPECT_EQ(bitsOf(bank.bankState().feedback2[k]), bitsOf(-(kR * kR)));
    }
    // acos(cos)/π is the fraction of half the sample rate, times 22050 Hz. For B = 7 the lowest
    // band is 0.025 × 22050 = 551.25 Hz and the highest is (0.025 + 6 × 0.031) × 22050 = 4652.55
    // Hz.
    auto centreHz = [&](int k) { return std::acos(double(bank.bankState().bandCos[k])) / 3.14159 * 22050.0; };
    EXPECT_NEAR(centreHz(c.bands), c.lowestHz, 0.5);
    EXPECT_NEAR(centreHz(1), c.highestHz, 0.5);
    for (int k = c.bands; k > 1; --k)
        EXPECT_NEAR(centreHz(k - 1) - centreHz(k), double(c.step) * 22050.0, 0.5) << "k = " << k;
    for (int k = c.bands + 1; k < kBandStorage; ++k)
        ASSERT_EQ(bitsOf(bank.bankState().bandCos[k]), bitsOf(before.bandCos[k])) << "k = " << k;
    // Index 0 holds +0 exactly, not a band's value.
    EXPECT_EQ(bitsOf(bank.bankState().bandCos[0]), 0u);
}

// Cases are named from B + 1, giving Bands8, Bands16, Bands4 and Bands128.
INSTANTIATE_TEST_SUITE_P(
    Lists, BandTable,
    ::testing::Values(TableCase{7, 0.031f, 551.25, 4652.55}, TableCase{15, 0.015f, 551.25, 5181.75},
                      TableCase{3, 0.062f, 551.25, 3285.45}, TableCase{127, 0.0019f, 551.25, 5830.11}),
    [](const ::testing::TestParamInfo<TableCase>& p) { return "Bands" + std::to_string(p.param.bands + 1); });

TEST(BandTable, FrequencyIsReadAtTheFirstSampleOfACall) {
    VocoderFilterBank bank;
    bank.open(44100.0f);
    Call call(64, 0.5f);
    // Only sample 0 is 0.25 and the rest stay 0.5, so band 7's cosine shows which sample the bank
    // read.
    call.frequency[0] = 0.25f;
    call.run(bank);
    EXPECT_EQ(bank.lastFrequency(), 0.1f * 0.25f);
    EXPECT_EQ(bitsOf(bank.bankState().bandCos[7]), bitsOf(float(std::cos(double(3.14159f * 0.025f)))));
    // Changing sample 0 alone makes the next call rebuild the table from it.
    call.frequency[0] = 0.5f;
    call.run(bank);
    EXPECT_EQ(bitsOf(bank.bankState().bandCos[7]), bitsOf(float(std::cos(double(3.14159f * (0.1f * 0.5f))))));
}

// ---------------------------------------------------------- follower laws

float attackLaw(float v, float rate) {
    // The time is 5 × v rounded to float and floored at 0.01. The coefficient c satisfies c^(0.05
    // · t · rate) = 0.01. For v = 0.2, t = 1 and 99 % of a step takes 0.05 s, a quarter of v.
    float t = 5.0f * v;
    if (t < 0.01f) t = 0.01f;
    const float ln = float(std::log(double(0.01f)));
    return float(std::exp(double(ln / (0.05f * t * rate))));
}

float decayLaw(float v, float rate) {
    // The same law as attackLaw, but t and the denominator stay in double, so the two can round to
    // different floats.
    double t = 5.0 * double(v);  // 5.0 as the float constant, product in double
    if (t < double(0.01f)) t = double(0.01f);
    const float ln = float(std::log(double(0.01f)));
    return float(std::exp(double(ln) / (double(0.05f) * t * double(rate))));
}

struct LawCase {
    float value;  // pin sample value
    float rate;
    double seconds;  // 99 % of a step
};

class FollowerLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(FollowerLaw, NinetyNinePercentOfAStepInAQuarterOfTheValue) {
    const LawCase c = GetParam();
    VocoderFilterBank bank;
    bank.open(c.rate);
    Call call(8);
    std::fill(call.attack.begin(), call.attack.end(), c.value);
    std::fill(call.decay.begin(), call.decay.end(), c.value);
    call.run(bank);
    EXPECT_EQ(bitsOf(bank.bankState().attackCoef), bitsOf(attackLaw(c.value, c.rate)));
    EXPECT_EQ(bitsOf(bank.bankState().decayCoef), bitsOf(decayLaw(c.value, c.rate)));
    // After `seconds` of a constant input the follower has covered 99 % of the step.
    const double samples = c.seconds * double(c.rate);
    // The coefficient raised to the number of samples should come out at 0.01; for example, 0.05 s
    // × 44100 = 2205 samples for v = 0.2.
    EXPECT_NEAR(std::pow(double(bank.bankState().attackCoef), samples), 0.01, 2e-4);
    EXPECT_NEAR(std::pow(double(bank.bankState().decayCoef), samples), 0.01, 2e-4);
}

INSTANTIATE_TEST_SUITE_P(Values, FollowerLaw,
                         ::testing::Values(LawCase{0.2f, 44100.0f, 0.05}, LawCase{0.7f, 44100.0f, 0.175},
                                           LawCase{1.0f, 48000.0f, 0.25}, LawCase{0.01f, 44100.0f, 0.0025},
                                           // The 0.5 ms floor:
                                           LawCase{0.002f, 44100.0f, 0.0005}, LawCase{0.0f, 44100.0f, 0.0005},
                                           LawCase{-3.0f, 96000.0f, 0.0005}));

// Attack rounds 5 × v to float before the law; decay keeps it in double.
TEST(FollowerLaw, AttackRoundsTheTimeDecayDoesNot) {
    // Searches upwards from 0.1 in steps of 1e-4 for the first value at which the float and double
    // timings give different coefficients. value stays 0 if there is none, which the assertion
    // below reports.
    float value = 0.0f;
    for (int i = 0; i < 10000 && value == 0.0f; ++i) {
        const float candidate = 0.1f + float(i) * 1e-4f;
        if (attackLaw(candidate, 44100.0f) != decayLaw(candidate, 44100.0f)) value = candidate;
    }
    ASSERT_NE(value, 0.0f) << "no value where the two roundings differ";
    VocoderFilterBank bank;
    bank.open(44100.0f);
    Call call(8);
    std::fill(call.attack.begin(), call.attack.end(), value);
    std::fill(call.decay.begin(), call.decay.end(), value);
    call.run(bank);
    EXPECT_EQ(bitsOf(bank.bankState().attackCoef), bitsOf(attackLaw(value, 44100.0f)));
    EXPECT_EQ(bitsOf(bank.bankState().decayCoef), bitsOf(decayLaw(value, 44100.0f)));
    // Shows the bank keeps the attack and decay paths distinct for the same input.
    EXPECT_NE(bank.bankState().attackCoef, bank.bankState().decayCoef);
}

TEST(FollowerLaw, NotANumberChangesNothing) {
    VocoderFilterBank bank;
    bank.open(44100.0f);
    Call call(8);
    std::fill(call.attack.begin(), call.attack.end(), NAN);
    std::fill(call.decay.begin(), call.decay.end(), NAN);
    // Before any number: the 0.5 ms floor.
    call.run(bank);
    // With no number seen yet, the coefficients are those of the 0.5 ms floor; the decay is
    // expected to carry attackLaw's bits there.
    EXPECT_EQ(bitsOf(bank.bankState().attackCoef), bitsOf(attackLaw(0.0f, 44100.0f)));
    EXPECT_EQ(bitsOf(bank.bankState().decayCoef), bitsOf(attackLaw(0.0f, 44100.0f)));
    // After a number: that number's coefficients stay.
    std::fill(call.attack.begin(), call.attack.end(), 0.3f);
    std::fill(call.decay.begin(), call.decay.end(), 0.9f);
    call.run(bank);
    std::fill(call.attack.begin(), call.attack.end(), NAN);
    std::fill(call.decay.begin(), call.decay.end(), NAN);
    call.run(bank);
    EXPECT_EQ(bitsOf(bank.bankState().attackCoef), bitsOf(attackLaw(0.3f, 44100.0f)));
    EXPECT_EQ(bitsOf(bank.bankState().decayCoef), bitsOf(decayLaw(0.9f, 44100.0f)));
    // lastAttack holds the float product 5 × 0.3 from the last number the bank saw, not the NaN
    // that followed.
    EXPECT_EQ(bank.lastAttack(), 5.0f * 0.3f);
}

// ------------------------------------------------------------- output sum

class OutputSum : public ::testing::TestWithParam<int16_t> {};

// Per sample: every envelope follows its band by the law, and the output is
// 15 × (Σ carrier band × envelope, from k = B down to 1) / B.
TEST_P(OutputSum, FifteenTimesTheWeightedBandsOverB) {
    const int16_t bands = GetParam();
    VocoderFilterBank bank;
    // Pinned to the plain kernel; the wide kernels are compared with it separately.
    bank.useKernels(cpu::KernelLevel::plain);
    bank.open(44100.0f);
    // The seed depends on the band count, so each case gets different noise.
    Noise noise(int32_t(bands) * 7u + 1u);
    // One-sample calls let the state be checked after every single sample.
    Call call(1);
    call.bands = bands;
    for (int i = 0; i < 600; ++i) {
        call.carrier[0] = 0.5f * noise.next();
        call.modulator[0] = 0.5f * noise.next();
        // The envelopes from before the call are needed, because the law moves from the previous
        // envelope towards the new rectified value.
        float before[kBandStorage];
        std::memcpy(before, bank.bankState().envelope, sizeof before);
        const float out = call.run(bank)[0];

        float sum = 0.0f;
        for (int k = bands; k >= 1; --k) {
            const float rectified = std::fabs(bank.bankState().modPrev1[k]);
            // Attack is used when the rectified modulator band rises above the previous envelope,
            // and decay otherwise, including when the two are equal.
            const float coef = rectified > before[k] ? bank.bankState().attackCoef : bank.bankState().decayCoef;
            ASSERT_EQ(bitsOf(bank.bankState().envelope[k]), bitsOf(rectified + (before[k] - rectified) * coef));
            // Summed from k = B down to 1 in float; a different order could change the bits.
            sum = sum + bank.bankState().carPrev1[k] * bank.bankState().envelope[k];
        }
        // Divided by B first, then multiplied by 15, in that order.
        ASSERT_EQ(bitsOf(out), bitsOf(sum / float(bands) * 15.0f)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, OutputSum,
                         ::testing::Values(int16_t(3), int16_t(5), int16_t(7), int16_t(11), int16_t(15),
                                           int16_t(23), int16_t(31), int16_t(63), int16_t(127)));

// ------------------------------------------------------- kernels and state

std::vector<cpu::KernelLevel> kernelLevels() { return kernel_levels::runnable(kBankKernels); }

// Compares bits, so +0 and −0 differ, and a NaN matches only a NaN with the same pattern.
bool sameValue(float a, float b) { return bitsOf(a) == bitsOf(b); }

// Every per-band array, bit for bit.
::testing::AssertionResult sameState(const VocoderBankState& a, const VocoderBankState& b) {
    // All nine per-band arrays are compared over the full storage, index 0 and the unused entries
    // included. Scalar state such as the coefficients is not compared.
    const std::pair<const char*, std::pair<const float*, const float*>> arrays[] = {
        {"bandCos", {a.bandCos, b.bandCos}},       {"bandGain", {a.bandGain, b.bandGain}},
        {"feedback1", {a.feedback1, b.feedback1}}, {"feedback2", {a.feedback2, b.feedback2}},
        {"modPrev1", {a.modPrev1, b.modPrev1}},   {"modPrev2", {a.modPrev2, b.modPrev2}},
        {"envelope", {a.envelope, b.envelope}},
        {"carPrev1", {a.carPrev1, b.carPrev1}},    {"carPrev2", {a.carPrev2, b.carPrev2}},
    };
    for (const auto& [name, pair] : arrays)
        for (int k = 0; k < kBandStorage; ++k)
            if (!sameValue(pair.first[k], pair.second[k]))
                return ::testing::AssertionFailure() << name << "[" << k << "]: " << pair.first[k] << " and " << pair.second[k];
    return ::testing::AssertionSuccess();
}

// Runs `call` on both banks: the same output, bit for bit, and the same state after.
::testing::AssertionResult runAlike(const Call& call, VocoderFilterBank& reference, VocoderFilterBank& other) {
    // The reference runs first. The first differing sample is reported, and only if every sample
    // matches is the state compared.
    const std::vector<float> expected = call.run(reference);
    const std::vector<float> actual = call.run(other);
    for (size_t i = 0; i < expected.size(); ++i)
        if (!sameValue(actual[i], expected[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << actual[i] << " and " << expected[i];
    return sameState(reference.bankState(), other.bankState());
}

TEST(BandState, KeptAcrossBandsChanges) {
    for (cpu::KernelLevel level : kernelLevels()) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        VocoderFilterBank bank, fresh;
        bank.useKernels(level);
        fresh.useKernels(level);
        bank.open(44100.0f);
        fresh.open(44100.0f);
        Call call(512);
        call.noise(3);
        call.bands = 127;
        call.run(bank);
        // A snapshot with every band running, to compare against after the band count shrinks.
        const VocoderBankState at128 = bank.bankState();

        call.bands = 3;
        call.noise(4);
        call.run(bank);
        // Only bands 1 to 3 ran.
        for (int k = 1; k <= 3; ++k) EXPECT_NE(bank.bankState().carPrev1[k], at128.carPrev1[k]) << k;
        // The expected state is the snapshot with bands 1 to 3 replaced by what the bank now
        // holds. Any other difference means the bank touched a band that did not run.
        VocoderBankState expected = at128;
        for (int k = 1; k <= 3; ++k) {
            expected.bandCos[k] = bank.bankState().bandCos[k];
            expected.bandGain[k] = bank.bankState().bandGain[k];
            expected.feedback1[k] = bank.bankState().feedback1[k];
            expected.feedback2[k] = bank.bankState().feedback2[k];
            expected.modPrev1[k] = bank.bankState().modPrev1[k];
            expected.modPrev2[k] = bank.bankState().modPrev2[k];
            expected.envelope[k] = bank.bankState().envelope[k];
            expected.carPrev1[k] = bank.bankState().carPrev1[k];
            expected.carPrev2[k] = bank.bankState().carPrev2[k];
        }
        EXPECT_TRUE(sameState(bank.bankState(), expected));

        // Back to 128: bands 4 to 127 resume; a bank started afresh sounds different.
        call.bands = 127;
        call.noise(5);
        const std::vector<float> resumed = call.run(bank);
        // The fresh bank has run none of the earlier calls, so its bands start from open's state.
        // Different output shows bands 4 to 127 picked up where they were.
        const std::vector<float> restarted = call.run(fresh);
        EXPECT_NE(resumed, restarted);
    }
}

// A script of calls: each step sets up the call and says how many samples it has.
struct KernelScenario {
    const char* name;
    std::function<void(int step, Call& call)> prepare;
    std::vector<int32_t> frames;
};

// Each scenario is a script of calls run on both banks in turn, with state carried between steps.
// Lengths mix single samples, odd counts, and counts just below, at and above powers of two.
std::vector<KernelScenario> kernelScenarios() {
    std::vector<KernelScenario> scenarios;
    const int16_t listed[] = {3, 5, 7, 11, 15, 23, 31, 63, 127};
    scenarios.push_back({"EveryListedValue",
                         [listed](int step, Call& call) {
                             // Cycles through all nine listed band counts, one per step.
                             call.bands = listed[step % 9];
                             call.noise(uint32_t(step) + 100u);
                         },
                         {256, 1, 31, 32, 33, 64, 65, 1000, 7, 256, 255, 17, 300, 2, 128, 129, 96, 5}});
    scenarios.push_back({"FreezeAndControls",
                         [](int step, Call& call) {
                             call.bands = step % 2 == 0 ? 127 : 15;
                             // Freeze is on for steps 1, 4 and 7.
                             call.freeze = int16_t(step % 3 == 1);
                             // Frequency ranges from 0 up to 0.3, repeating every 7 steps.
                             std::fill(call.frequency.begin(), call.frequency.end(), 0.05f * float(step % 7));
                             // Attack is 0, at the 0.5 ms floor, every fourth step.
                             std::fill(call.attack.begin(), call.attack.end(), step % 4 == 0 ? 0.0f : 0.1f);
                             std::fill(call.decay.begin(), call.decay.end(), 0.02f * float(step));
                             // peakRms is 0 every fifth step and 1 otherwise.
                             std::fill(call.peakRms.begin(), call.peakRms.end(), step % 5 == 0 ? 0.0f : 1.0f);
                             call.noise(uint32_t(step) + 200u, 0.9f);
                         },
                         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}});
    scenarios.push_back({"UnlistedValuesBetween",
                         [](int step, Call& call) {
                             // Band counts outside the listed ones: 0, negative, in between, above
                             // 127 and the int16_t maximum.
                             const int16_t sequence[] = {0, 63, 200, -5, 3, 128, 127, 1, 31, 32767};
                             call.bands = sequence[step % 10];
                             call.noise(uint32_t(step) + 300u);
                         },
                         {64, 64, 64, 64, 64, 64, 64, 64, 64, 64}});
    scenarios.push_back({"ExtremeSamples",
                         [](int step, Call& call) {
                             call.bands = step < 3 ? 127 : 7;
                             call.noise(uint32_t(step) + 400u);
                             // Huge values, infinities, NaN, subnormals and both zeros, placed
                             // every 37th carrier sample and every 53rd modulator sample from
                             // index 5. The pattern shifts by one with each step.
                             const float extremes[] = {1e30f, -1e30f, INFINITY, -INFINITY, NAN, 1e-40f, -1e-40f, 0.0f, -0.0f};
                             for (size_t i = 0; i < call.carrier.size(); i += 37)
                                 call.carrier[i] = extremes[(i / 37 + size_t(step)) % 9];
                             for (size_t i = 5; i < call.modulator.size(); i += 53)
                                 call.modulator[i] = extremes[(i / 53 + size_t(step)) % 9];
                         },
                         {200, 200, 200, 200, 200, 200}});
    scenarios.push_back({"SilentGaps",
                         [](int step, Call& call) {
                             call.bands = 63;
                             // Sound on every fourth step and zeros in between, so the bank rings
                             // down over long silent stretches.
                             if (step % 4 == 0) call.noise(uint32_t(step) + 500u, 0.3f);
                             else call.noise(0u, 0.0f);
                         },
                         {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}});
    return scenarios;
}

TEST(BankKernels, EveryWideKernelGivesThePlainBits) {
    const std::vector<cpu::KernelLevel> levels = kernelLevels();
    // With only the plain level there is nothing to compare with.
    if (levels.size() < 2) GTEST_SKIP() << "no wide kernel on this build or CPU";
    for (const KernelScenario& scenario : kernelScenarios()) {
        for (cpu::KernelLevel level : levels) {
            if (level == cpu::KernelLevel::plain) continue;
            SCOPED_TRACE(std::string(scenario.name) + " on " + cpu::kernelLevelName(level));
            VocoderFilterBank plain, wide;
            plain.useKernels(cpu::KernelLevel::plain);
            wide.useKernels(level);
            // The requested level must be the one in use, or the comparison would be plain against
            // plain.
            ASSERT_EQ(wide.kernelLevel(), level);
            plain.open(44100.0f);
            wide.open(44100.0f);
            for (size_t step = 0; step < scenario.frames.size(); ++step) {
                Call call(scenario.frames[step]);
                scenario.prepare(int(step), call);
                ASSERT_TRUE(runAlike(call, plain, wide)) << "step " << step;
            }
        }
    }
}

// The bank may write its output over the carrier it reads.
TEST(BankKernels, OutputOverTheCarrier) {
    for (cpu::KernelLevel level : kernelLevels()) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        VocoderFilterBank separate, inPlace;
        separate.useKernels(level);
        inPlace.useKernels(level);
        separate.open(44100.0f);
        inPlace.open(44100.0f);
        Call call(300);
        call.noise(9);
        call.bands = 31;
        const std::vector<float> expected = call.run(separate);
        // The carrier buffer is both input and output; inputs() keeps pointing at it while the
        // bank writes.
        inPlace.process(call.inputs(), call.carrier.data(), call.frames());
        EXPECT_EQ(call.carrier, expected);
    }
}

// A silent modulator rings the bank down to nothing without passing through
// denormals. (Flushed products let a resonator hover just above the smallest
// normal float instead of reaching zero; that is far below anything audible.)
TEST(BankKernels, SilenceLeavesNoDenormalState) {
    for (cpu::KernelLevel level : kernelLevels()) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        VocoderFilterBank bank;
        bank.useKernels(level);
        bank.open(44100.0f);
        Call call(4096);
        call.bands = 127;
        call.noise(13);
        call.run(bank);
        call.noise(0, 0.0f);
        std::fill(call.decay.begin(), call.decay.end(), 0.1f);  // 99 % down in 25 ms
        // 60 blocks of 4096 samples is about 5.6 s at 44100 Hz, far longer than the 25 ms decay.
        for (int block = 0; block < 60; ++block) call.run(bank);
        for (const float* array : {bank.bankState().envelope, bank.bankState().modPrev1, bank.bankState().modPrev2,
                                   bank.bankState().carPrev1, bank.bankState().carPrev2})
            for (int k = 1; k <= 127; ++k) ASSERT_NE(std::fpclassify(array[k]), FP_SUBNORMAL) << k;
        // Besides being free of subnormals, every envelope has fallen below 1e-30.
        for (int k = 1; k <= 127; ++k) ASSERT_LT(bank.bankState().envelope[k], 1e-30f) << k;
    }
}


// ------------------------------------------------- the modulator half at rest

// Spans where the modulator half rests (every modulator input +0, every
// running band's modulator outputs and envelope zero) run the carrier
// resonators alone; outputs and state must be those of the whole bank, bit
// for bit. After sound the modulator resonators hover at about 1e-37 instead
// of reaching zero, so rest comes with a modulator silent since open.
bool modulatorHalfAtRest(const VocoderBankState& s, int bands) {
    // Checks only bands 1 to `bands`, so a band count of 0 or less counts as at rest. The != tests
    // treat −0 as zero.
    for (int k = 1; k <= bands; ++k)
        if (s.modPrev1[k] != 0.0f || s.modPrev2[k] != 0.0f || s.envelope[k] != 0.0f) return false;
    return true;
}

struct RestScenario {
    const char* name;
    std::function<void(int step, Call& call)> prepare;
    std::vector<int32_t> frames;
    bool reopenAt3;  // open again before step 3: the modulator half back at rest
};

std::vector<RestScenario> restScenarios() {
    // Carrier values placed every 41st sample in one scenario, cycling through these five.
    const float extremes[] = {INFINITY, NAN, -0.0f, 1e30f, -1e-40f};
    return {
        {"SilentModulatorFromOpen",
         [](int step, Call& call) {
             call.bands = 127;
             call.noise(uint32_t(step) + 600u);
             // The carrier sounds while the modulator stays zero from open onwards.
             std::fill(call.modulator.begin(), call.modulator.end(), 0.0f);
         },
         {256, 1, 1, 2, 255, 1000, 3, 256},
         false},
        {"SoundThenSilenceThenRestAgain",
         [](int step, Call& call) {
             call.bands = step % 2 == 0 ? 63 : 127;
             call.noise(uint32_t(step) + 700u);
             // Only step 1 has a sounding modulator; the reopen before step 3 brings the modulator
             // half back to rest.
             if (step != 1) std::fill(call.modulator.begin(), call.modulator.end(), 0.0f);
         },
         {300, 512, 20000, 300, 1, 700},
         true},
        {"ZerosOfEitherSignAndOddCarriers",
         [extremes](int step, Call& call) {
             call.bands = 31;
             // Bands above half the sample rate: feedback1 < 0, so a −0
             // modulator sample makes −0 outputs out of +0 state.
             std::fill(call.frequency.begin(), call.frequency.end(), 5.0f);
             call.noise(uint32_t(step) + 800u);
             std::fill(call.modulator.begin(), call.modulator.end(), 0.0f);
             // A call that ends on −0 leaves −0 outputs for the next, at rest.
             if (step == 1) call.modulator.back() = -0.0f;
             // −0 within a span: not at rest.
             if (step == 4) call.modulator[5] = -0.0f;
             // A negative peakRms on one step.
             if (step == 5) std::fill(call.peakRms.begin(), call.peakRms.end(), -0.8f);
             for (size_t i = 0; i < call.carrier.size(); i += 41) call.carrier[i] = extremes[(i / 41) % 5];
         },
         {64, 64, 1, 1, 64, 64, 64},
         false},
        {"FreezeBandsAndFrequencyAtRest",
         [](int step, Call& call) {
             const int16_t bands[] = {127, 3, 63, 127, 5, 127};
             // Band counts change while freeze alternates on and off.
             call.bands = bands[step % 6];
             call.freeze = int16_t(step % 2);
             std::fill(call.frequency.begin(), call.frequency.end(), 0.1f * float(step % 4));
             call.noise(uint32_t(step) + 900u);
             std::fill(call.modulator.begin(), call.modulator.end(), 0.0f);
         },
         {100, 100, 1, 100, 100, 100},
         false},
    };
}

TEST(ModulatorAtRest, CarrierAloneGivesTheWholeBanksBits) {
    for (const RestScenario& scenario : restScenarios()) {
        for (cpu::KernelLevel level : kernelLevels()) {
            SCOPED_TRACE(std::string(scenario.name) + " on " + cpu::kernelLevelName(level));
            VocoderFilterBank whole, shortcut;
            whole.useKernels(level);
            shortcut.useKernels(level);
            // Only this bank has the shortcut turned off; the other keeps its default.
            whole.useRestShortcut(false);
            bool rested = false;
            for (size_t step = 0; step < scenario.frames.size(); ++step) {
                // Both banks open together at step 0, and again before step 3 when the scenario
                // asks for it.
                if (step == 0 || (scenario.reopenAt3 && step == 3)) {
                    whole.open(44100.0f);
                    shortcut.open(44100.0f);
                }
                Call call(scenario.frames[step]);
                scenario.prepare(int(step), call);
                // The check runs before each call, with that call's band count, on the bank that
                // can take the shortcut.
                rested = rested || modulatorHalfAtRest(shortcut.bankState(), call.bands);
                ASSERT_TRUE(runAlike(call, whole, shortcut)) << "step " << step;
            }
            // The scenario reached the state the shortcut starts from.
            EXPECT_TRUE(rested);
        }
    }
}

}  // namespace
