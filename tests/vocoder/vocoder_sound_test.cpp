// What the vocoder sounds like through its exports: the fixed render every
// build must reproduce, the binding against the filter bank on its own, and
// the behaviours a user hears (band centres, Freeze, Peak RMS, Bands changes).
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vocoder_filter_bank.h"
#include "vocoder_rig.h"

namespace vocoder_test {
namespace {

// One call's settings in a scripted render.
struct Step {
    int16_t bands;
    int16_t freeze;
    float frequency;
    float attack;
    float decay;
    float peakRms;
    int32_t frames;
};

const std::vector<Step> kScript = {
    {7, 0, 0.25f, 0.2f, 0.7f, 0.8f, 256},     {7, 0, 0.25f, 0.2f, 0.7f, 0.8f, 256},
    {127, 0, 0.3f, 0.2f, 0.7f, 0.8f, 256},    {127, 0, 0.3f, 0.05f, 0.3f, 0.8f, 200},
    {3, 1, 0.3f, 0.05f, 0.3f, 0.8f, 256},     {3, 0, 0.1f, 0.0f, 0.001f, 0.8f, 256},
    {15, 0, 0.1f, -1.0f, 1.0f, 0.3f, 33},     {15, 0, 0.1f, 0.2f, 0.7f, 0.3f, 256},
    {63, 0, 0.2f, 0.2f, 0.7f, 1.0f, 256},     {31, 1, 0.2f, 0.2f, 0.7f, 1.0f, 1},
    {31, 0, 0.2f, 0.2f, 0.7f, 1.0f, 255},     {23, 0, 0.4f, 0.1f, 0.2f, 0.5f, 256},
    {11, 0, 0.5f, 0.1f, 0.2f, 0.5f, 256},     {5, 0, 0.05f, 0.3f, 0.9f, 0.5f, 256},
    {200, 0, 0.05f, 0.3f, 0.9f, 0.5f, 256},   {127, 0, 0.25f, 0.2f, 0.7f, 0.8f, 1024},
};

void applyControls(VocoderRig& rig, const Step& step, Noise& noise) {
    rig.setBands(step.bands);
    rig.setFreeze(step.freeze);
    for (int32_t i = 0; i < step.frames + 64; ++i) {
        rig.carrier[size_t(i)] = 0.5f * noise.next();
        rig.modulator[size_t(i)] = 0.3f * noise.next();
        rig.frequency[size_t(i)] = step.frequency + 0.01f * float(i);  // only the first sample counts
        rig.attack[size_t(i)] = step.attack;
        rig.decay[size_t(i)] = step.decay;
        rig.peakRms[size_t(i)] = step.peakRms;
    }
}

// The checksum of the scripted render: every build, every kernel, every platform.
constexpr uint32_t kGoldenRender = 0x09f99714u;

TEST(VocoderRender, GoldenChecksum) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    Noise noise(2026);
    uint32_t hash = signals::digest32(nullptr, 0);  // the digest of nothing, to chain the steps on
    for (const Step& step : kScript) {
        applyControls(rig, step, noise);
        const std::vector<float> part = rig.render(step.frames);
        hash = signals::digest32(part.data(), part.size(), hash);
    }
    EXPECT_EQ(hash, kGoldenRender) << std::hex << "0x" << hash;
}

// A non-finite Carrier or Modulator sample enters the bank as 0: the render is
// bit for bit the one with 0 in its place, and every later sample is a number.
// (CTest runs this file once per kernel level the machine has.)
TEST(VocoderRender, NonFiniteInputsEnterTheBankAsZero) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        Pin pin;
        float bad;
        bool freezeAfter;  // the bad sample ends a call and Freeze then holds it
    };
    const Case cases[] = {
        {Carrier, kNaN, false},   {Carrier, kInf, false},   {Carrier, -kInf, false},
        {Modulator, kNaN, false}, {Modulator, kInf, false}, {Modulator, -kInf, false},
        {Modulator, kNaN, true},  {Modulator, kInf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.pin == Carrier ? "Carrier " : "Modulator ") << c.bad
                                          << (c.freezeAfter ? ", then frozen" : ""));
        VocoderRig bad, zero;
        ASSERT_TRUE(bad.instance && zero.instance);
        for (VocoderRig* rig : {&bad, &zero}) {
            rig->setBands(127);
            Noise(31).fill(rig->carrier);
            Noise(32).fill(rig->modulator);
        }
        std::vector<float>& badInput = c.pin == Carrier ? bad.carrier : bad.modulator;
        std::vector<float>& zeroInput = c.pin == Carrier ? zero.carrier : zero.modulator;
        // Inside a wide kernel's tile, on a tile's edge and at the end of the first call.
        for (size_t at : {size_t(5), size_t(6), size_t(32), size_t(255)}) {
            badInput[at] = c.bad;
            zeroInput[at] = 0.0f;
        }
        for (int call = 0; call < 6; ++call) {
            if (c.freezeAfter && call == 1) {
                bad.setFreeze(1);
                zero.setFreeze(1);
            }
            const std::vector<float> badOut = bad.render(256);
            ASSERT_TRUE(sameBits(badOut, zero.render(256))) << "call " << call;
            for (float sample : badOut) ASSERT_TRUE(std::isfinite(sample)) << "call " << call;
            if (call == 0) {
                std::fill(badInput.begin(), badInput.begin() + 256, 0.25f);
                std::fill(zeroInput.begin(), zeroInput.begin() + 256, 0.25f);
            }
        }
    }
}

// Values no signal in volts reaches keep every band finite: a finite input
// sample beyond ±1e12 (directly, or as Peak RMS times Modulator) enters the
// bank at ±1e12, and a Frequency whose band angles would not be numbers
// changes nothing. Without these a band overflows to inf and then NaN, the NaN
// stays in the resonators, and its sign differs between kernel levels.
TEST(VocoderRender, ValuesBeyondAnySignalKeepTheBankFinite) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kLimit = 1e12f;
    struct Case {
        const char* name;
        std::vector<float> VocoderRig::*pin;
        float bad;   // written into the bad render's input at a few samples of the first call
        float same;  // what the other render has there instead
        bool wholeCall;  // the value fills the first call (Frequency reads only its first sample)
    };
    const Case cases[] = {
        {"Carrier 3.4e38", &VocoderRig::carrier, 3.4e38f, kLimit, false},
        {"Carrier -3.4e38", &VocoderRig::carrier, -3.4e38f, -kLimit, false},
        {"Modulator 1e20", &VocoderRig::modulator, 1e20f, 2e10f, false},
        {"Peak RMS 1e30", &VocoderRig::peakRms, 1e30f, 1e30f, false},
        {"Frequency NaN", &VocoderRig::frequency, kNaN, 0.25f, true},
        {"Frequency inf", &VocoderRig::frequency, kInf, 0.25f, true},
        {"Frequency -3.4e38", &VocoderRig::frequency, -3.4e38f, 0.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VocoderRig bad, same;
        ASSERT_TRUE(bad.instance && same.instance);
        for (VocoderRig* rig : {&bad, &same}) {
            rig->setBands(127);
            Noise(41).fill(rig->carrier);
            Noise(42).fill(rig->modulator);
            // A first call at the usual frequency builds the band table.
            rig->render(256);
        }
        std::vector<float>& badInput = bad.*c.pin;
        std::vector<float>& sameInput = same.*c.pin;
        if (c.wholeCall) {
            std::fill(badInput.begin(), badInput.begin() + 256, c.bad);
            std::fill(sameInput.begin(), sameInput.begin() + 256, c.same);
        } else {
            for (size_t at : {size_t(5), size_t(32), size_t(255)}) {
                badInput[at] = c.bad;
                sameInput[at] = c.same;
            }
        }
        const bool comparable = c.pin != &VocoderRig::peakRms;
        for (int call = 0; call < 6; ++call) {
            const std::vector<float> badOut = bad.render(256);
            const std::vector<float> sameOut = same.render(256);
            if (comparable) {
                ASSERT_TRUE(sameBits(badOut, sameOut)) << "call " << call;
            }
            for (float sample : badOut) ASSERT_TRUE(std::isfinite(sample)) << "call " << call;
            if (call == 0) {
                std::fill(badInput.begin(), badInput.begin() + 256, sameInput[300]);
                std::fill(sameInput.begin(), sameInput.begin() + 256, sameInput[300]);
            }
        }
    }
}

// The deliverable computes what the filter bank computes on its own, sample
// for sample, reading every pin from bufferOffset on.
TEST(VocoderRender, MatchesTheFilterBankOnItsOwn) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    VocoderFilterBank bank;
    bank.useKernels(cpu::KernelLevel::plain);
    bank.open(44100.0f);
    Noise noise(99);
    constexpr int32_t kOffset = 37;
    for (const Step& step : kScript) {
        applyControls(rig, step, noise);
        // The module reads from kOffset on; shift the controls' first samples there.
        std::rotate(rig.frequency.begin(), rig.frequency.end() - kOffset, rig.frequency.end());
        rig.process(kOffset, step.frames);
        const std::vector<float> viaHost(rig.output.begin() + kOffset, rig.output.begin() + kOffset + step.frames);

        std::vector<float> direct(size_t(step.frames));
        const VocoderInputs inputs{rig.carrier.data() + kOffset, rig.modulator.data() + kOffset,
                                   rig.frequency.data() + kOffset, rig.attack.data() + kOffset,
                                   rig.decay.data() + kOffset, rig.peakRms.data() + kOffset,
                                   step.bands, step.freeze};
        bank.process(inputs, direct.data(), step.frames);
        ASSERT_TRUE(sameBits(viaHost, direct)) << "bands " << step.bands;
    }
}

TEST(VocoderRender, RestoresTheHostsFloatingPointControl) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    Noise(5).fill(rig.carrier);
    Noise(6).fill(rig.modulator);
    const unsigned int saved = _mm_getcsr();
    for (unsigned int hostSetting : {0x1F80u, 0x9FC0u, 0x1F80u | 0x6000u /* round toward zero */}) {
        _mm_setcsr(hostSetting);
        rig.process(0, 256);
        const unsigned int after = _mm_getcsr() & ~0x3Fu;  // exception flags may be raised
        _mm_setcsr(saved);
        EXPECT_EQ(after, hostSetting & ~0x3Fu);
    }
}

// Carrier and modulator both a sine at x Hz: strong at a band's centre, weak between bands.
double bandResponse(int16_t bands, double hz) {
    VocoderRig rig;
    if (!rig.instance) return 0.0;
    rig.setBands(bands);
    fillSine(rig.carrier, hz, 44100.0, 0.5f);
    fillSine(rig.modulator, hz, 44100.0, 0.5f);
    const std::vector<float> out = rig.render(VocoderRig::kFrames);
    return rms(out, 4096, size_t(VocoderRig::kFrames));
}

struct BandCase {
    int16_t bands;
    float step;
};

class BandCentres : public ::testing::TestWithParam<BandCase> {};

// Frequency 2.5 V puts the lowest band at 0.025 of half the sample rate; band
// n above it at n steps more.
TEST_P(BandCentres, SignalAtACentrePassesBetweenBandsItDoesNot) {
    const BandCase c = GetParam();
    const double halfRate = 22050.0;
    for (int n : {0, c.bands / 2, c.bands - 1}) {
        const double centre = (0.025 + n * double(c.step)) * halfRate;
        const double between = centre + 0.5 * double(c.step) * halfRate;
        const double atCentre = bandResponse(c.bands, centre);
        const double atBetween = bandResponse(c.bands, between);
        EXPECT_GT(atCentre, 0.01) << "band " << n << " at " << centre << " Hz";
        EXPECT_GT(atCentre, 10.0 * atBetween) << "band " << n << " at " << centre << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, BandCentres,
                         ::testing::Values(BandCase{3, 0.062f}, BandCase{7, 0.031f}, BandCase{15, 0.015f}),
                         [](const ::testing::TestParamInfo<BandCase>& p) {
                             return "Bands" + std::to_string(p.param.bands + 1);
                         });

// The highest band of every list entry sits where the table puts it: a sine at
// its centre passes, one 400 Hz above it does not. (Below the lowest band the
// all-pole resonators' skirts add up, so that side is no edge for many bands.)
struct RangeCase {
    int16_t bands;
    double highestHz;
};

class BandRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(BandRange, HighestBandWhereTheTableSays) {
    const RangeCase c = GetParam();
    EXPECT_GT(bandResponse(c.bands, c.highestHz), 10.0 * bandResponse(c.bands, c.highestHz + 400.0));
}

// Frequency 2.5 V at 44100 Hz: the lowest band at 0.025 × 22050 Hz, the highest
// (B − 1) steps above it.
INSTANTIATE_TEST_SUITE_P(Lists, BandRange,
                         ::testing::Values(RangeCase{3, 3285.45}, RangeCase{7, 4652.55},
                                           RangeCase{15, 5181.75}, RangeCase{127, 5830.11}),
                         [](const ::testing::TestParamInfo<RangeCase>& p) {
                             return "Bands" + std::to_string(p.param.bands + 1);
                         });

// With a constant carrier and a constant modulator every band settles to a
// constant, so the output is a fixed mix of the envelopes; after a step of the
// modulator all envelopes follow the same law and so does the output.
struct StepRig : VocoderRig {
    StepRig() {
        setBands(3);
        std::fill(carrier.begin(), carrier.end(), 0.5f);
    }
    void setModulator(float value) { std::fill(modulator.begin(), modulator.end(), value); }
    // Output samples from now on, one call of 4096 at a time.
    std::vector<float> run(int32_t frames) {
        std::vector<float> out;
        while (int32_t(out.size()) < frames) {
            const std::vector<float> block = render(4096);
            out.insert(out.end(), block.begin(), block.end());
        }
        out.resize(size_t(frames));
        return out;
    }
};

// Decay 7 V: T = 3.5, 99 % of the fall in 0.175 s.
TEST(FollowerLaw, DecayFallsNinetyNinePercentInAQuarterOfTheValue) {
    StepRig rig;
    ASSERT_TRUE(rig.instance);
    rig.setModulator(0.5f);
    const float settled = rig.run(88200).back();
    ASSERT_NE(settled, 0.0f);
    rig.setModulator(0.0f);
    const std::vector<float> fall = rig.run(8000);
    const double seconds = 0.175;
    const auto at = [&](double fraction) { return double(fall[size_t(fraction * seconds * 44100.0)]) / double(settled); };
    EXPECT_NEAR(at(0.5), 0.1, 0.02);
    EXPECT_NEAR(at(1.0), 0.01, 0.003);
}

// Attack 10 V: T = 5, 99 % of the rise in 0.25 s (the resonators themselves
// settle within about 20 ms, and their overshoot can only speed the rise).
TEST(FollowerLaw, AttackRisesNinetyNinePercentInAQuarterOfTheValue) {
    StepRig rig;
    ASSERT_TRUE(rig.instance);
    std::fill(rig.attack.begin(), rig.attack.end(), 1.0f);
    rig.setModulator(0.5f);
    const std::vector<float> rise = rig.run(88200);
    const double settled = double(rise.back());
    ASSERT_NE(settled, 0.0);
    const double seconds = 0.25;
    const auto at = [&](double fraction) { return double(rise[size_t(fraction * seconds * 44100.0)]) / settled; };
    EXPECT_NEAR(at(0.25), 1.0 - std::pow(0.01, 0.25), 0.08);
    EXPECT_GT(at(1.0), 0.985);
    EXPECT_LT(at(1.0), 1.0 + 1e-6);
}

// Times at or below 0.5 ms all mean 0.5 ms; a little above it they do not.
TEST(FollowerLaw, HalfAMillisecondFloor) {
    const auto render = [](float attack, float decay) {
        VocoderRig rig;
        Noise(71).fill(rig.carrier, 0.5f);
        Noise(72).fill(rig.modulator, 0.5f);
        std::fill(rig.attack.begin(), rig.attack.end(), attack);
        std::fill(rig.decay.begin(), rig.decay.end(), decay);
        return rig.render(4096);
    };
    const std::vector<float> atFloor = render(0.0f, 0.0f);
    for (float below : {-0.0f, -1.0f, 0.001f, 0.0019f, -1e30f})
        EXPECT_TRUE(sameBits(render(below, below), atFloor)) << below;
    EXPECT_FALSE(sameBits(render(0.004f, 0.002f), atFloor));
    EXPECT_FALSE(sameBits(render(0.002f, 0.004f), atFloor));
}

// Bands "128" → "4" → "128": the bands that paused resume from the state they
// held, so the return sounds unlike a bank whose upper bands never ran.
TEST(VocoderRender, PausedBandsResume) {
    VocoderRig resumed, fresh;
    ASSERT_TRUE(resumed.instance && fresh.instance);
    Noise(81).fill(resumed.carrier, 0.5f);
    Noise(82).fill(resumed.modulator, 0.5f);
    resumed.setBands(127);
    resumed.render(2048);
    for (VocoderRig* rig : {&resumed, &fresh}) {
        Noise(83).fill(rig->carrier, 0.5f);
        Noise(84).fill(rig->modulator, 0.5f);
        rig->setBands(3);
        rig->render(256);
    }
    // Bands 1 to 3 ran alike for 256 samples; bands 4 to 127 still hold their
    // envelopes in one instance and nothing in the other.
    for (VocoderRig* rig : {&resumed, &fresh}) rig->setBands(127);
    const std::vector<float> a = resumed.render(64);
    const std::vector<float> b = fresh.render(64);
    EXPECT_GT(rms(a, 0, 64), 2.0 * rms(b, 0, 64));
}

TEST(VocoderRender, PeakRmsZeroFadesToSilence) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    Noise(11).fill(rig.carrier, 0.5f);
    Noise(12).fill(rig.modulator, 0.5f);
    rig.render(4096);
    std::fill(rig.peakRms.begin(), rig.peakRms.end(), 0.0f);
    // Decay 7 V: the envelopes fall by 99 % in 0.175 s, and keep falling.
    std::vector<double> levels;
    for (int block = 0; block < 12; ++block) {
        const std::vector<float> out = rig.render(4096);
        levels.push_back(rms(out, 0, out.size()));
    }
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i - 1] > 0.0) {
            EXPECT_LT(levels[i], levels[i - 1]) << "block " << i;
        }
    EXPECT_LT(levels[4], 1e-3 * levels[0]);
    // In the end silent, far below anything a host could hear.
    for (int block = 0; block < 200; ++block) rig.render(4096);
    const std::vector<float> silent = rig.render(4096);
    for (float sample : silent) ASSERT_LT(std::fabs(sample), 1e-30f);
}

TEST(VocoderFreeze, HeldModulatorIgnoresModulatorAndPeakRms) {
    VocoderRig a, b;
    ASSERT_TRUE(a.instance && b.instance);
    for (VocoderRig* rig : {&a, &b}) {
        Noise(21).fill(rig->carrier, 0.5f);
        Noise(22).fill(rig->modulator, 0.5f);
        rig->render(1000);
        rig->setFreeze(1);
    }
    Noise(23).fill(b.modulator, 0.9f);
    std::fill(b.peakRms.begin(), b.peakRms.end(), 0.1f);
    for (int call = 0; call < 4; ++call) EXPECT_TRUE(sameBits(a.render(512), b.render(512))) << call;

    // Off again: the live modulator is heard from the next sample.
    a.setFreeze(0);
    b.setFreeze(0);
    EXPECT_FALSE(sameBits(a.render(16), b.render(16)));
}

TEST(VocoderFreeze, HeldValueIsTheLastLiveSample) {
    VocoderRig frozen, constant;
    ASSERT_TRUE(frozen.instance && constant.instance);
    Noise(31).fill(frozen.carrier, 0.5f);
    Noise(32).fill(frozen.modulator, 0.5f);
    constant.carrier = frozen.carrier;
    constant.modulator = frozen.modulator;
    // The last live sample is modulator[299] × Peak RMS; afterwards the constant
    // instance is fed that value live, the frozen one holds it.
    frozen.render(300);
    constant.render(300);
    frozen.setFreeze(1);
    std::fill(constant.modulator.begin(), constant.modulator.end(), frozen.modulator[299]);
    EXPECT_TRUE(sameBits(frozen.render(2048), constant.render(2048)));
}

TEST(VocoderFreeze, OnFromOpenHoldsSilence) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    Noise(41).fill(rig.carrier, 0.5f);
    Noise(42).fill(rig.modulator, 0.5f);
    rig.setFreeze(1);
    for (float sample : rig.render(2048)) ASSERT_EQ(sample, 0.0f);
}

// Values outside the Bands list never reach past the band arrays nor divide by
// zero: before the first listed value the module is silent, afterwards it keeps
// running the last listed band count.
class UnlistedBands : public ::testing::TestWithParam<int16_t> {};

TEST_P(UnlistedBands, SilentBeforeAListedValue) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    Noise(51).fill(rig.carrier, 0.5f);
    Noise(52).fill(rig.modulator, 0.5f);
    rig.setBands(GetParam());
    for (float sample : rig.render(1024)) ASSERT_EQ(sample, 0.0f);
}

TEST_P(UnlistedBands, KeepsTheLastListedCount) {
    VocoderRig unlisted, listed;
    ASSERT_TRUE(unlisted.instance && listed.instance);
    for (VocoderRig* rig : {&unlisted, &listed}) {
        Noise(61).fill(rig->carrier, 0.5f);
        Noise(62).fill(rig->modulator, 0.5f);
        rig->setBands(15);
        rig->render(512);
    }
    unlisted.setBands(GetParam());
    for (int call = 0; call < 3; ++call) {
        for (VocoderRig* rig : {&unlisted, &listed}) {
            std::fill(rig->frequency.begin(), rig->frequency.end(), 0.1f * float(call + 1));
        }
        const std::vector<float> a = unlisted.render(256);
        const std::vector<float> b = listed.render(256);
        ASSERT_TRUE(sameBits(a, b)) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, UnlistedBands,
                         ::testing::Values(int16_t(0), int16_t(-1), int16_t(1), int16_t(4), int16_t(126),
                                           int16_t(128), int16_t(200), int16_t(32767), int16_t(-32768)));

}  // namespace
}  // namespace vocoder_test
