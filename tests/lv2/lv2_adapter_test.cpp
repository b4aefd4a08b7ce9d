// The LV2 plugins as a host drives them, in process through lilv: every
// output is compared bit for bit with modhost's own graph given the same
// settings and the same cutting of the stream into calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "logic_combiner_pins.h"
#include "lv2_test_host.h"
#include "module_library.h"
#include "oscillator_pins.h"
#include "pin_values.h"
#include "render_graph.h"
#include "reverb_pins.h"
#include "test_signals.h"
#include "vocoder_pins.h"

namespace {

using lv2_test::Plugin;

const lv2_test::World& world() {
    static const lv2_test::World instance;
    return instance;
}

const char* deliverablePath(const std::string& alias) {
    if (alias == "oscillator") return OSCILLATOR_PATH;
    if (alias == "reverb") return REVERB_PATH;
    if (alias == "vocoder") return VOCODER_PATH;
    return LOGIC_PATH;
}

// The signal pins of each plugin (port symbol, module pin) and the output.
struct Wiring {
    std::vector<std::pair<std::string, int>> signals;
    int outputPin;
};
Wiring wiringOf(const std::string& alias) {
    if (alias == "oscillator") return {{{"sync", oscillator_pins::Sync}}, oscillator_pins::Output};
    if (alias == "reverb") return {{{"input", reverb_pins::Input}}, reverb_pins::Output};
    if (alias == "vocoder")
        return {{{"carrier", vocoder_pins::Carrier}, {"modulator", vocoder_pins::Modulator}}, vocoder_pins::Output};
    using namespace logic_combiner;
    return {{{"input_1", InputA}, {"input_2", InputB}, {"gate", Gate}}, Output};
}

std::vector<float> noise(size_t frames, uint32_t seed, float gain = 0.5f) {
    std::vector<float> samples(frames);
    signals::Noise(seed).fill(samples, gain);
    return samples;
}

// A knob's value from some sample on: (frame, port symbol, pin name, value as modhost reads it).
struct Setting {
    int64_t frame;
    std::string symbol;
    std::string pin;
    float value;  // in the knob's units
};

std::string modhostText(float value, PinDataType type) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g%s", double(value), type == PinDataType::audio ? "V" : "");
    return text;
}

// modhost's graph over the same input signals and settings, with its calls
// cut exactly where the plugin cuts them.
std::vector<float> renderWithModhost(const std::string& alias, int rate, int block,
                                     const std::vector<std::vector<float>>& inputs,
                                     const std::vector<Setting>& settings, const std::vector<int32_t>& calls) {
    std::string error;
    auto library = host::ModuleLibrary::load(deliverablePath(alias), error);
    EXPECT_TRUE(library) << error;
    modhost::RenderGraph graph(rate, block);
    const int node = graph.addNode("m", library);
    const Wiring wiring = wiringOf(alias);
    for (size_t i = 0; i < wiring.signals.size(); ++i) graph.setFileInput(node, wiring.signals[i].second, inputs[i]);
    for (const Setting& setting : settings) {
        const int pin = modhost::findPin(graph.pins(node), setting.pin, "m");
        const host::PinDescription& description = graph.pins(node)[size_t(pin)];
        graph.setConstant(node, pin, modhost::parsePinValue(description, modhostText(setting.value, description.dataType), "m"),
                          static_cast<int32_t>(setting.frame));
    }
    int64_t total = 0;
    for (int32_t call : calls) total += call;
    graph.start(total);
    std::vector<float> out;
    for (int32_t call : calls) {
        graph.renderBlock(call);
        const float* buffer = graph.pinBuffer(node, wiring.outputPin);
        out.insert(out.end(), buffer, buffer + call);
    }
    return out;
}

// The plugin over the signals, run(n) by run(n) with `runs`; settings take
// effect at the start of the run they fall in.
std::vector<float> renderWithPlugin(Plugin& plugin, const std::string& alias, const std::vector<std::vector<float>>& inputs,
                                    const std::vector<Setting>& settings, const std::vector<uint32_t>& runs) {
    const Wiring wiring = wiringOf(alias);
    std::vector<std::vector<float>> streams = inputs;
    size_t total = 0;
    for (uint32_t run : runs) total += run;
    std::vector<float> out(total, -1.0f);
    size_t next = 0;
    for (; next < settings.size() && settings[next].frame == 0; ++next) plugin.set(settings[next].symbol, settings[next].value);
    plugin.activate();
    size_t position = 0;
    for (uint32_t run : runs) {
        for (; next < settings.size() && settings[next].frame <= int64_t(position); ++next)
            plugin.set(settings[next].symbol, settings[next].value);
        for (size_t i = 0; i < wiring.signals.size(); ++i) plugin.connect(wiring.signals[i].first, streams[i].data() + position);
        plugin.connect("output", out.data() + position);
        plugin.run(run);
        position += run;
    }
    return out;
}

// The calls a plugin with block size `block` makes for a host's runs.
std::vector<int32_t> cutInto(const std::vector<uint32_t>& runs, int32_t block) {
    std::vector<int32_t> calls;
    for (uint32_t run : runs)
        for (uint32_t done = 0; done < run; done += uint32_t(block)) calls.push_back(int32_t(std::min<uint32_t>(uint32_t(block), run - done)));
    return calls;
}

std::vector<std::vector<float>> inputsFor(const std::string& alias, size_t frames) {
    std::vector<std::vector<float>> inputs;
    for (size_t i = 0; i < wiringOf(alias).signals.size(); ++i) inputs.push_back(noise(frames, 17u + uint32_t(i)));
    return inputs;
}

struct StreamCase {
    const char* name;
    std::string alias;
    int rate;
    int32_t announcedBlock;  // 0: the host announces none
    std::vector<uint32_t> runs;
    std::vector<Setting> settings;
};

class PluginMatchesModhost : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PluginMatchesModhost, BitForBit) {
    const StreamCase& c = GetParam();
    Plugin plugin(world(), c.alias, c.rate, c.announcedBlock);
    ASSERT_TRUE(plugin.valid());
    size_t total = 0;
    for (uint32_t run : c.runs) total += run;
    const auto inputs = inputsFor(c.alias, total);
    const std::vector<float> actual = renderWithPlugin(plugin, c.alias, inputs, c.settings, c.runs);
    const int32_t block = c.announcedBlock > 0 ? c.announcedBlock : 1024;
    const std::vector<float> expected =
        renderWithModhost(c.alias, c.rate, block, inputs, c.settings, cutInto(c.runs, block));
    EXPECT_EQ(signals::firstDifference(actual, expected), -1);
    bool sounds = false;
    for (float sample : actual) sounds = sounds || sample != 0.0f;
    EXPECT_TRUE(sounds) << "a silent render proves little";
}

std::vector<uint32_t> repeat(uint32_t run, size_t times) { return std::vector<uint32_t>(times, run); }

// Size changed at the start of every 256-frame run.
std::vector<Setting> sizeEveryRun(size_t runs) {
    std::vector<Setting> settings;
    for (size_t i = 0; i < runs; ++i) settings.push_back({int64_t(i) * 256, "size", "Size", float(i % 9) + 1.0f});
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PluginMatchesModhost,
    ::testing::Values(
        StreamCase{"OneFrameRunsWithoutAnnouncedBlock", "reverb", 44100, 0, repeat(1, 3000), {{0, "size", "Size", 8.0f}}},
        StreamCase{"RunsLongerThanTheBlock", "vocoder", 44100, 64, repeat(1000, 6), {{0, "bands", "Bands", 31.0f}}},
        StreamCase{"DefaultBlockAndLongRuns", "logic", 48000, 0, repeat(4096, 3), {{0, "mode", "Mode", 24.0f}}},
        StreamCase{"Rate22050", "oscillator", 22050, 256, repeat(256, 40), {{0, "pitch", "Pitch", 3.0f}, {0, "wave", "Wave", 5.0f}}},
        StreamCase{"Rate96000", "vocoder", 96000, 512, repeat(512, 20), {}},
        StreamCase{"UnevenRuns", "oscillator", 44100, 128, {1, 127, 128, 300, 5, 1000, 77}, {{0, "unison", "Unison", 1.0f}}},
        StreamCase{"KnobChangedEveryRun", "reverb", 44100, 256, repeat(256, 40), sizeEveryRun(40)},
        StreamCase{"ChoiceChangedMidStream", "logic", 44100, 256, repeat(256, 20),
                   {{0, "mode", "Mode", 3.0f}, {1280, "mode", "Mode", 17.0f}, {2560, "mode", "Mode", 32.0f}}},
        StreamCase{"ChoiceBackToAnEarlierValue", "oscillator", 44100, 256, repeat(256, 20),
                   {{0, "wave", "Wave", 2.0f}, {1280, "wave", "Wave", 7.0f}, {2560, "wave", "Wave", 2.0f}}},
        StreamCase{"OscillatorOffThenOnAgain", "oscillator", 44100, 256, repeat(256, 40),
                   {{0, "pitch", "Pitch", 2.0f}, {2560, "on_off", "On/Off", 0.0f}, {7680, "on_off", "On/Off", 1.0f}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Values a host may send that the knobs do not take: they act as the value
// they are made into (NaN: the default; beyond the range: its end; a choice:
// the nearest listed value).
struct KnobCase {
    const char* name;
    std::string alias;
    std::string symbol;
    std::string pin;
    float sent;
    float actsAs;
};

class KnobValuesMadeSafe : public ::testing::TestWithParam<KnobCase> {};

TEST_P(KnobValuesMadeSafe, ActAsTheirSafeValue) {
    const KnobCase& c = GetParam();
    const std::vector<uint32_t> runs = repeat(256, 8);
    const auto inputs = inputsFor(c.alias, 2048);
    Plugin sent(world(), c.alias, 44100, 256);
    Plugin safe(world(), c.alias, 44100, 256);
    ASSERT_TRUE(sent.valid() && safe.valid());
    const auto actual = renderWithPlugin(sent, c.alias, inputs, {{0, c.symbol, c.pin, c.sent}}, runs);
    const auto expected = renderWithPlugin(safe, c.alias, inputs, {{0, c.symbol, c.pin, c.actsAs}}, runs);
    EXPECT_EQ(signals::firstDifference(actual, expected), -1);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Knobs, KnobValuesMadeSafe,
                         ::testing::Values(KnobCase{"NaNPitch", "oscillator", "pitch", "Pitch", kNaN, 5.0f},
                                           KnobCase{"PitchFarAbove", "oscillator", "pitch", "Pitch", 1.0e30f, 10.0f},
                                           KnobCase{"SizeInfinitelyBelow", "reverb", "size", "Size", -kInf, -10.0f},
                                           KnobCase{"WaveBeyondTheList", "oscillator", "wave", "Wave", 400.0f, 32.0f},
                                           KnobCase{"WaveBetweenChoices", "oscillator", "wave", "Wave", 2.4f, 2.0f},
                                           KnobCase{"WaveBelowTheList", "oscillator", "wave", "Wave", -7.0f, 1.0f},
                                           KnobCase{"BandsNaN", "vocoder", "bands", "Bands", kNaN, 7.0f},
                                           KnobCase{"ModeNegative", "logic", "mode", "Mode", -5.0f, 0.0f}),
                         [](const auto& param) { return std::string(param.param.name); });

// Hosts call instantiate, activate, deactivate and cleanup in several orders.
TEST(PluginLifecycle, CleanupWithoutEverActivating) {
    for (const char* alias : {"oscillator", "reverb", "vocoder", "logic"}) {
        Plugin plugin(world(), alias, 44100, 256);
        EXPECT_TRUE(plugin.valid()) << alias;
    }
}

TEST(PluginLifecycle, RunBeforeActivateGivesSilence) {
    Plugin plugin(world(), "oscillator", 44100, 256);
    ASSERT_TRUE(plugin.valid());
    std::vector<float> sync(256, 0.0f), out(256, 1.0f);
    plugin.connect("sync", sync.data());
    plugin.connect("output", out.data());
    plugin.run(256);
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
}

TEST(PluginLifecycle, EachActivationStartsAfresh) {
    for (const char* alias : {"oscillator", "reverb", "vocoder", "logic"}) {
        Plugin plugin(world(), alias, 44100, 256);
        ASSERT_TRUE(plugin.valid());
        const auto inputs = inputsFor(alias, 4096);
        const auto first = renderWithPlugin(plugin, alias, inputs, {}, repeat(256, 16));
        plugin.deactivate();
        const auto second = renderWithPlugin(plugin, alias, inputs, {}, repeat(256, 16));
        plugin.deactivate();
        EXPECT_EQ(signals::firstDifference(first, second), -1) << alias;
    }
}

TEST(PluginLifecycle, PortsConnectedOnlyAfterActivateAndUnconnectedCv) {
    Plugin plugin(world(), "reverb", 44100, 256);
    ASSERT_TRUE(plugin.valid());
    plugin.activate();
    std::vector<float> input = noise(512, 3), out(512, -1.0f), cv(512, 0.0f);
    plugin.connect("input", input.data());
    plugin.connect("output", out.data());
    plugin.run(256);
    // A CV port connected later joins in (streaming), and disconnected leaves again.
    plugin.connect("size_cv", cv.data());
    plugin.run(128);
    plugin.connect("size_cv", nullptr);
    plugin.run(128);
    for (float sample : out) ASSERT_TRUE(std::isfinite(sample));
}

// An audio input unplugged after a run reads silence from then on, as one that
// was fed zeros: nothing of the last connected run stays in the module's buffer.
TEST(PluginLifecycle, AnUnpluggedInputReadsSilence) {
    std::vector<float> sync = noise(1024, 5, 1.0f);  // rising edges: restarts
    std::vector<float> syncThenZeros(2048, 0.0f), unplugged(2048, -1.0f), zeroed(2048, -1.0f);
    std::copy(sync.begin(), sync.end(), syncThenZeros.begin());
    Plugin a(world(), "oscillator", 44100, 256), b(world(), "oscillator", 44100, 256);
    ASSERT_TRUE(a.valid() && b.valid());
    a.activate();
    b.activate();
    for (size_t at = 0; at < 2048; at += 256) {
        a.connect("sync", at < 1024 ? sync.data() + at : nullptr);
        a.connect("output", unplugged.data() + at);
        a.run(256);
        b.connect("sync", syncThenZeros.data() + at);
        b.connect("output", zeroed.data() + at);
        b.run(256);
    }
    EXPECT_EQ(signals::firstDifference(unplugged, zeroed), -1);
}

// Inputs are read where the host keeps them: each run's samples handed in a
// buffer of exactly that run's length (a new one each run, as a host that
// copies into scratch memory would) give modhost's render, runs longer than
// the block size included. Under the address sanitizer a read past a run's
// last sample fails here.
class RunsInTheirOwnBuffers : public ::testing::TestWithParam<std::string> {};

TEST_P(RunsInTheirOwnBuffers, MatchModhost) {
    const std::string alias = GetParam();
    const std::vector<uint32_t> runs = {5, 256, 300, 1, 130, 256};
    size_t total = 0;
    for (uint32_t run : runs) total += run;
    const auto inputs = inputsFor(alias, total);
    Plugin pieces(world(), alias, 44100, 256);
    ASSERT_TRUE(pieces.valid());
    const std::vector<float> expected = renderWithModhost(alias, 44100, 256, inputs, {}, cutInto(runs, 256));

    const Wiring wiring = wiringOf(alias);
    std::vector<float> actual(total, -1.0f);
    pieces.activate();
    size_t position = 0;
    for (uint32_t run : runs) {
        std::vector<std::vector<float>> own;
        for (const std::vector<float>& input : inputs)
            own.emplace_back(input.begin() + std::ptrdiff_t(position), input.begin() + std::ptrdiff_t(position + run));
        for (size_t i = 0; i < wiring.signals.size(); ++i) pieces.connect(wiring.signals[i].first, own[i].data());
        pieces.connect("output", actual.data() + position);
        pieces.run(run);
        position += run;
    }
    EXPECT_EQ(signals::firstDifference(actual, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, RunsInTheirOwnBuffers,
                         ::testing::Values("oscillator", "reverb", "vocoder", "logic"));

// The process path of every plugin, with knob changes, CV and sleep, calls
// the allocator not once.
TEST(PluginRun, AllocatesNothing) {
    for (const char* alias : {"oscillator", "reverb", "vocoder", "logic"}) {
        Plugin plugin(world(), alias, 44100, 256);
        ASSERT_TRUE(plugin.valid());
        const Wiring wiring = wiringOf(alias);
        std::vector<std::vector<float>> inputs = inputsFor(alias, 256);
        for (size_t i = 0; i < wiring.signals.size(); ++i) plugin.connect(wiring.signals[i].first, inputs[i].data());
        std::vector<float> out(256), cv(256, 0.01f);
        plugin.connect("output", out.data());
        const allocation_counter::Count activating;
        plugin.activate();
        // The counter sees the plugin's own allocations (activation makes an instance).
        ASSERT_GT(activating.value(), 0);
        int64_t allocations = 0;
        for (int block = 0; block < 64; ++block) {
            // Every knob turned now and then, a CV port plugged in and out, the oscillator switched off and on.
            plugin.set(alias == std::string("oscillator") ? "on_off" : alias == std::string("reverb") ? "size" : alias == std::string("vocoder") ? "bands" : "mode",
                       float((block / 8) % 2) * 3.0f);
            if (alias == std::string("oscillator")) plugin.connect("pitch_cv", block % 16 < 8 ? cv.data() : nullptr);
            const allocation_counter::Count counter;
            plugin.run(block % 3 == 0 ? 1 : 256);
            allocations += counter.value();
        }
        EXPECT_EQ(allocations, 0) << alias;
    }
}

}  // namespace
