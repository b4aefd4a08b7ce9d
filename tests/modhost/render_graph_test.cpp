// The host's graph as the modules see it: starting statuses, constant changes
// at their sample, output status carried to connected inputs, sleep, and the
// older generation's events handed ahead. The framework's fixture module tells
// what it observes through private requests, which the host library records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "modhost_error.h"
#include "module_library.h"
#include "render_graph.h"
#include "test_module_protocol.h"

namespace {

using modhost::PinValue;
using modhost::RenderGraph;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Observation = std::pair<int32_t, int32_t>;  // (pin, status) or (request, value)

// The fixture's pins and private request codes.
using FixturePin = test_module::Pin;
using enum test_module::Pin;
constexpr int32_t kStatusSeen = test_module::observed::statusSeen;
constexpr int32_t kCurrentValue = test_module::observed::currentValue;

std::shared_ptr<host::ModuleLibrary> load(const char* path) {
    std::string error;
    auto library = host::ModuleLibrary::load(path, error);
    EXPECT_TRUE(library) << error;
    return library;
}

PinValue volts(float v) { return {PinDataType::audio, v / 10.0f, 0}; }
PinValue choice(int32_t value) { return {PinDataType::enumValue, 0.0f, value}; }
PinValue onOff(bool on) { return {PinDataType::boolValue, 0.0f, on ? 1 : 0}; }

// 0, 0.001, 0.002, ...: every sample tells its own position.
std::vector<float> ramp(size_t frames) {
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) samples[i] = float(i) * 0.001f;
    return samples;
}

// Renders `total` frames in blocks and returns what one output pin carried.
std::vector<float> renderPin(RenderGraph& graph, int node, int pin, int64_t total) {
    graph.start(total);
    std::vector<float> out;
    while (graph.clock() < total) {
        const auto frames = static_cast<int32_t>(std::min<int64_t>(graph.block(), total - graph.clock()));
        graph.renderBlock(frames);
        const float* buffer = graph.pinBuffer(node, pin);
        out.insert(out.end(), buffer, buffer + frames);
    }
    return out;
}

// (pin, status) for every status change the fixture saw, in order.
std::vector<Observation> statusesSeen(RenderGraph& graph, int node) {
    std::vector<Observation> seen;
    for (const host::HostRequest& r : graph.instance(node).requests())
        if (r.opcode == kStatusSeen) seen.emplace_back(r.index, r.value);
    return seen;
}

// What getCurrentValue of pin In read each time Host In changed status.
std::vector<float> currentValuesSeen(RenderGraph& graph, int node) {
    std::vector<float> seen;
    for (const host::HostRequest& r : graph.instance(node).requests())
        if (r.opcode == kCurrentValue) seen.push_back(r.opt);
    return seen;
}

TEST(RenderGraph, StartsEveryInputWithItsFeedsStatusInPinOrder) {
    RenderGraph graph(44100, 64);
    graph.setRecording(true);
    const int node = graph.addNode("a", load(TEST_MODULE_PATH));
    graph.setFileInput(node, In, ramp(100));
    renderPin(graph, node, Out, 64);
    // The file streams; constants, set or default, are stopped. Out is an output.
    EXPECT_THAT(statusesSeen(graph, node),
                ElementsAre(Observation{In, 2}, Observation{HostIn, 0}, Observation{Mode, 0}, Observation{OwnEnum, 0},
                            Observation{OwnBool, 0}, Observation{OwnFloat, 0}, Observation{7, 0}, Observation{8, 0}));
}

TEST(RenderGraph, ConstantChangesArriveAsChangedOnceAtTheirSample) {
    RenderGraph graph(44100, 64);
    graph.setRecording(true);
    const int node = graph.addNode("a", load(TEST_MODULE_PATH));
    const std::vector<float> in = ramp(256);
    graph.setFileInput(node, In, in);
    graph.setConstant(node, HostIn, volts(1.0f));
    graph.setConstant(node, HostIn, volts(2.0f), 100);
    graph.setConstant(node, Mode, choice(1), 150);  // Silence from sample 150 on
    const std::vector<float> out = renderPin(graph, node, Out, 256);

    ASSERT_EQ(out.size(), 256u);
    for (size_t i = 0; i < out.size(); ++i) {
        const float expected = i < 100 ? in[i] + 0.1f : i < 150 ? in[i] + 0.2f : 0.0f;
        ASSERT_EQ(out[i], expected) << "sample " << i;
    }
    const std::vector<Observation> seen = statusesSeen(graph, node);
    EXPECT_THAT(std::vector<Observation>(seen.end() - 2, seen.end()),
                ElementsAre(Observation{HostIn, 1}, Observation{Mode, 1}));
    // The host clock and the block start let the module read In at the change: sample 100.
    EXPECT_THAT(currentValuesSeen(graph, node), ElementsAre(in[0], in[100]));
}

// Changes given in any order, on several pins, take effect in time order;
// two for one pin at one moment are refused when the graph starts.
TEST(RenderGraph, ManyChangesInAnyOrderTakeEffectInTimeOrder) {
    constexpr int32_t kFrames = 3000;
    constexpr int32_t kEvery = 7;
    RenderGraph graph(44100, 64);
    const int node = graph.addNode("a", load(TEST_MODULE_PATH));
    const std::vector<float> in = ramp(kFrames);
    graph.setFileInput(node, In, in);
    graph.setConstant(node, HostIn, volts(0.0f));
    for (int32_t frame = kFrames - 1; frame > 0; --frame) {
        if (frame % kEvery == 0) graph.setConstant(node, HostIn, volts(float(frame) * 0.001f), frame);
        if (frame == 2000) graph.setConstant(node, Mode, choice(0), frame);
        if (frame == 1000) graph.setConstant(node, Mode, choice(1), frame);
    }
    const std::vector<float> out = renderPin(graph, node, Out, kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const float hostIn = volts(float(i / kEvery * kEvery) * 0.001f).number;
        ASSERT_EQ(out[size_t(i)], i >= 1000 && i < 2000 ? 0.0f : in[size_t(i)] + hostIn) << "sample " << i;
    }

    RenderGraph twice(44100, 64);
    const int a = twice.addNode("a", load(TEST_MODULE_PATH));
    twice.setConstant(a, HostIn, volts(1.0f), 500);
    twice.setConstant(a, HostIn, volts(1.5f), 900);
    twice.setConstant(a, HostIn, volts(2.0f), 500);
    try {
        twice.start(1000);
        FAIL() << "two changes at one moment were taken";
    } catch (const modhost::ModhostError& error) {
        EXPECT_THAT(error.what(), HasSubstr("a.Host In is set twice for the same moment"));
    }
}

TEST(RenderGraph, OutputStatusReachesTheConnectedInputAtItsSample) {
    RenderGraph graph(44100, 64);
    graph.setRecording(true);
    const int source = graph.addNode("source", load(TEST_MODULE_PATH));
    const int listener = graph.addNode("listener", load(TEST_MODULE_PATH));
    const std::vector<float> in = ramp(256);
    graph.setFileInput(listener, In, in);
    // The fixture reports Own Bool's status on its output.
    graph.setConstant(source, OwnBool, onOff(true), 90);
    graph.connect(source, Out, listener, HostIn);
    renderPin(graph, listener, Out, 256);

    std::vector<int32_t> hostInStatuses;
    for (const Observation& seen : statusesSeen(graph, listener))
        if (seen.first == HostIn) hostInStatuses.push_back(seen.second);
    // Streaming as a connected input, then the source's stopped (sample 0, at
    // its start) and changedOnce (sample 90) reports.
    EXPECT_THAT(hostInStatuses, ElementsAre(2, 0, 1));
    EXPECT_THAT(currentValuesSeen(graph, listener), ElementsAre(in[0], in[0], in[90]));
}

// The listener's blocks turn into plain calls once its start is handled (no
// file, no changing constant, its input read in place); a report arriving
// later must still reach it.
TEST(RenderGraph, InstanceWithNothingToDoStillHearsALaterReport) {
    RenderGraph graph(44100, 64);
    graph.setRecording(true);
    const int source = graph.addNode("source", load(TEST_MODULE_PATH));
    const int listener = graph.addNode("listener", load(TEST_MODULE_PATH));
    graph.setFileInput(source, In, ramp(512));
    graph.setConstant(source, OwnBool, onOff(true), 300);
    graph.connect(source, Out, listener, In);
    renderPin(graph, listener, Out, 512);

    std::vector<int32_t> inStatuses;
    for (const Observation& seen : statusesSeen(graph, listener))
        if (seen.first == In) inStatuses.push_back(seen.second);
    EXPECT_THAT(inStatuses, ElementsAre(2, 0, 1));
    EXPECT_EQ(graph.stats(listener).processCalls, 512 / 64 + 1);  // the block of 300 is cut there
}

TEST(RenderGraph, InputsFedByTwoOutputsHearTheirSum) {
    RenderGraph graph(44100, 32);
    const int a = graph.addNode("a", load(TEST_MODULE_PATH));
    const int b = graph.addNode("b", load(TEST_MODULE_PATH));
    const int sum = graph.addNode("sum", load(TEST_MODULE_PATH));
    graph.setConstant(a, In, volts(1.0f));
    graph.setConstant(b, In, volts(2.5f));
    graph.connect(a, Out, sum, In);
    graph.connect(b, Out, sum, In);
    for (float sample : renderPin(graph, sum, Out, 100)) ASSERT_EQ(sample, 0.1f + 0.25f);
    EXPECT_THAT(graph.runOrder(), ElementsAre(a, b, sum));
}

// No instance at all: the blocks pass with nothing to call.
TEST(RenderGraph, GraphWithoutInstancesStillKeepsTime) {
    RenderGraph graph(44100, 64);
    graph.start(200);
    graph.renderBlock();
    graph.renderBlock(64);
    graph.renderBlock(8);
    EXPECT_EQ(graph.clock(), 136);
}

TEST(RenderGraph, ConnectionLoopsAreNamed) {
    struct Link {
        int from;
        int to;
        FixturePin pin;
    };
    struct Case {
        std::vector<const char*> names;  // instance i is names[i]
        std::vector<Link> links;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {{0, 1, In}, {1, 2, In}, {2, 1, HostIn}}, "connection loop: b -> c -> b"},
        {{"a"}, {{0, 0, In}}, "connection loop: a -> a"},
        // The first instance declared lies downstream of the loop, outside it.
        {{"d", "x", "y"}, {{1, 2, In}, {2, 1, In}, {2, 0, In}}, "connection loop: x -> y -> x"},
        {{"p", "q", "r"}, {{0, 1, In}, {1, 2, In}, {2, 0, In}}, "connection loop: p -> q -> r -> p"},
    };
    for (const Case& c : cases) {
        RenderGraph graph(44100, 32);
        for (const char* name : c.names) graph.addNode(name, load(TEST_MODULE_PATH));
        for (const Link& link : c.links) graph.connect(link.from, Out, link.to, link.pin);
        try {
            graph.start(100);
            ADD_FAILURE() << "a loop was accepted: " << c.message;
        } catch (const modhost::ModhostError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(RenderGraph, PinsFedTwiceAreRefused) {
    RenderGraph graph(44100, 32);
    const int a = graph.addNode("a", load(TEST_MODULE_PATH));
    const int b = graph.addNode("b", load(TEST_MODULE_PATH));
    graph.setFileInput(b, In, ramp(10));
    EXPECT_THROW(graph.connect(a, Out, b, In), modhost::ModhostError);
    EXPECT_THROW(graph.setConstant(b, In, volts(1.0f)), modhost::ModhostError);
    graph.setConstant(b, HostIn, volts(1.0f));
    EXPECT_THROW(graph.setConstant(b, HostIn, volts(2.0f)), modhost::ModhostError);
    EXPECT_THROW(graph.addNode("a", load(TEST_MODULE_PATH)), modhost::ModhostError);
}

#if defined(HAVE_OSCILLATOR_PATH)
TEST(RenderGraph, SleepingOscillatorIsNotCalledUntilAnInputChanges) {
    RenderGraph graph(44100, 256);
    const int osc = graph.addNode("osc", load(OSCILLATOR_PATH));
    const int onOffPin = 5;
    graph.setConstant(osc, onOffPin, choice(0), 1000);
    graph.setConstant(osc, onOffPin, choice(1), 3000);
    const std::vector<float> out = renderPin(graph, osc, 6, 4096);

    // Off at 1000: one block size (256) of zeros, asked to sleep after the call
    // ending at 1280, woken by the change at 3000.
    EXPECT_EQ(graph.stats(osc).framesAsleep, 3000 - 1280);
    auto nonZero = [&](size_t from, size_t to) {
        size_t count = 0;
        for (size_t i = from; i < to; ++i) count += out[i] != 0.0f;
        return count;
    };
    EXPECT_GT(nonZero(900, 1000), 50u);
    EXPECT_EQ(nonZero(1000, 3000), 0u);
    EXPECT_GT(nonZero(3000, 3100), 50u);
}
#endif

#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_VOCODER_PATH)
TEST(RenderGraph, SleepingVocoderOutputReadsSilenceAfterItsRingOut) {
    RenderGraph graph(44100, 256);
    const int osc = graph.addNode("osc", load(OSCILLATOR_PATH));
    const int voc = graph.addNode("voc", load(VOCODER_PATH));
    graph.setConstant(osc, 1, choice(2));  // a saw
    std::vector<float> noise(2000);
    uint32_t seed = 1;
    for (float& sample : noise) sample = float(int32_t(seed = seed * 1664525u + 1013904223u)) * 2.0e-10f;
    graph.setFileInput(voc, 1, noise);  // Modulator: stops, at 0, when the file ends
    graph.connect(osc, 6, voc, 0);
    const std::vector<float> out = renderPin(graph, voc, 9, 4096);

    // The file ends at 2000: the vocoder reports changedOnce, rings out for one
    // block size and asks to sleep after the call ending at 2304.
    EXPECT_EQ(graph.stats(voc).framesAsleep, 4096 - 2304);
    size_t ringing = 0;
    for (size_t i = 2000; i < 2304; ++i) ringing += out[i] != 0.0f;
    EXPECT_GT(ringing, 200u);
    for (size_t i = 2304; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}
#endif

#if defined(HAVE_VOCODER_PATH)
// A sleep request made during a block in which every instance is quiet: the
// instance that asked sleeps from the end of that call, and the instance after
// it still runs in the same block and hears the silence.
TEST(RenderGraph, SleepAskedInAQuietBlockTakesEffectAtOnce) {
    RenderGraph graph(44100, 256);
    const int voc = graph.addNode("voc", load(VOCODER_PATH));
    const int copy = graph.addNode("copy", load(TEST_MODULE_PATH));
    std::vector<float> carrier(2000);
    for (size_t i = 0; i < carrier.size(); ++i) carrier[i] = float(i % 100) * 0.01f - 0.5f;
    graph.setFileInput(voc, 0, carrier);  // the Modulator stays at its default 0: the vocoder may sleep
    graph.connect(voc, 9, copy, In);
    graph.start(100 + 4 * 256);

    // The ring-out of one block size starts at 0; a first block of 100 leaves
    // 156 of it to a whole block that is quiet for both instances. The copy
    // runs in every block.
    std::vector<float> out;
    for (const int32_t frames : {100, 256, 256, 256, 256}) {
        graph.renderBlock(frames);
        const float* buffer = graph.pinBuffer(copy, Out);
        out.insert(out.end(), buffer, buffer + frames);
    }
    EXPECT_EQ(graph.stats(voc).processCalls, 2);
    EXPECT_EQ(graph.stats(voc).framesAsleep, 1124 - 356);
    EXPECT_EQ(graph.stats(copy).processCalls, 5);
    for (size_t i = 356; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}
#endif

#if defined(HAVE_LOGIC_PATH)
TEST(RenderGraph, OlderGenerationGetsItsEventsAheadWithValuesAndCutsBlocksAtThem) {
    RenderGraph graph(44100, 64);
    graph.setRecording(true);
    const int logic = graph.addNode("logic", load(LOGIC_PATH));
    const int listener = graph.addNode("listener", load(TEST_MODULE_PATH));
    const std::vector<float> a = ramp(256);
    graph.setFileInput(logic, 0, a);
    graph.setConstant(logic, 1, volts(0.5f));
    graph.setConstant(logic, 3, choice(0));        // A + B
    graph.setConstant(logic, 3, choice(2), 70);    // A * B from sample 70
    graph.setConstant(logic, 4, volts(10.0f));
    graph.setConstant(logic, 4, volts(0.0f), 150);  // the gate closes at 150
    graph.setFileInput(listener, In, a);
    graph.connect(logic, 2, listener, HostIn);
    const std::vector<float> out = renderPin(graph, logic, 2, 256);

    const double b = double(0.05f);
    for (size_t i = 0; i < out.size(); ++i) {
        const float expected = i < 70 ? float(double(a[i]) + b) : i < 150 ? float(double(a[i]) * b) : 0.0f;
        ASSERT_EQ(out[i], expected) << "sample " << i;
    }
    // A closed gate makes the combiner report changedOnce at its own clock, 150.
    const std::vector<float> values = currentValuesSeen(graph, listener);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), a[150]);
    EXPECT_EQ(statusesSeen(graph, listener).back(), (Observation{HostIn, 1}));
}
#endif

}  // namespace
