// The oscillator's signal processing on its own, where the host cannot see it:
// table contents, the lookup at its edges, phases under inputs that would
// leave the range, and the vector kernel against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "cpu_features.h"
#include "kernel_levels.h"
#include "oscillator.h"
#include "phase_wrap.h"
#include "reference_oscillator.h"

namespace oscillator_test {
namespace {

using namespace oscillator;
using Values16 = std::initializer_list<int16_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An open oscillator whose table holds `wave`.
std::unique_ptr<Oscillator> openOscillator(int16_t wave, float sampleRate = 44100.0f) {
    auto osc = std::make_unique<Oscillator>();
    osc->open(sampleRate, wave);
    return osc;
}

float peakOf(const float* table) {
    float peak = 0.0f;
    for (int j = 0; j < kTableLength; ++j) peak = std::max(peak, std::fabs(table[j]));
    return peak;
}

// --- Tables -------------------------------------------------------------------

TEST(WaveTable, SineEntries) {
    auto osc = openOscillator(1);
    const float* t = osc->table();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[64], 0.5f);
    EXPECT_EQ(t[192], -0.5f);
    EXPECT_NEAR(t[128], 0.0f, 1e-6f);
}

TEST(WaveTable, SawFallsThenJumpsAndRampIsItsNegative) {
    auto saw = openOscillator(2);
    auto ramp = openOscillator(4);
    const float* t = saw->table();
    EXPECT_EQ(std::min_element(t, t + 256) - t, 120);
    EXPECT_EQ(std::max_element(t, t + 256) - t, 136);
    EXPECT_NEAR(t[120], -0.875f, 0.01f);
    EXPECT_NEAR(t[136], 0.875f, 0.01f);
    EXPECT_NEAR(t[128], 0.0f, 1e-6f);
    EXPECT_NEAR(t[255], 0.012f, 0.002f);
    for (int j = 0; j < 256; ++j) ASSERT_EQ(ramp->table()[j], -t[j]) << j;
}

struct PeakCase {
    int16_t wave;
    float peak;
};

TEST(WaveTable, PeaksAreTheRowsOwnWithoutNormalising) {
    const PeakCase cases[] = {{1, 0.5f},   {10, 0.46f}, {6, 0.54f},  {2, 0.875f}, {4, 0.875f},
                              {9, 0.81f},  {14, 0.94f}, {15, 0.98f}, {18, 0.70f}, {20, 0.81f},
                              {24, 0.92f}, {28, 1.35f}, {32, 1.79f}};
    for (const PeakCase& c : cases) {
        auto osc = openOscillator(c.wave);
        EXPECT_NEAR(peakOf(osc->table()), c.peak, 0.01f) << "wave " << c.wave;
    }
}

// Every wave is a sine series: entry 0 is 0, the cycle is odd about entry 128, and every
// entry from 256 on stays zero.
TEST(WaveTable, EveryWaveIsOddAndTheStorageBeyondTheCycleStaysZero) {
    auto osc = openOscillator(1);
    for (int16_t wave = 0; wave <= 32; ++wave) {
        osc->buildWaveTable(wave);
        const float* t = osc->table();
        EXPECT_EQ(t[0], 0.0f) << wave;
        for (int j = 1; j < 128; ++j) ASSERT_NEAR(t[256 - j], -t[j], 1e-5f) << wave << " " << j;
        for (int j = 256; j < kTableStorage; ++j) ASSERT_EQ(t[j], 0.0f) << wave << " " << j;
    }
    osc->buildWaveTable(0);
    for (int j = 0; j < 256; ++j) ASSERT_EQ(osc->table()[j], 0.0f);
}

// The table to the bit: h·j times the float step, sine and weight in double, rounded per harmonic.
TEST(WaveTable, MatchesThePlainSumToTheBit) {
    const std::pair<int16_t, const Row*> rows[] = {{1, &kSineRow}, {2, &kSawRow}, {9, &kTriSqrRow}};
    for (const auto& [wave, row] : rows) {
        ReferenceOscillator reference;
        reference.build(*row);
        auto osc = openOscillator(wave);
        EXPECT_EQ(std::memcmp(osc->table(), reference.table.data(), 256 * sizeof(float)), 0) << wave;
    }
}

TEST(WaveTable, RebuildingReturnsTheSameTable) {
    auto osc = openOscillator(3);
    std::vector<float> first(osc->table(), osc->table() + 256);
    float pitch = 0.5f, detune = 0.1f, sync = 0.0f;
    std::vector<float> out(64);
    for (int16_t wave : Values16{4, 3}) osc->process({&pitch, &detune, &sync, out.data(), 1, wave, 1, 0});
    EXPECT_EQ(std::memcmp(first.data(), osc->table(), 256 * sizeof(float)), 0);
}

TEST(WaveTable, WaveChangesRebuildWhileOff) {
    auto osc = openOscillator(1);
    float pitch = 0.5f, detune = 0.1f, sync = 0.0f, out = 0.0f;
    osc->process({&pitch, &detune, &sync, &out, 1, 2, 0, 0});
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(std::min_element(osc->table(), osc->table() + 256) - osc->table(), 120);  // Saw
}

TEST(WaveTable, OutOfRangeWaveSelectsTheSilentRow) {
    auto osc = openOscillator(1);
    for (int16_t wave : Values16{int16_t(-1), int16_t(33), int16_t(-32768), int16_t(32767)}) {
        osc->buildWaveTable(wave);
        EXPECT_EQ(peakOf(osc->table()), 0.0f) << wave;
    }
}

// --- Lookup -------------------------------------------------------------------

TEST(ReadTable, TheLastHalfEntryBeforeTwoPiReadsExactlyZero) {
    auto osc = openOscillator(32);  // the loudest table: any leak would show
    int checked = 0;
    for (float phase = std::nextafter(kTwoPi, 0.0f); phase * kTableScale >= 255.5f;
         phase = std::nextafter(phase, 0.0f), ++checked)
        ASSERT_EQ(readTable(osc->table(), phase), 0.0f) << phase;
    EXPECT_GT(checked, 10000);
}

// x = 1.5 and 2.5 round to the even neighbour 2; a truncating conversion would use 1 and 2.
TEST(ReadTable, RoundsToNearestEvenAndExtendsTheSegmentBackwards) {
    auto osc = openOscillator(2);
    const float* t = osc->table();
    for (float x : {1.5f, 2.5f, 0.5f, 100.25f, 99.75f}) {
        float phase = x / kTableScale;  // find a phase that lands on x exactly
        while (phase * kTableScale < x) phase = std::nextafter(phase, kInf);
        while (phase * kTableScale > x) phase = std::nextafter(phase, 0.0f);
        ASSERT_EQ(phase * kTableScale, x);
        const int i = int(std::nearbyint(x));
        const float f = x - float(i);
        EXPECT_EQ(readTable(t, phase), t[i] + f * (t[i + 1] - t[i])) << x;
    }
}

// --- Pitch ----------------------------------------------------------------------

TEST(PitchLaw, FrequenciesAndIncrement) {
    const std::pair<float, float> cases[] = {{0.5f, 440.0f}, {0.6f, 880.0f},  {0.0f, 13.75f},
                                             {-0.1f, 6.875f}, {1.0f, 9956.06f}, {0.95f, 9956.06f}};
    for (const auto& [pitch, hz] : cases) {
        auto osc = openOscillator(1);
        float p = pitch, detune = 0.0f, sync = 0.0f, out = 0.0f;
        osc->process({&p, &detune, &sync, &out, 1, 1, 1, 0});
        EXPECT_NEAR(osc->frequency(), hz, hz * 1e-6f) << pitch;
        EXPECT_EQ(osc->phaseIncrement(), osc->frequency() * (1.0f / 44100.0f) * 6.2831855f);
    }
    auto osc = openOscillator(1);
    float p = 0.5f, detune = 0.0f, sync = 0.0f, out = 0.0f;
    osc->process({&p, &detune, &sync, &out, 1, 1, 1, 0});
    EXPECT_EQ(osc->frequency(), 440.0f);
    EXPECT_NEAR(osc->phaseIncrement(), 0.0626894f, 1e-7f);
}

// --- The same bits on every platform --------------------------------------------------

// All 33 tables and the increments of a pitch sweep depend on the platform's sin and pow;
// these checksums must come out the same on every build.
TEST(Golden, AllTablesHaveTheSameBitsEverywhere) {
    auto osc = openOscillator(0);
    std::vector<float> all;
    for (int16_t wave = 0; wave <= 32; ++wave) {
        osc->buildWaveTable(wave);
        all.insert(all.end(), osc->table(), osc->table() + 256);
    }
    EXPECT_EQ(checksum(all), 0x4CF11114u) << std::hex << checksum(all);
}

TEST(Golden, PitchSweepHasTheSameBitsEverywhere) {
    auto osc = openOscillator(1, 48000.0f);
    std::vector<float> all;
    float detune = 0.0f, sync = 0.0f, out = 0.0f;
    for (int step = 0; step <= 2100; ++step) {
        float pitch = -1.0f + 0.001f * float(step);
        osc->process({&pitch, &detune, &sync, &out, 1, 1, 1, 0});
        all.push_back(osc->frequency());
        all.push_back(osc->phaseIncrement());
    }
    EXPECT_EQ(checksum(all), 0xB1BE9484u) << std::hex << checksum(all);
}

// --- Phases stay in range ----------------------------------------------------------

void expectPhasesInRange(const Oscillator& osc, const char* what) {
    for (int v = 0; v < kVoiceCount; ++v) {
        const float phase = osc.voices().phase[v];
        EXPECT_TRUE(phase >= 0.0f && phase < kTwoPi) << what << ": voice " << v + 1 << " at " << phase;
    }
}

TEST(PhaseRange, HoldsForEveryIncrementAndDetune) {
    const float detunes[] = {0.1f, -0.5f, -100.0f, 1.0e3f, 7.0e5f, -3.0e9f, kNaN, kInf, -kInf, 1e-30f};
    const float pitches[] = {0.5f, -0.5f, 0.95f, -kInf};
    const float rates[] = {44100.0f, 5000.0f, 1.0f, 0.0f, -48000.0f, kNaN};
    for (float rate : rates)
        for (float pitch : pitches)
            for (float detune : detunes) {
                auto osc = openOscillator(2, rate);
                std::vector<float> sync(512, 0.0f), out(512);
                sync[100] = -1.0f;
                for (int16_t unison : Values16{1, 0, 1}) {
                    osc->process({&pitch, &detune, sync.data(), out.data(), 512, 2, 1, unison});
                    for (float sample : out) ASSERT_TRUE(std::isfinite(sample));
                }
                expectPhasesInRange(*osc, "after rendering");
            }
}

struct WrapCase {
    float phase, expected;
};

TEST(PhaseRange, BringingBackIntoRange) {
    const WrapCase cases[] = {
        {-0.5f, -0.5f + kTwoPi},           // one cycle back for a voice running backwards
        {-1e-12f, 0.0f},                   // so close below 0 that one cycle back rounds to 2π
        {3.0f * kTwoPi + 1.0f, float(std::fmod(double(3.0f * kTwoPi + 1.0f), double(kTwoPi)))},
        {-20.0f, float(std::fmod(-20.0, double(kTwoPi)) + double(kTwoPi))},
        {kTwoPi, 0.0f},
        {kNaN, 0.0f},
        {kInf, 0.0f},
        {-kInf, 0.0f},
        {1e30f, float(std::fmod(double(1e30f), double(kTwoPi)))},
    };
    for (const WrapCase& c : cases) {
        const float got = bringPhaseIntoRange(c.phase);
        EXPECT_EQ(got, c.expected) << c.phase;
        EXPECT_TRUE(phaseInRange(got)) << c.phase;
    }
    // The ordinary wrap is the single subtraction.
    EXPECT_EQ(advancePhase(6.2f, 0.1f), (6.2f + 0.1f) - kTwoPi);
    EXPECT_EQ(advancePhase(1.0f, 0.1f), 1.1f);
}

// --- Kernels --------------------------------------------------------------------

// Every vector kernel gives the plain kernel's bits, for ordinary and for wild increments,
// with restarts and not-a-number Sync samples mixed in.
void expectSameBitsAsPlain(SevenVoiceKernel kernel) {
    auto osc = openOscillator(13);
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float wild[] = {kNaN, kInf, -kInf, 7.0f, -7.0f, 100.0f, -0.3f, 6.2831855f, 1e20f};
    for (int trial = 0; trial < 300; ++trial) {
        VoiceState plain;
        for (float& phase : plain.phase) phase = unit(random) * kTwoPi * 0.999f;
        plain.lastSync = trial % 3 == 0 ? -1.0f : 0.5f;
        VoiceIncrements increments = unisonIncrements(unit(random) * 0.5f, (unit(random) - 0.5f) * 0.02f);
        if (trial % 4 == 1) increments[size_t(trial % 7)] = wild[trial % 9];
        if (trial % 4 == 2) increments = unisonIncrements(unit(random) * 0.001f, unit(random) * 0.05f);
        VoiceState vector = plain;
        std::vector<float> sync(257);
        for (float& s : sync) s = unit(random) < 0.05f ? -1.0f : (unit(random) < 0.1f ? kNaN : 0.2f);
        std::vector<float> a(257), b(257);
        renderSevenVoicesPlain(osc->table(), plain, increments, sync.data(), a.data(), 257);
        kernel(osc->table(), vector, increments, sync.data(), b.data(), 257);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << trial;
        ASSERT_EQ(std::memcmp(&plain, &vector, sizeof plain), 0) << trial;
    }
}

// The plain level is the SSE2 kernel wherever the build has SSE2.
TEST(SevenVoiceKernels, EveryLevelMatchesPlainToTheBit) {
    for (cpu::KernelLevel level : kernel_levels::runnable(kVoiceKernels)) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        expectSameBitsAsPlain(kernels::choose(kVoiceKernels, level).run->sevenVoices);
    }
}

// The single voice's vector kernels find phases by guessed runs that every lane checks; a
// run breaks at binade edges, wraps and restarts. Cases that stress each: increments
// around the run limit and the wrap, increments too small to move the phase, increments
// the binades round to ties, and the increments the rare path takes (backwards, zero,
// a cycle or more, not finite). Each case runs from phases at the edges of the range,
// over lengths that end inside a vector and cross chunks, with restarts and not-a-number
// Sync samples mixed in; outputs and state must be the plain loop's bits.
struct SingleVoiceCase {
    const char* what;
    float increment;
};

const SingleVoiceCase kSingleVoiceCases[] = {
    {"110 Hz", 110.0f * (1.0f / 44100.0f) * kTwoPi},
    {"440 Hz", 0.0626894f},
    {"3 kHz", 3000.0f * (1.0f / 44100.0f) * kTwoPi},
    {"just below the run limit", std::nextafter(0.25f, 0.0f)},
    {"the run limit", 0.25f},
    {"9956 Hz", 9956.06f * (1.0f / 44100.0f) * kTwoPi},
    {"too small to move a phase near 2π", 1e-7f},
    {"too small to move any phase but 0", 1e-30f},
    {"a power of two (ties in high binades)", 0.0009765625f},
    {"few bits (ties)", 3.0f * 0.000244140625f},
    {"0", 0.0f},
    {"backwards", -0.0626894f},
    {"a whole cycle", kTwoPi},
    {"more than a cycle", 7.0f},
    {"NaN", kNaN},
    {"infinite", kInf},
};

// Sync for the single voice: none; restarts and not-a-number samples at random; or
// restarts on the frames where the kernels' bit masks and chunks of 64 and 256
// frames end and begin.
enum class SyncPattern { none, random, atEdges };

std::vector<float> syncSamples(SyncPattern pattern, int32_t frames, std::mt19937& random) {
    std::vector<float> sync(static_cast<size_t>(frames), pattern == SyncPattern::none ? 0.0f : 0.3f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    if (pattern == SyncPattern::random)
        for (float& s : sync) s = unit(random) < 0.02f ? -1.0f : (unit(random) < 0.05f ? kNaN : 0.3f);
    if (pattern == SyncPattern::atEdges)
        for (int32_t edge : {1, 63, 64, 65, 255, 256, 257, 511, 512, 999})
            if (edge < frames) sync[static_cast<size_t>(edge - 1)] = -1.0f;  // a restart at `edge`
    return sync;
}

std::vector<SingleVoiceKernel> singleVoiceKernels() {
    std::vector<SingleVoiceKernel> kernels;
    for (cpu::KernelLevel level : kernel_levels::runnable(kVoiceKernels))
        kernels.push_back(kernels::choose(kVoiceKernels, level).run->singleVoice);
    return kernels;
}

TEST(SingleVoiceKernels, EveryLevelMatchesPlainToTheBit) {
    auto osc = openOscillator(13);
    std::mt19937 random(2024);
    const float startPhases[] = {0.0f, 1e-6f, 0.5f, 3.0f, std::nextafter(kTwoPi, 0.0f)};
    const int32_t lengths[] = {1, 15, 256, 1000};
    const std::vector<SingleVoiceKernel> kernels = singleVoiceKernels();
    for (const SingleVoiceCase& c : kSingleVoiceCases)
        for (float start : startPhases)
            for (int32_t frames : lengths)
                for (SyncPattern pattern : {SyncPattern::none, SyncPattern::random, SyncPattern::atEdges}) {
                    const bool synced = pattern != SyncPattern::none;
                    const std::vector<float> sync = syncSamples(pattern, frames, random);
                    VoiceState plain;
                    plain.phase[0] = start;
                    plain.lastSync = synced ? -0.5f : 0.0f;  // synced: a restart at frame 0
                    std::vector<float> expected(static_cast<size_t>(frames));
                    const VoiceState before = plain;
                    renderSingleVoicePlain(osc->table(), plain, c.increment, sync.data(), expected.data(), frames);
                    for (size_t k = 0; k < kernels.size(); ++k) {
                        SCOPED_TRACE(testing::Message() << c.what << ", phase " << start << ", " << frames
                                                        << " frames" << (synced ? ", synced" : "") << ", kernel " << k);
                        VoiceState vector = before;
                        std::vector<float> got(static_cast<size_t>(frames) + 1, 123.0f);  // the extra one must stay untouched
                        kernels[k](osc->table(), vector, c.increment, sync.data(), got.data(), frames);
                        ASSERT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)), 0);
                        ASSERT_EQ(got.back(), 123.0f);
                        ASSERT_EQ(std::memcmp(&plain, &vector, sizeof plain), 0);
                    }
                }
}

// Block after block the phase carries on exactly, through every binade of many cycles.
TEST(SingleVoiceKernels, LongRunsAcrossBlocksStayExact) {
    auto osc = openOscillator(2);
    const std::vector<SingleVoiceKernel> kernels = singleVoiceKernels();
    for (float increment : {0.0156723f, 0.0626894f, 0.2f, 0.9f}) {
        VoiceState plain;
        std::vector<VoiceState> vector(kernels.size());
        std::vector<float> sync(256, 0.0f), expected(256), got(256);
        for (int block = 0; block < 400; ++block) {
            renderSingleVoicePlain(osc->table(), plain, increment, sync.data(), expected.data(), 256);
            for (size_t k = 0; k < kernels.size(); ++k) {
                kernels[k](osc->table(), vector[k], increment, sync.data(), got.data(), 256);
                ASSERT_EQ(std::memcmp(expected.data(), got.data(), got.size() * sizeof(float)), 0)
                    << increment << " block " << block << " kernel " << k;
                ASSERT_EQ(vector[k].phase[0], plain.phase[0]);
            }
        }
    }
}

}  // namespace
}  // namespace oscillator_test
