// The Kestrin deliverable through its real export and the host library: texts,
// pins, the export table, the rules under the Gate, the Mode pin, the Output's
// status rule, and a golden render.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "export_table.h"
#include "expected_rules.h"
#include "module_library.h"
#include "pin_expectations.h"
#include "recorded_requests.h"
#include "test_signals.h"
#include "logic_combiner_pins.h"

namespace {

using logic_combiner::Pin;
using enum logic_combiner::Pin;

using signals::bitsOf;

// The output's last step: add and remove the float nearest 1e-18 (it also turns -0 into +0).
float flushed(float v) {
    const float c = 1e-18f;
    v = v + c;
    return v - c;
}

class Kestrin : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 512;

    void SetUp() override {
        std::string error;
        library = host::ModuleLibrary::load(KESTRIN_PATH, error);
        ASSERT_TRUE(library) << error;
        instance = library->createInstance();
        ASSERT_TRUE(instance);
        a.assign(kFrames, 0.25f);
        b.assign(kFrames, 0.5f);
        gate.assign(kFrames, 1.0f);
        out.assign(kFrames, -1.0f);
    }

    // Opens with the instance's clock and every buffer's start at `clock`.
    void openAt(int32_t clock, std::optional<int32_t> hostPins = std::nullopt) {
        instance->setSampleClock(clock);
        instance->setBlockStart(clock);
        instance->setBlockSize(kFrames);
        if (hostPins) instance->setHostPinCount(*hostPins);
        instance->bindAudio(InputA, a.data());
        instance->bindAudio(InputB, b.data());
        instance->bindAudio(Output, out.data());
        instance->bindAudio(Gate, gate.data());
        instance->open();
        instance->clearRequests();
    }

    void setMode(int32_t mode, int32_t stamp) { instance->sendStatus(Mode, PinStatus::changedOnce, mode, stamp); }

    std::vector<host::HostRequest> statusReports() const {
        return requestsWithOpcode(*instance, host_opcode::transmitStatus);
    }

    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> a, b, gate, out;
};

TEST_F(Kestrin, TextsNameTheModule) {
    const auto texts = library->texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->name, "Kestrin");
    EXPECT_EQ(texts->identifier, "Lumivex");
    EXPECT_EQ(texts->aboutText, "Orlo Audio Team 2026");
    EXPECT_EQ(library->generation(), host::Generation::older);
}

TEST_F(Kestrin, ExportsExactlyMain) {
    std::string error;
    const auto table = host::readExportTable(KESTRIN_PATH, error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->names, std::vector<std::string>{"main"});
#if defined(_WIN32)
    EXPECT_EQ(table->format, "PE32");
    EXPECT_EQ(table->machine, 0x14c);
#endif
}

TEST_F(Kestrin, DeclaresFivePins) {
    // The Mode list offers 0 to 33 in order: "Mode A" to "Mode Q", then "Zentor 1" to "Zentor 17".
    std::string modeList;
    for (int32_t value = 0; value < 34; ++value) {
        const std::string label = value < 17 ? "Mode " + std::string(1, char('A' + value))
                                             : "Zentor " + std::to_string(value - 16);
        modeList += (value == 0 ? "" : ",") + label + "=" + std::to_string(value);
    }
    expectPins(*instance, {
        {"Input", PinDirection::input, PinDataType::audio, "0", std::nullopt},
        {"Input", PinDirection::input, PinDataType::audio, "5", std::nullopt},
        {"Output", PinDirection::output, PinDataType::audio, std::nullopt, std::nullopt},
        {"Mode", PinDirection::input, PinDataType::enumValue, "0", modeList},
        {"Gate", PinDirection::input, PinDataType::audio, "0", std::nullopt},
    });
}

TEST_F(Kestrin, OtherPinIndexesAreDeclinedUntouched) {
    expectNoPinsAt(*instance, {5, 6, -1, INT_MIN, INT_MAX});
}

TEST_F(Kestrin, RuleTableAtQuarterAndHalf) {
    openAt(0);
    const auto expectedOutputs = expected::quarterAndHalf();
    for (int32_t mode = 0; mode < 34; ++mode) {
        setMode(mode, mode * 4);
        instance->process(0, 4);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(bitsOf(out[size_t(i)]), bitsOf(expectedOutputs[size_t(mode)])) << "mode " << mode;
    }
}

TEST_F(Kestrin, ModeReadsZeroUntilUpdatedAndRulelessModesGiveZero) {
    openAt(0);
    instance->process(0, 8);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(out[size_t(i)], 0.75f);
    int32_t clock = 8;
    for (int32_t mode : {34, -1, 1000, 32767, -32768, 0x00050022 /* low 16 bits 34 */}) {
        std::fill(out.begin(), out.end(), -1.0f);
        setMode(mode, clock);
        instance->process(0, 8);
        clock += 8;
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(out[size_t(i)]), 0u) << mode;
    }
}

// Wherever the Gate reads 0 (of either sign) the output is 0; elsewhere the rule's value.
TEST_F(Kestrin, GateAtZeroSilencesExactlyThoseSamples) {
    struct RuleCheck {
        int32_t mode;
        float (*value)(float, float);
    };
    const RuleCheck rules[] = {
        {0, [](float x, float y) { return float(double(x) + double(y)); }},
        {2, [](float x, float y) { return float(double(x) * double(y)); }},
        {19, [](float x, float y) { return float(std::fabs(double(x) + double(y))); }},
        {24, [](float x, float y) {
             const double s = double(x) + double(y);
             return float((std::exp(s) - std::exp(1.2 * s)) / (std::exp(-s) + std::exp(s)));
         }},
    };
    for (int32_t i = 0; i < kFrames; ++i) {
        a[size_t(i)] = float(i % 19) / 8.0f - 1.0f;
        b[size_t(i)] = float(i % 23) / 16.0f - 0.5f;
        gate[size_t(i)] = i % 5 == 0 ? 0.0f : (i % 5 == 1 ? -0.0f : 0.7f);
    }
    openAt(0);
    int32_t clock = 0;
    for (const RuleCheck& rule : rules) {
        setMode(rule.mode, clock);
        instance->process(0, 100);
        clock += 100;
        for (size_t i = 0; i < 100; ++i) {
            const float want = i % 5 < 2 ? 0.0f : flushed(rule.value(a[i], b[i]));
            EXPECT_EQ(bitsOf(out[i]), bitsOf(want)) << "mode " << rule.mode << " sample " << i;
        }
    }
}

TEST_F(Kestrin, ModeChangesAtItsSampleWithinABlock) {
    openAt(200);
    setMode(1, 210);
    instance->process(0, 32);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(out[i], i < 10 ? 0.75f : -0.25f) << i;
}

TEST_F(Kestrin, ProcessBeforeTheHostBindsBuffersWritesNothing) {
    instance->process(0, 16);  // fresh instance: no buffers, no pins
    instance->open();
    instance->process(0, 16);
    SUCCEED();
}

struct StatusCase {
    PinStatus gateStatus;
    float gateAtUpdate;
    PinStatus aStatus;
    int32_t reported;
};

// After each pin update the Output reports input A's status, unless the Gate
// is not streaming and reads 0 at the instance's clock: then a single change.
TEST_F(Kestrin, OutputStatusFollowsInputAUnlessTheGateHoldsItAtZero) {
    const StatusCase cases[] = {
        {PinStatus::streaming, 0.0f, PinStatus::stopped, 0},
        {PinStatus::streaming, 0.0f, PinStatus::changedOnce, 1},
        {PinStatus::streaming, 0.0f, PinStatus::streaming, 2},
        {PinStatus::stopped, 0.0f, PinStatus::streaming, 1},
        {PinStatus::stopped, 0.0f, PinStatus::stopped, 1},
        {PinStatus::stopped, -0.0f, PinStatus::streaming, 1},
        {PinStatus::stopped, 0.7f, PinStatus::streaming, 2},
        {PinStatus::stopped, 0.7f, PinStatus::stopped, 0},
        {PinStatus::changedOnce, 0.0f, PinStatus::streaming, 1},
        {PinStatus::changedOnce, 0.7f, PinStatus::streaming, 2},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "gate " << int(c.gateStatus) << " at " << c.gateAtUpdate << ", A "
                                        << int(c.aStatus));
        SetUp();
        gate.assign(kFrames, 0.7f);
        gate[20] = c.gateAtUpdate;
        openAt(1000);
        instance->sendStatus(Gate, c.gateStatus, 0, 1010);
        instance->sendStatus(InputA, c.aStatus, 0, 1020);
        instance->process(0, 64);
        const auto reports = statusReports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1], (host::HostRequest{host_opcode::transmitStatus, Output, c.reported, 1020, 0.0f}));
        instance->destroy();
    }
}

// A block start from the host that would put the instance's clock outside the
// Gate's current block (ahead of it, or a whole block size behind) reads the
// Gate as 0 instead of reading outside its buffer.
TEST_F(Kestrin, GateOutsideItsBlockReadsAsZero) {
    for (int32_t blockStart : {1025, 1020 - kFrames, 1020 - kFrames - 7}) {
        SCOPED_TRACE(blockStart);
        SetUp();
        gate.assign(kFrames, 0.7f);
        openAt(1000);
        instance->setBlockStart(blockStart);
        instance->sendStatus(InputA, PinStatus::streaming, 0, 1020);
        instance->process(0, 64);
        const auto reports = statusReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].value, int32_t(PinStatus::changedOnce));
        instance->destroy();
    }
}

TEST_F(Kestrin, EveryPinUpdateReportsTheOutputStatus) {
    openAt(0);
    instance->sendStatus(InputA, PinStatus::streaming, 0, 0);
    instance->sendStatus(Gate, PinStatus::streaming, 0, 0);
    setMode(3, 5);
    instance->sendStatus(InputB, PinStatus::stopped, 0, 9);
    instance->process(0, 16);
    const auto reports = statusReports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[2], (host::HostRequest{host_opcode::transmitStatus, Output, 2, 5, 0.0f}));
    EXPECT_EQ(reports[3], (host::HostRequest{host_opcode::transmitStatus, Output, 2, 9, 0.0f}));
}

// Five declared pins: a host holding seven gets pins 5 and 6 (sharing the
// Gate's variable); a host holding three still gets all five.
TEST_F(Kestrin, PinCountIsTheLargerOfDeclaredAndHeld) {
    openAt(0, 7);
    instance->sendStatus(6, PinStatus::streaming, 0, 0);
    instance->sendStatus(7, PinStatus::streaming, 0, 0);
    instance->process(0, 4);
    EXPECT_EQ(statusReports().size(), 1u);
    instance->destroy();

    SetUp();
    openAt(0, 3);
    instance->sendStatus(Gate, PinStatus::streaming, 0, 0);
    setMode(1, 0);
    instance->process(0, 4);
    EXPECT_EQ(statusReports().size(), 2u);
    EXPECT_EQ(out[0], -0.25f);
}

TEST_F(Kestrin, CloseDestroysWithEventsQueued) {
    openAt(0);
    setMode(5, 100);
    setMode(6, 200);
    EXPECT_EQ(instance->destroy(), 1);
}

// A fixed render of every rule, hashed; the same bits on every build.
TEST_F(Kestrin, GoldenRender) {
    constexpr int32_t kBlock = 128;
    for (int32_t i = 0; i < kBlock; ++i) {
        a[size_t(i)] = float((i * 37) % 101) / 25.0f - 2.0f;
        b[size_t(i)] = float((i * 53) % 89) / 22.0f - 2.0f;
        gate[size_t(i)] = i % 13 == 4 ? 0.0f : 1.0f;
    }
    openAt(0);
    uint64_t hash = signals::digest(nullptr, 0);  // the digest of nothing, to chain the blocks on
    for (int32_t mode = 0; mode < 34; ++mode) {
        instance->setBlockStart(mode * kBlock);  // each block's buffers start at its first sample
        setMode(mode, mode * kBlock);
        instance->process(0, kBlock);
        // Every NaN hashes as the quiet one, whatever its payload on this build.
        for (int32_t i = 0; i < kBlock; ++i)
            if (std::isnan(out[size_t(i)])) out[size_t(i)] = std::bit_cast<float>(0x7FC00000u);
        hash = signals::digest(out.data(), size_t(kBlock), hash);
    }
    EXPECT_EQ(hash, 0xacd639e651356cd5ull) << std::hex << hash;
}

}  // namespace
