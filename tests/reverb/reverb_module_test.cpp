// The reverb deliverable through its real exports, driven by the host library
// and compared bit for bit with the sample-by-sample model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_library.h"
#include "pin_expectations.h"
#include "reverb_reference.h"
#include "test_signals.h"
#include "reverb_pins.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using enum reverb_pins::Pin;

std::shared_ptr<host::ModuleLibrary> reverbLibrary() {
    static std::shared_ptr<host::ModuleLibrary> library = [] {
        std::string error;
        auto loaded = host::ModuleLibrary::load(REVERB_MODULE_PATH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    return library;
}

// One module instance and the model, fed the same buffers block by block.
struct Rig {
    static constexpr size_t kFrames = 2048;

    explicit Rig(float rate = 44100.0f, std::optional<int32_t> hostPins = std::nullopt) {
        if (!reverbLibrary()) return;
        instance = reverbLibrary()->createInstance();
        if (!instance) return;
        instance->pins();
        if (hostPins) instance->setHostPinCount(*hostPins);
        instance->setSampleRate(rate);
        instance->bindAudio(Input, in.data());
        instance->bindAudio(Size, size.data());
        instance->bindAudio(Damp, damp.data());
        instance->bindAudio(Output, out.data());
        setMode(1);
        instance->open();
        model->open(rate);
    }

    void setMode(int16_t value) {
        mode = value;
        instance->setEnum(Mode, value);
    }
    void setControls(float sizeValue, float dampValue) {
        std::fill(size.begin(), size.end(), sizeValue);
        std::fill(damp.begin(), damp.end(), dampValue);
    }
    void setOutput(float value) {
        std::fill(out.begin(), out.end(), value);
        std::fill(modelOut.begin(), modelOut.end(), value);
    }
    void noise(signals::Noise& source, float level, int32_t offset, int32_t frames) {
        for (int32_t i = offset; i < offset + frames; ++i) in[size_t(i)] = level * source.next();
    }
    void process(int32_t offset, int32_t frames) {
        instance->process(offset, frames);
        model->process(in.data(), size.data(), damp.data(), mode, modelOut.data(), offset, frames);
    }
    long mismatch() const { return signals::firstDifference(out, modelOut); }

    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> in = std::vector<float>(kFrames, 0.0f);
    std::vector<float> size = std::vector<float>(kFrames, 0.5f);
    std::vector<float> damp = std::vector<float>(kFrames, 0.5f);
    std::vector<float> out = std::vector<float>(kFrames, 0.0f);
    std::vector<float> modelOut = std::vector<float>(kFrames, 0.0f);
    int16_t mode = 1;
    std::unique_ptr<reference::Reverb> model = std::make_unique<reference::Reverb>();
};

// Feeds two rigs the same noise block by block and expects the same output
// bits, the first also matching its model.
void expectSameRenders(Rig& first, Rig& second, uint32_t seed, int blocks) {
    signals::Noise a(seed), b(seed);
    for (int block = 0; block < blocks; ++block) {
        first.noise(a, 0.5f, 0, 256);
        second.noise(b, 0.5f, 0, 256);
        first.process(0, 256);
        second.process(0, 256);
        ASSERT_EQ(signals::firstDifference(first.out, second.out), -1) << "block " << block;
        ASSERT_EQ(first.mismatch(), -1);
    }
}

bool allFinite(const std::vector<float>& samples) {
    for (float s : samples)
        if (!std::isfinite(s)) return false;
    return true;
}

// ---------------------------------------------------------------- identity

TEST(ReverbModule, Texts) {
    auto library = reverbLibrary();
    ASSERT_TRUE(library);
    ModuleInfo info{};
    ASSERT_EQ(library->getModuleProperties()(0, &info), 1);
    EXPECT_STREQ(info.name, "Orlo Morvane");
    EXPECT_EQ(info.identifier, info.name);
    EXPECT_EQ(info.frameworkVersion, 2120);
    const std::string about = info.aboutText;
    EXPECT_EQ(about, "Orlo Audio Team\norlo.example\n2026\n\nOrlo Morvane\nv1.1");
}

TEST(ReverbModule, Pins) {
    Rig rig;
    ASSERT_TRUE(rig.instance);
    expectPins(*rig.instance, {
        {"Input", PinDirection::input, PinDataType::audio, "1", std::nullopt},
        {"Size", PinDirection::input, PinDataType::audio, "5", std::nullopt},
        {"Damp", PinDirection::input, PinDataType::audio, "5", std::nullopt},
        {"Mode", PinDirection::input, PinDataType::enumValue, "1", "A=1,B=2"},
        {"Output", PinDirection::output, PinDataType::audio, std::nullopt, std::nullopt},
    });
    expectNoPinsAt(*rig.instance, {5, -1});
}

// ---------------------------------------------------------------- open

TEST(ReverbModule, OpenSelectsProcessReverbCreatesPinsAndReportsTheOutputStreaming) {
    auto instance = reverbLibrary()->createInstance();
    ASSERT_TRUE(instance);
    instance->pins();
    instance->setSampleClock(777);
    instance->open();
    const std::vector<host::HostRequest> expected = {
        {host_opcode::processFunctionChanged, 0, 0, 0, 0.0f},
        {host_opcode::pinCount, 0, 0, 0, 0.0f},
        {host_opcode::sampleClock, 0, 0, 0, 0.0f},
        {host_opcode::transmitStatus, Output, int32_t(PinStatus::streaming), 777, 0.0f},
    };
    EXPECT_EQ(instance->requests(), expected);
    EXPECT_EQ(instance->transmittedStatus().at(Output), int32_t(PinStatus::streaming));

    // Processing asks nothing of the host: no switch, no sleep, no report.
    std::vector<float> in(64, 0.5f), controls(64, 0.5f), out(64, 0.0f);
    instance->bindAudio(Input, in.data());
    instance->bindAudio(Size, controls.data());
    instance->bindAudio(Damp, controls.data());
    instance->bindAudio(Output, out.data());
    instance->clearRequests();
    for (int block = 0; block < 4; ++block) instance->process(0, 64);
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(instance->sleepRequests(), 0);
}

// A host holding fewer pins than declared has no Output pin: nothing to report on.
TEST(ReverbModule, OpenWithoutAnOutputPinReportsNothing) {
    Rig rig(44100.0f, 4);
    ASSERT_TRUE(rig.instance);
    const std::vector<host::HostRequest> expected = {
        {host_opcode::processFunctionChanged, 0, 0, 0, 0.0f},
        {host_opcode::pinCount, 0, 0, 0, 0.0f},
    };
    EXPECT_EQ(rig.instance->requests(), expected);
    signals::Noise noise(5);
    rig.noise(noise, 0.5f, 0, 256);
    rig.process(0, 256);
    EXPECT_EQ(rig.mismatch(), -1);
}

// ---------------------------------------------------------------- against the model

// Sound, then its tail, at various rates and control values: the output matches
// the model to the bit. The controls cover both ends of every clamp.
TEST(ReverbModule, RendersMatchTheModel) {
    struct Case {
        float rate;
        float size;
        float damp;
        int16_t mode;
        int32_t block;
    };
    const Case cases[] = {
        {44100.0f, 0.5f, 0.5f, 1, 256},   {48000.0f, 1.0f, 2.0f, 2, 128},  {22050.0f, 0.0f, 0.0f, 1, 512},
        {96000.0f, -3.0f, 0.25f, 2, 64},  {44100.0f, 0.95f, 5.0f, 1, 300}, {44100.0f, 0.7f, kNaN, 2, 1000},
        {44100.0f, kNaN, -1.0f, 1, 1},    {44100.0f, -7.0f, 1.0f, 2, 77},  {8000.0f, 0.3f, 0.9f, 1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size << ", damp " << c.damp << ", mode "
                                        << c.mode << ", block " << c.block);
        auto rig = std::make_unique<Rig>(c.rate);
        ASSERT_TRUE(rig->instance);
        rig->setControls(c.size, c.damp);
        rig->setMode(c.mode);
        signals::Noise noise(17);
        int32_t rendered = 0;
        for (int block = 0; rendered < 6000; ++block, rendered += c.block) {
            if (rendered < 3000) rig->noise(noise, 0.5f, 0, c.block);
            else std::fill(rig->in.begin(), rig->in.end(), 0.0f);
            rig->process(0, c.block);
            ASSERT_EQ(rig->mismatch(), -1) << "block " << block;
        }
        EXPECT_TRUE(allFinite(rig->out));
    }
}

// The network stands still while input and output are silent: an impulse into
// silence, then silent blocks, then sound, gives what the impulse followed
// straight by the sound gives.
TEST(ReverbModule, AnImpulseIntoSilenceFreezesTheNetworkUntilSoundArrives) {
    Rig frozen, direct;
    ASSERT_TRUE(frozen.instance && direct.instance);
    for (Rig* rig : {&frozen, &direct}) {
        rig->in[0] = 1.0f;
        rig->process(0, 256);
        EXPECT_EQ(rig->out, std::vector<float>(Rig::kFrames, 0.0f));
        rig->in[0] = 0.0f;
    }
    for (int block = 0; block < 5; ++block) {
        frozen.process(0, 256);
        EXPECT_EQ(frozen.out, std::vector<float>(Rig::kFrames, 0.0f));
    }
    expectSameRenders(frozen, direct, 9, 8);
}

// Mode B to A while line 0 stands at 645, beyond A's 639.
TEST(ReverbModule, ModeChangePastAShortenedLength) {
    Rig rig;
    ASSERT_TRUE(rig.instance);
    rig.setMode(2);
    signals::Noise noise(21);
    rig.noise(noise, 0.5f, 0, 645);
    rig.process(0, 645);
    rig.setMode(1);
    for (int block = 0; block < 10; ++block) {
        rig.noise(noise, 0.5f, 0, 200);
        rig.process(0, 200);
        ASSERT_EQ(rig.mismatch(), -1) << "block " << block;
    }
}

// An empty block still reads the controls: Mode B arriving there stays in force
// through later blocks whose Mode value selects nothing.
TEST(ReverbModule, AnEmptyBlockStillUpdatesTheParameters) {
    std::vector<float> withEmptyBlock;
    for (bool empty : {true, false}) {
        Rig rig;
        ASSERT_TRUE(rig.instance);
        if (empty) {
            rig.setMode(2);
            rig.process(0, 0);
            EXPECT_EQ(rig.out, std::vector<float>(Rig::kFrames, 0.0f));
        }
        rig.setMode(0);
        signals::Noise noise(4);
        for (int block = 0; block < 6; ++block) {
            rig.noise(noise, 0.5f, 0, 256);
            rig.process(0, 256);
            ASSERT_EQ(rig.mismatch(), -1);
        }
        if (empty) withEmptyBlock = rig.out;
        else EXPECT_NE(signals::firstDifference(withEmptyBlock, rig.out), -1);  // B differs from A
    }
}

// The offset is checked before a control is read: a call with a negative
// offset, or an empty call at the block's end, has no first sample and changes
// nothing (Mode B set there does not take hold, as it does inside the block).
TEST(ReverbModule, CallsWithoutAFirstSampleChangeNothing) {
    Rig plain, hostile;
    ASSERT_TRUE(plain.instance && hostile.instance);
    for (Rig* rig : {&plain, &hostile}) rig->instance->setBlockSize(256);
    hostile.setMode(2);
    hostile.instance->process(-1, 16);
    hostile.instance->process(-256, 0);
    hostile.instance->process(256, 0);
    EXPECT_EQ(hostile.out, std::vector<float>(Rig::kFrames, 0.0f));
    plain.setMode(0);
    hostile.setMode(0);
    expectSameRenders(hostile, plain, 9, 6);
}

// Before any block with Mode 1 or 2 the lengths are mode A's.
TEST(ReverbModule, AModeThatSelectsNothingFromTheStartRunsModeA) {
    for (int16_t mode : {int16_t(0), int16_t(3), int16_t(-1)}) {
        SCOPED_TRACE(mode);
        Rig rig, modeA;
        ASSERT_TRUE(rig.instance && modeA.instance);
        rig.setMode(mode);
        expectSameRenders(rig, modeA, 8, 8);
    }
}

TEST(ReverbModule, ReadsControlsAtTheBufferOffsetAndWritesOnlyItsBlock) {
    Rig rig;
    ASSERT_TRUE(rig.instance);
    rig.setOutput(7.0f);
    rig.setControls(-2.0f, 0.0f);
    rig.size[100] = 0.9f;
    rig.damp[100] = 1.5f;
    signals::Noise noise(2);
    rig.noise(noise, 0.5f, 100, 50);
    rig.process(100, 50);
    EXPECT_EQ(rig.mismatch(), -1);
    for (size_t i = 0; i < Rig::kFrames; ++i) {
        if (i < 100 || i >= 150) {
            ASSERT_EQ(rig.out[i], 7.0f) << i;
        }
    }
}

// ---------------------------------------------------------------- safety

// A non-finite input sample adds nothing to the lines: the output stays what a
// silent sample there would give, and the reverb keeps working afterwards.
TEST(ReverbModule, NonFiniteInputLeavesTheLinesAlone) {
    struct Case {
        float bad;
        bool running;  // the output buffer holds sound, so the network runs
    };
    const Case cases[] = {{kNaN, true}, {kInf, true}, {-kInf, true}, {kNaN, false}, {kInf, false}, {-kInf, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bad << (c.running ? " while running" : " into silence"));
        Rig bad, silent;
        ASSERT_TRUE(bad.instance && silent.instance);
        signals::Noise a(13), b(13);
        for (int block = 0; block < 12; ++block) {
            const bool sound = c.running ? block < 4 : block >= 6;
            if (sound) {
                bad.noise(a, 0.5f, 0, 256);
                silent.noise(b, 0.5f, 0, 256);
            } else {
                std::fill(bad.in.begin(), bad.in.end(), 0.0f);
                std::fill(silent.in.begin(), silent.in.end(), 0.0f);
            }
            // An impulse into silence leaves content in the frozen lines, so a
            // step the network should not take shows later.
            if (block == 0) bad.in[0] = silent.in[0] = 1.0f;
            if (block == 5) bad.in[10] = bad.in[11] = c.bad;
            if (block == 5 && c.running) bad.in[12] = c.bad, silent.in[12] = 0.0f;
            bad.process(0, 256);
            silent.process(0, 256);
            // Into silence an infinity still counts as sound (the network steps,
            // adding nothing); a NaN counts as silence.
            if (c.running || std::isnan(c.bad)) {
                ASSERT_EQ(signals::firstDifference(bad.out, silent.out), -1) << "block " << block;
            }
            ASSERT_EQ(bad.mismatch(), -1);
            ASSERT_TRUE(allFinite(bad.out));
        }
    }
}

// A tail decays to exact zeros through the flush, after which the network
// stops: the output stays 0 and later sound starts from quiet lines.
TEST(ReverbModule, ADecayedTailEndsInExactSilence) {
    Rig rig;
    ASSERT_TRUE(rig.instance);
    rig.setControls(0.0f, 2.0f);
    signals::Noise noise(31);
    // Longer than the longest line, so that the output sounds when the input stops.
    for (int sounding = 0; sounding < 4; ++sounding) {
        rig.noise(noise, 0.5f, 0, 256);
        rig.process(0, 256);
    }
    ASSERT_NE(rig.out[255], 0.0f);
    std::fill(rig.in.begin(), rig.in.end(), 0.0f);
    const auto silentBlock = [&] { return std::count(rig.out.begin(), rig.out.begin() + 256, 0.0f) == 256; };
    int block = 0;
    for (; block < 2000 && !silentBlock(); ++block) {
        rig.process(0, 256);
        ASSERT_EQ(rig.mismatch(), -1) << "block " << block;
    }
    ASSERT_TRUE(silentBlock()) << "still sounding after " << block << " blocks";
    ASSERT_GT(block, 10);  // a tail, not a block that happened to end quiet
    for (int quiet = 0; quiet < 3; ++quiet) {
        rig.process(0, 256);
        ASSERT_EQ(std::count(rig.out.begin(), rig.out.begin() + 256, 0.0f), 256);
    }
    for (int later = 0; later < 4; ++later) {
        rig.noise(noise, 0.5f, 0, 256);
        rig.process(0, 256);
        ASSERT_EQ(rig.mismatch(), -1);
    }
}

// A Size far below −9 would give a loop gain below −1; held at −0.99 the lines
// ring but stay bounded.
TEST(ReverbModule, LargeNegativeSizeKeepsTheLinesBounded) {
    for (float sizeValue : {-9.5f, -20.0f, -kInf}) {
        SCOPED_TRACE(sizeValue);
        Rig rig;
        ASSERT_TRUE(rig.instance);
        rig.setControls(sizeValue, 2.0f);
        signals::Noise noise(6);
        float loudest = 0.0f;
        for (int block = 0; block < 400; ++block) {
            rig.noise(noise, 0.5f, 0, 256);
            rig.process(0, 256);
            ASSERT_EQ(rig.mismatch(), -1) << "block " << block;
            for (int i = 0; i < 256; ++i) loudest = std::max(loudest, std::fabs(rig.out[size_t(i)]));
        }
        EXPECT_LT(loudest, 100.0f);
    }
}

TEST(ReverbModule, UnboundBuffersAreLeftAlone) {
    auto instance = reverbLibrary()->createInstance();
    ASSERT_TRUE(instance);
    instance->open();
    instance->process(0, 256);  // no buffer bound: nothing to read or write
    std::vector<float> out(256, 3.0f);
    instance->bindAudio(Output, out.data());
    instance->process(0, 256);
    EXPECT_EQ(out, std::vector<float>(256, 3.0f));
}

// ---------------------------------------------------------------- golden render

// A fixed render whose digest is the same on every platform and build: noise
// with silent stretches, changing controls and modes, blocks of several sizes,
// then the tail.
TEST(ReverbModule, GoldenRender) {
    constexpr uint64_t kGoldenDigest = 0xc59f9df5389b51feull;
    Rig rig(44100.0f);
    ASSERT_TRUE(rig.instance);
    signals::Noise noise(2026);
    const int32_t blockSizes[] = {256, 100, 300, 1, 512, 64};
    uint64_t digest = 14695981039346656037ull;
    for (int block = 0; block < 60; ++block) {
        const int32_t frames = blockSizes[block % 6];
        rig.setControls(0.2f + 0.013f * float(block), 0.1f + 0.03f * float(block));
        rig.setMode(int16_t(block / 10 % 2 + 1));
        if (block < 30) rig.noise(noise, 0.7f, 0, frames);
        else std::fill(rig.in.begin(), rig.in.end(), 0.0f);
        if (block % 9 == 4) std::fill(rig.in.begin() + 20, rig.in.begin() + 70, 0.0f);
        rig.process(0, frames);
        ASSERT_EQ(rig.mismatch(), -1) << "block " << block;
        digest = signals::digest(rig.out.data(), size_t(frames), digest);
    }
    EXPECT_EQ(digest, kGoldenDigest) << std::hex << "0x" << digest;
}

}  // namespace
