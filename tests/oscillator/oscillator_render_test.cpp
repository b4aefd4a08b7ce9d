// What the oscillator renders, through the real exports: the arithmetic to the
// bit against a plain reference, the pitch law, sync edges, unison, On/Off, and
// the defined results for inputs a host should not send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "oscillator_host.h"
#include "reference_oscillator.h"

namespace oscillator_test {
namespace {

using ::testing::Each;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) { return signals::firstDifference(a, b) == -1; }

// Rising zero crossings per second of a rendered signal.
double risingCrossingsPerSecond(const std::vector<float>& samples, double sampleRate) {
    int crossings = 0;
    for (size_t n = 1; n < samples.size(); ++n)
        if (samples[n - 1] < 0.0f && samples[n] >= 0.0f) ++crossings;
    return crossings * sampleRate / double(samples.size());
}

// --- To the bit -----------------------------------------------------------

struct ReferenceCase {
    const char* name;
    int16_t wave;
    const Row* row;
    int16_t unison;
    float detune;
};

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// Calls of changing length and pitch, with sync edges inside calls and across them.
TEST_P(AgainstReference, SameBitsOverPitchChangesAndSyncEdges) {
    const ReferenceCase& c = GetParam();
    Settings settings;
    settings.wave = c.wave;
    settings.unison = c.unison;
    settings.detune = c.detune;
    OscillatorHost osc(settings);
    ReferenceOscillator reference;
    reference.build(*c.row);

    const int32_t lengths[] = {256, 1, 97, 256, 300, 64, 1024, 13};
    const float pitches[] = {0.5f, 0.5f, 0.62f, 0.3f, 0.95f, 1.2f, 0.21f, 0.71f};
    std::vector<float> expected(2048);
    for (int call = 0; call < 8; ++call) {
        const int32_t frames = lengths[call];
        osc.fill(osc.pitch, pitches[call]);
        for (int32_t n = 0; n < frames; ++n)  // a square wave on Sync with a 150-sample period
            osc.sync[n] = ((n + 37 * call) / 75) % 2 == 0 ? -0.2f : 0.3f;
        auto got = osc.render(frames);
        reference.render(pitches[call], c.detune, osc.sync.data(), expected.data(), frames, c.unison);
        ASSERT_TRUE(sameBits(got, {expected.begin(), expected.begin() + frames})) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Waves, AgainstReference,
                         ::testing::Values(ReferenceCase{"SineSingle", 1, &kSineRow, 0, 0.1f},
                                           ReferenceCase{"SawSingle", 2, &kSawRow, 0, 0.1f},
                                           ReferenceCase{"TriSqrSingle", 9, &kTriSqrRow, 0, 0.1f},
                                           ReferenceCase{"SawUnison", 2, &kSawRow, 1, 0.1f},
                                           ReferenceCase{"TriSqrUnisonWide", 9, &kTriSqrRow, 1, 0.9f},
                                           ReferenceCase{"SineUnisonNoDetune", 1, &kSineRow, 1, 0.0f}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// One fixed render (pitch changes, wave changes, sync edges, unison on and off, calls at
// offsets) whose checksum must be the same on every platform the deliverable is built for.
TEST(Golden, FixedRenderHasTheSameBitsEverywhere) {
    OscillatorHost osc;
    std::vector<float> all;
    struct Step {
        float pitch, detune;
        int16_t wave, unison;
        int32_t offset, frames;
    };
    const Step steps[] = {
        {0.5f, 0.1f, 1, 0, 0, 256},    {0.55f, 0.1f, 2, 0, 10, 300},  {0.8f, 0.5f, 2, 1, 0, 512},
        {0.2f, -0.3f, 13, 1, 5, 400},  {0.95f, 1.0f, 17, 1, 0, 256},  {0.35f, 0.2f, 32, 0, 3, 700},
        {0.61f, 0.05f, 9, 1, 0, 1024}, {0.47f, 0.0f, 12, 1, 100, 548},
    };
    int32_t clock = 0;
    for (const Step& step : steps) {
        osc.fill(osc.pitch, step.pitch);
        osc.fill(osc.detune, step.detune);
        osc.setWave(step.wave);
        osc.setUnison(step.unison);
        for (int32_t n = 0; n < step.frames; ++n, ++clock)
            osc.sync[step.offset + n] = (clock * 7) % 113 < 40 ? 0.4f : -0.1f;
        auto part = osc.render(step.frames, step.offset);
        all.insert(all.end(), part.begin(), part.end());
    }
    ASSERT_EQ(all.size(), 3996u);
    EXPECT_EQ(checksum(all), 0x583023CFu) << std::hex << checksum(all);
}

// --- Pitch ------------------------------------------------------------------

struct PitchCase {
    float pitch;
    double hz;
};

class PitchLaw : public ::testing::TestWithParam<PitchCase> {};

// One volt per octave around 440 Hz, measured from the sine's zero crossings over 4 s.
TEST_P(PitchLaw, ZeroCrossingsFollowOneVoltPerOctave) {
    Settings settings;
    settings.pitch = GetParam().pitch;
    OscillatorHost osc(settings);
    auto samples = osc.renderBlocks(441, 400);  // 4 s
    EXPECT_NEAR(risingCrossingsPerSecond(samples, 44100.0), GetParam().hz, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Volts, PitchLaw,
                         ::testing::Values(PitchCase{0.5f, 440.0}, PitchCase{0.6f, 880.0},
                                           PitchCase{0.4f, 220.0}, PitchCase{0.0f, 13.75},
                                           PitchCase{-0.1f, 6.875}, PitchCase{0.95f, 9956.06},
                                           PitchCase{1.0f, 9956.06}, PitchCase{3.0f, 9956.06}));

TEST(Pitch, AboveTheCeilingIsTheCeilingToTheBit) {
    Settings at;
    at.pitch = 0.95f;
    Settings above = at;
    above.pitch = 1.0f;
    OscillatorHost ceiling(at), beyond(above);
    EXPECT_TRUE(sameBits(ceiling.renderBlocks(4, 256), beyond.renderBlocks(4, 256)));
}

TEST(Pitch, ReadOnlyAtTheFirstSampleOfACall) {
    OscillatorHost constant, changing;
    std::fill(changing.pitch.begin() + 1, changing.pitch.end(), 0.9f);
    EXPECT_TRUE(sameBits(constant.renderBlocks(3, 256), changing.renderBlocks(3, 256)));
}

TEST(Pitch, NotANumberKeepsTheLastIncrement) {
    OscillatorHost steady, gaps;
    auto expected = steady.renderBlocks(4, 128);
    std::vector<float> got = gaps.render(128);
    gaps.fill(gaps.pitch, kNaN);
    for (int call = 1; call < 4; ++call) {
        auto part = gaps.render(128);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(sameBits(expected, got));
}

// --- Sync -------------------------------------------------------------------

struct SyncCase {
    const char* name;
    float previous, current;
    bool restarts;
};

class SyncEdge : public ::testing::TestWithParam<SyncCase> {};

// The edge is judged between the last sample of one call and the first of the next. The
// outcome is compared with a certain restart (-1 to 1) and with a certain non-restart.
TEST_P(SyncEdge, RestartsOnlyOnARisingEdge) {
    const SyncCase& c = GetParam();
    for (int16_t unison : Values16{0, 1}) {
        SCOPED_TRACE(unison);
        Settings settings;
        settings.unison = unison;
        auto renderAcross = [&](float previous, float current) {
            OscillatorHost osc(settings);
            osc.fill(osc.sync, previous);
            osc.render(37);  // well inside a cycle
            osc.fill(osc.sync, current);
            return osc.render(64);
        };
        const auto got = renderAcross(c.previous, c.current);
        EXPECT_TRUE(sameBits(got, renderAcross(c.restarts ? -1.0f : 0.5f, c.restarts ? 1.0f : 0.5f)));
        EXPECT_FALSE(sameBits(got, renderAcross(c.restarts ? 0.5f : -1.0f, c.restarts ? 0.5f : 1.0f)));
        if (unison == 0 && c.restarts) {
            EXPECT_EQ(got[0], 0.0f);  // entry 0 of the table
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SyncEdge,
    ::testing::Values(SyncCase{"BelowToZero", -0.1f, 0.0f, true},
                      SyncCase{"ZeroToAbove", 0.0f, 0.5f, false},
                      SyncCase{"BelowToAbove", -1.0f, 1.0f, true},
                      SyncCase{"AboveToBelow", 0.5f, -0.5f, false},
                      SyncCase{"BelowToBelow", -0.5f, -0.1f, false},
                      SyncCase{"NaNToAbove", kNaN, 0.5f, true},
                      SyncCase{"BelowToNaN", -0.5f, kNaN, false},
                      SyncCase{"NegativeZeroToAbove", -0.0f, 0.5f, false},
                      SyncCase{"MinusInfinityToZero", -kInf, 0.0f, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Sync, EdgeInsideACallRestartsAtThatSample) {
    OscillatorHost osc;
    osc.fill(osc.sync, -1.0f);
    std::fill(osc.sync.begin() + 150, osc.sync.end(), 1.0f);
    auto got = osc.render(256);
    EXPECT_EQ(got[150], 0.0f);
    OscillatorHost fresh;
    auto start = fresh.render(105);
    EXPECT_TRUE(sameBits({got.begin() + 151, got.end()}, start));
}

// --- Unison -----------------------------------------------------------------

// Detune 0 after a restart: voices 2 .. 7 sit one increment ahead of voice 1, which a single
// voice shows one sample later, so out[n] = 0.33·(6 × single[n+1] + single[n]) to the bit.
TEST(Unison, AfterARestartTheOtherVoicesRunOneIncrementAhead) {
    for (int16_t wave : Values16{1, 2, 9, 24}) {
        SCOPED_TRACE(wave);
        Settings settings;
        settings.wave = wave;
        settings.detune = 0.0f;
        settings.pitch = 0.63f;
        Settings unison = settings;
        unison.unison = 1;
        OscillatorHost seven(unison), single(settings);
        for (OscillatorHost* osc : {&seven, &single}) {  // scatter, then restart together
            osc->fill(osc->sync, -1.0f);
            osc->render(333);
            osc->fill(osc->sync, 1.0f);
        }
        auto got = seven.render(1000);
        auto one = single.render(1001);
        for (int n = 0; n < 1000; ++n) {
            const float y1 = one[n], y2 = one[n + 1];
            const float expected = (y2 + y2 + y2 + y2 + y2 + y2 + y1) * 0.33f;
            ASSERT_EQ(got[n], expected) << n;
        }
    }
}

TEST(Unison, SevenVoicesInPhaseGiveTheSineTimesTwoPointThreeOne) {
    Settings settings;
    settings.unison = 1;
    settings.detune = 0.0f;
    OscillatorHost osc(settings);
    auto samples = osc.renderBlocks(8, 256);
    const float peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_NEAR(peak, 0.5f * 2.31f, 0.01f);  // all seven voices start at phase 0
}

TEST(Unison, ValuesOtherThanOffAndOnLeaveTheOutputUnwritten) {
    for (int16_t value : Values16{2, -1, 300}) {
        OscillatorHost osc;
        osc.setUnison(value);
        EXPECT_THAT(osc.render(256), Each(-99.0f)) << value;
    }
}

// --- On/Off -----------------------------------------------------------------

TEST(OnOff, OffWritesZerosWhateverUnisonSays) {
    for (int16_t unison : Values16{0, 1, 2}) {
        Settings settings;
        settings.unison = unison;
        settings.onOff = 0;
        OscillatorHost osc(settings);
        EXPECT_THAT(osc.render(256), Each(0.0f)) << unison;
    }
}

// While Off, Pitch and Wave are still taken in: switched on with a Pitch that is not a number,
// it plays the pitch and waveform it last saw while Off, from where its phase stood.
TEST(OnOff, PitchAndWaveAreTrackedWhileOff) {
    Settings off;
    off.onOff = 0;
    OscillatorHost osc(off);
    osc.fill(osc.pitch, 0.66f);
    osc.setWave(7);
    osc.render(256);
    osc.setOnOff(1);
    osc.fill(osc.pitch, kNaN);
    auto got = osc.render(256);

    Settings direct;
    direct.pitch = 0.66f;
    direct.wave = 7;
    OscillatorHost expected(direct);
    EXPECT_TRUE(sameBits(got, expected.render(256)));
}

// While Off, Sync is not read: the edge is judged against the last sample read before.
TEST(OnOff, SyncIsNotReadWhileOff) {
    OscillatorHost osc;
    osc.fill(osc.sync, -1.0f);
    osc.render(37);
    osc.setOnOff(0);
    osc.fill(osc.sync, 1.0f);
    osc.render(100);
    osc.setOnOff(1);
    auto got = osc.render(10);
    EXPECT_EQ(got[0], 0.0f);  // the restart happens now
    OscillatorHost fresh;
    EXPECT_TRUE(sameBits({got.begin() + 1, got.end()}, fresh.render(9)));
}

// --- Inputs a host should not send ------------------------------------------

TEST(SafeInputs, WaveOutsideTheListIsSilent) {
    for (int16_t wave : Values16{int16_t(0), int16_t(33), int16_t(-1), int16_t(1000), int16_t(-32768), int16_t(32767)}) {
        for (int16_t unison : Values16{0, 1}) {
            Settings settings;
            settings.wave = wave;
            settings.unison = unison;
            OscillatorHost osc(settings);
            EXPECT_THAT(osc.renderBlocks(2, 256), Each(0.0f)) << wave;
            osc.setWave(1);  // and a valid Wave afterwards plays again
            auto sound = osc.render(256);
            EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 0.4f);
        }
    }
}

// The Wave the first call sees is the one it plays, whatever Wave the instance
// was opened with: a change to Wave 0 before the first call must not leave the
// opening waveform playing.
TEST(Wave, ChangedBetweenOpenAndTheFirstCallPlaysFromThatCall) {
    struct Case {
        int16_t openedWith, played;
    };
    for (const Case& c : {Case{2, 0}, Case{1, 3}, Case{0, 2}, Case{5, 40}}) {
        Settings opened;
        opened.wave = c.openedWith;
        OscillatorHost changed(opened);
        changed.setWave(c.played);
        Settings direct;
        direct.wave = c.played;
        OscillatorHost reference(direct);
        EXPECT_EQ(changed.renderBlocks(2, 256), reference.renderBlocks(2, 256))
            << "opened with " << c.openedWith << ", played " << c.played;
    }
}

// Whatever the Detune, the sample rate or the pitch, every output is finite and of the
// table's size (the backward-extended segment may overshoot the peak a little).
struct WildCase {
    const char* name;
    float sampleRate, pitch, detune;
};

class WildInputs : public ::testing::TestWithParam<WildCase> {};

TEST_P(WildInputs, OutputStaysFiniteAndBounded) {
    const WildCase& c = GetParam();
    for (int16_t unison : Values16{0, 1}) {
        Settings settings;
        settings.sampleRate = c.sampleRate;
        settings.pitch = c.pitch;
        settings.detune = c.detune;
        settings.unison = unison;
        settings.wave = 32;  // peak about 1.79
        OscillatorHost osc(settings);
        osc.fill(osc.sync, 0.0f);
        for (int n = 0; n < 4096; n += 300) osc.sync[n] = -1.0f;  // restarts now and then
        auto samples = osc.renderBlocks(6, 700);
        for (float sample : samples) {
            ASSERT_TRUE(std::isfinite(sample)) << unison;
            ASSERT_LE(std::fabs(sample), 2.5f * (unison ? 2.31f : 1.0f)) << unison;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildInputs,
    ::testing::Values(WildCase{"NegativeDetune", 44100.0f, 0.5f, -0.5f},
                      WildCase{"DetuneBeyondTheIncrementAtLowPitch", 44100.0f, -0.3f, 0.8f},
                      WildCase{"HugeDetune", 44100.0f, 0.5f, 1.0e4f},
                      WildCase{"HugeNegativeDetune", 44100.0f, 0.5f, -3.0e7f},
                      WildCase{"NaNDetune", 44100.0f, 0.5f, kNaN},
                      WildCase{"InfiniteDetune", 44100.0f, 0.5f, kInf},
                      WildCase{"MinusInfiniteDetune", 44100.0f, 0.5f, -kInf},
                      WildCase{"FrequencyAboveTheSampleRate", 8000.0f, 0.95f, 0.1f},
                      WildCase{"FrequencyExactlyTwiceTheRate", 4978.03f, 0.95f, 0.0f},
                      WildCase{"TinySampleRate", 1.0f, 0.95f, 0.1f},
                      WildCase{"ZeroSampleRate", 0.0f, 0.5f, 0.1f},
                      WildCase{"NegativeSampleRate", -44100.0f, 0.5f, 0.1f},
                      WildCase{"MinusInfinitePitch", 44100.0f, -kInf, 0.1f},
                      WildCase{"InfinitePitch", 44100.0f, kInf, 0.1f}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Calls a host should not make read and write nothing.
TEST(SafeInputs, CallsWithoutSamplesOrBuffersTouchNothing) {
    OscillatorHost osc;
    osc.instance->process(0, 0);
    osc.instance->process(0, -5);
    osc.instance->process(-3, 10);
    EXPECT_THAT(osc.out, Each(-99.0f));
    osc.instance->bindAudio(Pitch, nullptr);
    osc.instance->process(0, 64);
    EXPECT_THAT(osc.out, Each(-99.0f));
}

TEST(Output, SinePeaksAtFiveVolts) {
    OscillatorHost osc;
    auto samples = osc.renderBlocks(8, 256);
    EXPECT_NEAR(*std::max_element(samples.begin(), samples.end()), 0.5f, 1e-4f);
    EXPECT_NEAR(*std::min_element(samples.begin(), samples.end()), -0.5f, 1e-4f);
}

}  // namespace
}  // namespace oscillator_test
