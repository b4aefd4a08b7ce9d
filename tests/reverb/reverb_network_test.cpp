// The reverb network on its own: the control mapping, the flush, the timing of
// the lines, and every kernel against the sample-by-sample model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "kernel_levels.h"
#include "reverb_network.h"
#include "reverb_parameters.h"
#include "reverb_reference.h"
#include "test_signals.h"

namespace {

using reverb::ReverbNetwork;
using reverb::ReverbState;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------- mapping

TEST(ReverbMapping, FeedbackFromSize) {
    struct Case {
        float size;
        double feedback;
    };
    const Case cases[] = {
        {0.0f, 0.8},    {0.5f, 0.8 + 0.2 * 0.5}, {0.94f, 0.8 + 0.2 * double(0.94f)},
        {0.95f, 0.8 + 0.2 * double(0.95f)},  // the float 0.95 lies just below 0.95
        {0.9500001f, 0.99},  {1.0f, 0.99},            {10.0f, 0.99},
        {kInf, 0.99},   {kNaN, 0.99},            {-5.0f, 0.8 + 0.2 * -5.0},
        {-8.9f, 0.8 + 0.2 * double(-8.9f)},      {-9.0f, -0.99},
        {-20.0f, -0.99}, {-kInf, -0.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(reverb::feedbackFromSize(c.size), c.feedback);
        EXPECT_EQ(reverb::feedbackFromSize(c.size), reference::feedback(c.size));
    }
    EXPECT_DOUBLE_EQ(reverb::feedbackFromSize(0.5f), 0.9);
    // Kept in double: rounding it to float would change the loop gain.
    EXPECT_NE(reverb::feedbackFromSize(0.3f), double(float(reverb::feedbackFromSize(0.3f))));
}

TEST(ReverbMapping, CutoffFromDamp) {
    const float maxCutoff = reverb::maxCutoffFor(44100.0f);
    EXPECT_EQ(maxCutoff, 14700.0f);
    EXPECT_EQ(reverb::maxCutoffFor(48000.0f), 48000.0f * 0.33333334f);
    struct Case {
        float damp;
        float cutoff;
    };
    const Case cases[] = {
        {0.0f, 100.0f},   {0.01f, 100.0f}, {-1.0f, 100.0f},    {kNaN, 100.0f},     {-kInf, 100.0f},
        {0.5f, 3675.0f},  {1.0f, 7350.0f}, {2.0f, maxCutoff},  {5.0f, maxCutoff},  {kInf, maxCutoff},
        {0.1f, 0.1f * 0.5f * maxCutoff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damp);
        EXPECT_EQ(reverb::cutoffFromDamp(c.damp, maxCutoff), c.cutoff);
    }
}

// |H(e^jw)| of the stored coefficients.
double lowpassGain(const reverb::LowpassCoefficients& c, double w) {
    const double cr = std::cos(w), ci = -std::sin(w), c2r = std::cos(2 * w), c2i = -std::sin(2 * w);
    const double nr = c.a0 + c.a1 * cr + c.a2 * c2r, ni = c.a1 * ci + c.a2 * c2i;
    const double dr = 1.0 + c.b1 * cr + c.b2 * c2r, di = c.b1 * ci + c.b2 * c2i;
    return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

// A Q = 1 lowpass passes DC unchanged and has unit gain at its corner (the
// prewarping puts the corner at 3.14159 / π of the requested frequency).
TEST(ReverbMapping, LowpassHasUnitGainAtDcAndAtItsCorner) {
    const float rates[] = {22050.0f, 44100.0f, 96000.0f};
    for (float rate : rates) {
        for (float damp : {0.0f, 0.1f, 0.5f, 1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, damp " << damp);
            const float cutoff = reverb::cutoffFromDamp(damp, reverb::maxCutoffFor(rate));
            const reverb::LowpassCoefficients c = reverb::lowpassFor(cutoff, rate);
            EXPECT_NEAR(lowpassGain(c, 0.0), 1.0, 2e-3);  // float coefficients near 100 Hz
            EXPECT_NEAR(lowpassGain(c, 2 * 3.14159 * cutoff / rate), 1.0, 2e-3);
            EXPECT_LT(lowpassGain(c, 0.99 * std::numbers::pi), 0.5);
            EXPECT_EQ(c.a1, 2.0f * c.a0);
            EXPECT_EQ(c.a2, c.a0);
        }
    }
}

TEST(ReverbMapping, DelayLengthsByMode) {
    const int16_t a[] = {639, 609, 568, 537, 507, 464, 435, 403};
    const int16_t b[] = {649, 623, 576, 544, 517, 467, 443, 376};
    ASSERT_NE(reverb::delayLengthsFor(1), nullptr);
    ASSERT_NE(reverb::delayLengthsFor(2), nullptr);
    EXPECT_EQ(std::memcmp(reverb::delayLengthsFor(1), a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(reverb::delayLengthsFor(2), b, sizeof b), 0);
    for (int16_t other : {int16_t(0), int16_t(3), int16_t(-1), int16_t(-32768), int16_t(258)})
        EXPECT_EQ(reverb::delayLengthsFor(other), nullptr) << other;
}

TEST(ReverbMapping, LengthsBeforeTheFirstModeAreModeA) {
    ReverbNetwork network;
    network.reset(44100.0f);
    const auto lengths = [&] { return std::vector<int16_t>(network.state().delayLength, network.state().delayLength + 8); };
    const std::vector<int16_t> a(reverb::kLengthsModeA, reverb::kLengthsModeA + 8);
    const std::vector<int16_t> b(reverb::kLengthsModeB, reverb::kLengthsModeB + 8);
    EXPECT_EQ(lengths(), a);
    network.updateParameters(0.5f, 0.5f, 0);
    EXPECT_EQ(lengths(), a);
    network.updateParameters(0.5f, 0.5f, 2);
    EXPECT_EQ(lengths(), b);
    network.updateParameters(0.5f, 0.5f, 7);
    EXPECT_EQ(lengths(), b);
}

// ---------------------------------------------------------------- flush

TEST(ReverbFlush, RoundsTinyValuesToMultiplesOf2ToTheMinus112) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {1e-35f, 0.0f},         {-1e-35f, 0.0f},   {std::numeric_limits<float>::denorm_min(), 0.0f},
        {1e-39f, 0.0f},         {1.1e-38f, 0.0f},  {std::numeric_limits<float>::min(), 0.0f},
        {1e-27f, 1e-27f},       {1e-30f, 9.999428e-31f},
        {0.0f, 0.0f},           {1.0f, 1.0f},      {-0.25f, -0.25f}, {1e-10f, 1e-10f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(signals::bitsOf(reverb::flushTiny(c.in)), signals::bitsOf(c.out));
        EXPECT_EQ(signals::bitsOf(reverb::flushTiny(c.in)), signals::bitsOf(reference::flush(c.in)));
    }
    EXPECT_TRUE(std::isnan(reverb::flushTiny(kNaN)));
    EXPECT_EQ(reverb::flushTiny(kInf), kInf);
}

// The kernels skip the flush for groups with no magnitude below
// kFlushLeavesFrom: every float from there up to the next binades comes back
// unchanged (higher ones are further from the flush's reach), and the one just
// below it does not, so the bound is the tightest that holds.
TEST(ReverbFlush, LeavesEveryMagnitudeFromItsBoundUp) {
    const uint32_t from = std::bit_cast<uint32_t>(reverb::kFlushLeavesFrom);
    for (uint32_t bits = from; bits < from + (4u << 23); ++bits)
        for (const uint32_t sign : {0u, 0x80000000u}) {
            const float value = std::bit_cast<float>(bits | sign);
            ASSERT_EQ(signals::bitsOf(reverb::flushTiny(value)), bits | sign) << value;
        }
    const float below = std::bit_cast<float>(from - 1);
    EXPECT_NE(signals::bitsOf(reverb::flushTiny(below)), signals::bitsOf(below));
    for (const float large : {1e-20f, 1.0f, 3e38f, kInf, -kInf})
        EXPECT_EQ(signals::bitsOf(reverb::flushTiny(large)), signals::bitsOf(large));
}

// The network repeats its held output at every silent sample; flushing it once
// or many times must give the same value.
TEST(ReverbFlush, AFlushedValueComesBackUnchanged) {
    signals::Noise noise(7);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = noise.nextBits() << 8 | (noise.nextBits() & 0xff);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isnan(value)) continue;
        const float once = reverb::flushTiny(value);
        ASSERT_EQ(signals::bitsOf(reverb::flushTiny(once)), signals::bitsOf(once)) << value;
    }
}

// ---------------------------------------------------------------- network

std::unique_ptr<ReverbNetwork> openNetwork(float rate = 44100.0f,
                                           cpu::KernelLevel level = cpu::widestKernels()) {
    auto network = std::make_unique<ReverbNetwork>();
    network->useKernels(level);
    network->reset(rate);
    return network;
}

bool sameState(const ReverbState& a, const ReverbState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ReverbNetwork, SilenceRightAfterOpenWritesZerosAndChangesNothing) {
    auto network = openNetwork();
    const double feedback = network->updateParameters(0.5f, 0.5f, 1);
    const ReverbState before = network->state();
    std::vector<float> in(300, 0.0f), out(300, 0.0f);
    network->process(feedback, in.data(), out.data(), 300);
    EXPECT_EQ(out, std::vector<float>(300, 0.0f));
    EXPECT_TRUE(sameState(before, network->state()));
}

TEST(ReverbNetwork, AnImpulseIntoSilenceRunsTheNetworkForOneSample) {
    auto network = openNetwork();
    const double feedback = network->updateParameters(0.5f, 0.5f, 1);
    std::vector<float> in(256, 0.0f), out(256, 0.0f);
    in[0] = 1.0f;
    network->process(feedback, in.data(), out.data(), 256);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
    const ReverbState& s = network->state();
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.delayPos[k], 1);
        EXPECT_EQ(reverb::positionValue(s, k, 0), float(feedback * 1.0));
        EXPECT_EQ(reverb::positionValue(s, k, 1), 0.0f);
    }
    // The next silent block finds a silent output buffer too: the network stays frozen.
    const ReverbState before = s;
    std::fill(in.begin(), in.end(), 0.0f);
    network->process(feedback, in.data(), out.data(), 256);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
    EXPECT_TRUE(sameState(before, network->state()));
}

// A held non-zero output repeats, and the network stands still, while the input
// and the output buffer are silent.
TEST(ReverbNetwork, SilentSamplesRepeatTheHeldOutput) {
    auto network = openNetwork();
    const double feedback = network->updateParameters(0.9f, 1.0f, 2);
    signals::Noise noise(3);
    std::vector<float> in(500), out(500, 0.0f);
    for (float& x : in) x = noise.next();
    network->process(feedback, in.data(), out.data(), 500);
    const float held = network->state().heldOut;
    ASSERT_NE(held, 0.0f);
    EXPECT_EQ(out.back(), held);
    const ReverbState before = network->state();
    std::vector<float> silentIn(200, 0.0f), silentOut(200, 0.0f);
    network->process(feedback, silentIn.data(), silentOut.data(), 200);
    EXPECT_EQ(silentOut, std::vector<float>(200, held));
    EXPECT_TRUE(sameState(before, network->state()));
}

// With L = delayLength[k], an impulse at sample 0 reaches the sum through line k
// at samples L, 2L + 1, 3L + 2, ... with heights 0.1 × feedback^j (the network
// kept running by a non-zero output buffer).
TEST(ReverbNetwork, EachLineRepeatsEveryLengthPlusOneSamplesDecayingByTheFeedback) {
    struct Case {
        int16_t mode;
        float size;
    };
    const Case cases[] = {{1, 0.5f}, {2, 0.5f}, {1, -3.0f}, {2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", size " << c.size);
        auto network = openNetwork();
        const double feedback = network->updateParameters(c.size, 0.5f, c.mode);
        const int16_t* lengths = reverb::delayLengthsFor(c.mode);
        std::vector<float> heights(8, 0.0f);  // the line value after j writes
        heights[1] = float(feedback * double(1.0f + 0.0f));
        for (int j = 2; j < 8; ++j) heights[size_t(j)] = float(feedback * double(0.0f + heights[size_t(j - 1)]));
        const int samples = 3 * 650 + 10;
        for (int n = 0; n < samples; ++n) {
            float x = n == 0 ? 1.0f : 0.0f;
            float out = 1.0f;  // keeps the network running
            network->process(feedback, &x, &out, 1);
            float total = 0.0f;
            for (int k = 7; k >= 0; --k) {
                const int period = lengths[k] + 1;
                const float tap = (n + 1) % period == 0 ? heights[size_t((n + 1) / period)] : 0.0f;
                total = k == 7 ? tap : total + tap;
            }
            ASSERT_EQ(signals::bitsOf(network->state().x0), signals::bitsOf(0.1f * total)) << "sample " << n;
        }
    }
    // The first echo is line 7's: 0.1 × 0.9 at sample 403 in mode A.
    auto network = openNetwork();
    const double feedback = network->updateParameters(0.5f, 0.5f, 1);
    std::vector<float> in(404, 0.0f), out(404, 1.0f);
    in[0] = 1.0f;
    network->process(feedback, in.data(), out.data(), 404);
    EXPECT_FLOAT_EQ(network->state().x0, 0.09f);
}

TEST(ReverbNetwork, APositionBeyondAShortenedLengthReturnsToZeroAtItsNextStep) {
    auto network = openNetwork();
    double feedback = network->updateParameters(0.5f, 0.5f, 2);
    std::vector<float> in(645, 0.25f), out(645, 0.0f);
    network->process(feedback, in.data(), out.data(), 645);
    ASSERT_EQ(network->state().delayPos[0], 645);
    feedback = network->updateParameters(0.5f, 0.5f, 1);
    float x = 0.25f, y = 0.0f;
    network->process(feedback, &x, &y, 1);
    EXPECT_EQ(network->state().delayPos[0], 0);
    EXPECT_NE(reverb::positionValue(network->state(), 0, 645), 0.0f);  // written before the return
    // Line 7 (403 in mode A) had wrapped at 377 in mode B and went on from there.
    EXPECT_EQ(network->state().delayPos[7], (645 + 1) % 377);
}

// ---------------------------------------------------------------- against the model

// Every position of every line holds the model's value, bit for bit; the
// model's cells past the longest length stay zero.
::testing::AssertionResult linesMatch(const ReverbState& s, const reference::Reverb& model) {
    for (int k = 0; k < 8; ++k)
        for (int p = 0; p < 1000; ++p) {
            const float ours = p < reverb::kPositions ? reverb::positionValue(s, k, p) : 0.0f;
            if (std::bit_cast<uint32_t>(ours) != std::bit_cast<uint32_t>(model.line[k][p]))
                return ::testing::AssertionFailure() << "line " << k << ", position " << p << ": " << ours << " vs "
                                                     << model.line[k][p];
        }
    return ::testing::AssertionSuccess();
}

struct Block {
    int32_t frames;
    float size;
    float damp;
    int16_t mode;
};

// Renders random blocks through the network and the model; output buffers are
// sometimes cleared in stretches, and the input has silent stretches, so the
// network starts and stops inside blocks and inside runs.
void expectSameAsModel(cpu::KernelLevel level, bool inPlace, uint32_t seed) {
    auto network = openNetwork(48000.0f, level);
    auto model = std::make_unique<reference::Reverb>();
    model->open(48000.0f);
    signals::Noise noise(seed);
    std::vector<float> in(1200), out(1200, 0.0f), modelOut(1200, 0.0f), size(1), damp(1);
    for (int block = 0; block < 300; ++block) {
        const int32_t frames = int32_t(noise.nextBits() % 900) + (block % 7 == 0 ? 0 : 1);
        const float sizeValue = -1.0f + 2.2f * float(noise.nextBits() % 1000) / 1000.0f;
        const float dampValue = 2.0f * float(noise.nextBits() % 1000) / 1000.0f;
        const int16_t mode = int16_t(noise.nextBits() % 4);
        const uint32_t shape = noise.nextBits();
        for (int32_t i = 0; i < frames; ++i) {
            const bool silent = (shape & 1) != 0 ? (i / 37) % 3 == 0 : block % 5 == 4;
            in[size_t(i)] = silent ? 0.0f : 0.5f * noise.next();
        }
        if ((shape & 6) == 6)
            for (int32_t i = frames / 3; i < frames / 2; ++i) out[size_t(i)] = modelOut[size_t(i)] = 0.0f;
        if (inPlace)
            for (int32_t i = 0; i < frames; ++i) out[size_t(i)] = modelOut[size_t(i)] = in[size_t(i)];
        size[0] = sizeValue;
        damp[0] = dampValue;
        model->process(inPlace ? modelOut.data() : in.data(), size.data(), damp.data(), mode, modelOut.data(), 0, frames);
        const double feedback = network->updateParameters(sizeValue, dampValue, mode);
        if (frames > 0) network->process(feedback, inPlace ? out.data() : in.data(), out.data(), frames);
        const long diff = signals::firstDifference(out, modelOut);
        ASSERT_EQ(diff, -1) << "block " << block << ", frames " << frames << ": " << out[size_t(std::max(diff, 0L))] << " vs " << modelOut[size_t(std::max(diff, 0L))];
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(network->state().delayPos[k], model->pos[k]) << "block " << block << ", line " << k;
            // Every position stays inside the positions the lines keep.
            ASSERT_GE(network->state().delayPos[k], 0);
            ASSERT_LE(network->state().delayPos[k], 649);
        }
        ASSERT_TRUE(linesMatch(network->state(), *model)) << "block " << block;
    }
}

// The kernels this build has and this CPU runs.
std::vector<cpu::KernelLevel> runnableKernels() { return kernel_levels::runnable(reverb::kStretchKernels); }

TEST(ReverbNetwork, EveryKernelMatchesTheSampleBySampleModel) {
    for (cpu::KernelLevel level : runnableKernels()) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        expectSameAsModel(level, false, 11);
        expectSameAsModel(level, true, 12);
    }
}

// Every line returns to position 0 once in a while, at any step of a run of
// 256: here at each phase of that step against the groups of eight the
// kernels work in, with and without lines left beyond a shortened length.
TEST(ReverbNetwork, EveryPhaseOfTheReturnToZeroMatchesTheModel) {
    for (cpu::KernelLevel level : runnableKernels()) {
        for (int32_t warm = 0; warm < 72; ++warm) {
            for (int16_t firstMode : {int16_t(1), int16_t(2)}) {
                SCOPED_TRACE(testing::Message() << cpu::kernelLevelName(level) << ", " << warm << " samples in mode "
                                                << firstMode);
                auto network = openNetwork(44100.0f, level);
                auto model = std::make_unique<reference::Reverb>();
                model->open(44100.0f);
                signals::Noise noise{uint32_t(warm * 2 + firstMode)};
                std::vector<float> in(1024), out(1024, 0.0f), modelOut(1024, 0.0f);
                const float size = 0.7f, damp = 1.0f;
                for (int block = 0; block < 4; ++block) {
                    const int32_t frames = block == 0 ? 256 + warm : 256;
                    const int16_t mode = block < 2 ? firstMode : 1;
                    for (int32_t i = 0; i < frames; ++i) in[size_t(i)] = noise.next();
                    model->process(in.data(), &size, &damp, mode, modelOut.data(), 0, frames);
                    network->process(network->updateParameters(size, damp, mode), in.data(), out.data(), frames);
                    ASSERT_EQ(signals::firstDifference(out, modelOut), -1) << "block " << block;
                    ASSERT_TRUE(linesMatch(network->state(), *model)) << "block " << block;
                }
            }
        }
    }
}

// Mode B to A with lines standing beyond A's lengths, at several phases, in
// long blocks: each such line is written once there and goes on from 0.
TEST(ReverbNetwork, ShorteningEveryLineMatchesTheModel) {
    for (cpu::KernelLevel level : runnableKernels()) {
        for (int32_t warm : {406, 440, 466, 512, 540, 570, 612, 620, 645, 649}) {
            SCOPED_TRACE(testing::Message() << cpu::kernelLevelName(level) << ", " << warm << " samples in mode B");
            auto network = openNetwork(44100.0f, level);
            auto model = std::make_unique<reference::Reverb>();
            model->open(44100.0f);
            signals::Noise noise{uint32_t(warm)};
            std::vector<float> in(1024), out(1024, 0.0f), modelOut(1024, 0.0f);
            const float size = 0.7f, damp = 1.0f;
            for (int block = 0; block < 5; ++block) {
                const int32_t frames = block == 0 ? warm : 256;
                const int16_t mode = block == 0 ? 2 : 1;
                for (int32_t i = 0; i < frames; ++i) in[size_t(i)] = noise.next();
                model->process(in.data(), &size, &damp, mode, modelOut.data(), 0, frames);
                network->process(network->updateParameters(size, damp, mode), in.data(), out.data(), frames);
                ASSERT_EQ(signals::firstDifference(out, modelOut), -1) << "block " << block;
            }
        }
    }
}

// The run's working rows are placed from where the input and output buffers
// lie: wherever they lie (every offset modulo 4096 bytes is met, in steps
// of 52 bytes), the output and the lines come out as the model's.
TEST(ReverbNetwork, WhereTheBuffersLieChangesNothing) {
    std::vector<float> inArea(256 + 1024), outArea(256 + 1024);
    for (cpu::KernelLevel level : runnableKernels()) {
        auto network = openNetwork(44100.0f, level);
        auto model = std::make_unique<reference::Reverb>();
        model->open(44100.0f);
        signals::Noise noise{7u};
        std::vector<float> modelOut(256, 0.0f);
        const float size = 0.6f, damp = 0.4f;
        for (int32_t block = 0; block < 79; ++block) {
            // Input and output move apart at different paces, so their offsets meet in many pairs.
            float* const in = inArea.data() + block * 13 % 1024;
            float* const out = outArea.data() + block * 29 % 1024;
            std::copy(modelOut.begin(), modelOut.end(), out);  // the output buffer as the model left it
            for (int32_t i = 0; i < 256; ++i) in[i] = noise.next();
            model->process(in, &size, &damp, 1, modelOut.data(), 0, 256);
            network->process(network->updateParameters(size, damp, 1), in, out, 256);
            ASSERT_EQ(signals::firstDifference(std::vector<float>(out, out + 256), modelOut), -1)
                << cpu::kernelLevelName(level) << ", block " << block;
        }
        EXPECT_TRUE(linesMatch(network->state(), *model)) << cpu::kernelLevelName(level);
    }
}

}  // namespace
