// The vocoder's contract with its host, through the real exports: texts, pins,
// open, the quiet decision, the sleep countdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "pin_expectations.h"
#include "vocoder_rig.h"

namespace vocoder_test {
namespace {

using host::HostRequest;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

TEST(VocoderTexts, NameIdentifierAndAboutText) {
    auto library = loadVocoder();
    ASSERT_TRUE(library);
    ModuleInfo info{};
    // Preset values let the test show that the properties call leaves these host-owned fields
    // untouched.
    info.hostOwned[0] = 12;
    info.hostOwned[1] = 16;
    // Index 0 is the only index that returns 1 and fills in the texts.
    ASSERT_EQ(library->getModuleProperties()(0, &info), 1);
    EXPECT_STREQ(info.name, "Orlo Vocoder");
    // EXPECT_EQ on two const char* compares addresses, so this checks that both fields point at
    // the same text, not merely equal text.
    EXPECT_EQ(info.identifier, info.name);  // the same text, the same pointer
    EXPECT_EQ(info.frameworkVersion, 2120);
    EXPECT_EQ(info.hostOwned[0], 12);
    EXPECT_EQ(info.hostOwned[1], 16);

    const std::string about = info.aboutText;
    ASSERT_FALSE(about.empty());
    // A trailing newline would not change the count from lines(), so it is ruled out here.
    EXPECT_NE(about.back(), '\n');
    const std::vector<std::string> expected = {
        "Orlo Vocoder v1.0", "", "", "", "", "4-128 Band Vocoder", "", "",
        "Carrier - Signal to be Vocoded",
        "Modulator - Source signal supplying frequency components",
        "Bands - Number of frequency bands 1-128",
        "Freeze - Holds all current frequency components",
        "Frequency - Center frequency for all bands",
        "Separation - (Reserved for future use)",
        "Attack - Envelope Follower Attack time",
        "Decay - Envelope Follower Decay time",
        "Peak RMS - Modulator Gain in Peak RMS"};
    const std::vector<std::string> actual = lines(about);
    // Seventeen lines, matching the seventeen entries of expected.
    ASSERT_EQ(actual.size(), 17u);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= 1 && i <= 3) EXPECT_FALSE(actual[i].empty()) << "credit line " << i + 1;
        else EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
    }
}

TEST(VocoderTexts, OtherIndexWritesOnlyTheVersion) {
    auto library = loadVocoder();
    ASSERT_TRUE(library);
    ModuleInfo info{};
    // For any other index the call returns 0 and writes only the version; name and aboutText stay
    // at the null from info{}.
    ASSERT_EQ(library->getModuleProperties()(1, &info), 0);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(info.aboutText, nullptr);
    EXPECT_EQ(info.frameworkVersion, 2120);
}

TEST(VocoderPins, TenPinsAsDeclared) {
    auto library = loadVocoder();
    ASSERT_TRUE(library);
    auto instance = library->createInstance();
    ASSERT_TRUE(instance);
    const PinDirection in = PinDirection::input;
    // An enum pin's default is a value, not a label: "7" selects the entry "8=7", and every Bands
    // label is one more than its value.
    const std::vector<ExpectedPin> expected = {
        {"Carrier", in, PinDataType::audio, "0", std::nullopt},
        {"Modulator", in, PinDataType::audio, "0", std::nullopt},
        {"Bands", in, PinDataType::enumValue, "7", "4=3,6=5,8=7,12=11,16=15,24=23,32=31,64=63,128=127"},
        {"Freeze", in, PinDataType::enumValue, "0", "Off=0,On=1"},
        {"Frequency", in, PinDataType::audio, "2.5", std::nullopt},
        {"Separation", in, PinDataType::audio, "0", std::nullopt},
        {"Attack", in, PinDataType::audio, "2", std::nullopt},
        {"Decay", in, PinDataType::audio, "7", std::nullopt},
        {"Peak RMS", in, PinDataType::audio, "8", std::nullopt},
        {"Output", PinDirection::output, PinDataType::audio, std::nullopt, std::nullopt},
    };
    expectPins(*instance, expected);
}

TEST(VocoderPins, IndexOutsideTheTableWritesNothing) {
    auto library = loadVocoder();
    ASSERT_TRUE(library);
    auto instance = library->createInstance();
    ASSERT_TRUE(instance);
    // One past the last pin, the next index, a negative index and a far one.
    expectNoPinsAt(*instance, {10, 11, -1, 1000});
}

TEST(VocoderOpen, AsksForPinsSelectsProcessAndReportsNothing) {
    // openNow is false so open() can run after the request log is cleared, leaving only open's own
    // requests in it.
    VocoderRig rig(44100.0f, 1024, false);
    ASSERT_TRUE(rig.instance);
    rig.instance->clearRequests();
    rig.instance->open();
    const auto& requests = rig.instance->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Fields in order: opcode, pin index, value, clock, float argument; open asks for the pin
    // count first and then for the process function.
    EXPECT_EQ(requests[0], (HostRequest{host_opcode::pinCount, 0, 0, 0, 0.0f}));
    EXPECT_EQ(requests[1], (HostRequest{host_opcode::processFunctionChanged, 0, 0, 0, 0.0f}));
    // Opening reports no status on any pin.
    EXPECT_TRUE(rig.instance->transmittedStatus().empty());

    // process runs: output written, no sleep asked, however long it runs.
    for (int call = 0; call < 8; ++call) rig.process(0, 1024);
    // Without a quiet decision no countdown is running, so 8192 samples bring no sleep request.
    EXPECT_EQ(rig.instance->sleepRequests(), 0);
    // -99 is the rig's initial fill, so any other value shows that process wrote the output.
    EXPECT_NE(rig.output[0], -99.0f);
}

// The decision reads the inputs' present values at the host's clock: the
// pins' buffers start at clock 990 and the clock stands at 1000.
constexpr int32_t kClock = 1000;
// The value read for each input is its buffer at kClock - kBlockStart = 10.
constexpr int32_t kBlockStart = 990;

// reported is the status the module is expected to transmit on Output for these two input statuses
// and present values.
struct DecisionCase {
    const char* label;
    PinStatus carrier;
    float carrierNow;
    PinStatus modulator;
    float modulatorNow;
    int32_t reported;
};

class QuietDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(QuietDecision, ReportsAndCountsDown) {
    const DecisionCase& c = GetParam();
    VocoderRig rig(44100.0f, 1024);
    ASSERT_TRUE(rig.instance);
    rig.instance->setSampleClock(kClock);
    rig.instance->setBlockStart(kBlockStart);
    // Other samples of the buffers differ, so only the sample at the clock decides.
    std::fill(rig.carrier.begin(), rig.carrier.end(), 0.75f);
    std::fill(rig.modulator.begin(), rig.modulator.end(), 0.0f);
    // Index 10 is the only sample that differs from the fill.
    rig.carrier[kClock - kBlockStart] = c.carrierNow;
    rig.modulator[kClock - kBlockStart] = c.modulatorNow;

    // Modulator first: a changedOnce falls back to stopped once its event is handled.
    rig.instance->sendStatus(Modulator, c.modulator);
    rig.instance->sendStatus(Carrier, c.carrier);
    // Sending the carrier status re-runs the decision and must leave exactly one status recorded
    // on Output.
    ASSERT_EQ(rig.instance->transmittedStatus().count(Output), 1u);
    EXPECT_EQ(rig.instance->transmittedStatus().at(Output), c.reported);

    // Reports of 0 or 1 lie below streaming (2) and start the countdown; a report of 2 does not.
    const bool countsDown = c.reported < int32_t(PinStatus::streaming);
    std::vector<int32_t> sleepsAfterCall;
    // Block size 1024 and calls of 256: the fourth call uses up the countdown and asks for sleep,
    // and each later call asks again, giving 0,0,0,1,2,3.
    for (int call = 0; call < 6; ++call) {
        rig.process(0, 256);
        sleepsAfterCall.push_back(rig.instance->sleepRequests());
    }
    if (countsDown)
        EXPECT_EQ(sleepsAfterCall, (std::vector<int32_t>{0, 0, 0, 1, 2, 3}));
    else
        EXPECT_EQ(sleepsAfterCall, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

constexpr PinStatus kStopped = PinStatus::stopped;
constexpr PinStatus kOnce = PinStatus::changedOnce;
constexpr PinStatus kStreaming = PinStatus::streaming;

// Reading the table: a streaming carrier with a streaming modulator reports 2 whatever the values;
// a modulator that is not streaming and reads 0 gives 1; a stopped carrier gives 0 unless it reads
// 0 or the modulator reads 0, which give 1. -0.0f compares equal to 0.0f, so it counts as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietDecision,
    ::testing::Values(
        DecisionCase{"BothStreaming", kStreaming, 0.3f, kStreaming, 0.2f, 2},
        DecisionCase{"BothStreamingAtZero", kStreaming, 0.0f, kStreaming, 0.0f, 2},
        DecisionCase{"ModulatorStoppedAtZero", kStreaming, 0.3f, kStopped, 0.0f, 1},
        DecisionCase{"ModulatorStoppedNonZero", kStreaming, 0.3f, kStopped, 0.5f, 2},
        DecisionCase{"ModulatorChangedAtZero", kStreaming, 0.3f, kOnce, 0.0f, 1},
        DecisionCase{"CarrierStoppedNonZero", kStopped, 0.4f, kStreaming, 0.2f, 0},
        DecisionCase{"CarrierStoppedAtZero", kStopped, 0.0f, kStreaming, 0.2f, 1},
        DecisionCase{"CarrierChangedNonZero", kOnce, 0.4f, kStreaming, 0.2f, 1},
        DecisionCase{"CarrierStoppedModulatorAtZero", kStopped, 0.4f, kStopped, 0.0f, 1},
        DecisionCase{"NegativeZeroCountsAsZero", kStreaming, 0.3f, kStopped, -0.0f, 1}),
    [](const ::testing::TestParamInfo<DecisionCase>& p) { return std::string(p.param.label); });

TEST(QuietDecisionRequests, ReadsValuesOnlyOfInputsThatDoNotStream) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    rig.instance->setSampleClock(kClock);
    rig.instance->setBlockStart(kBlockStart);
    rig.instance->sendStatus(Carrier, kStreaming);
    rig.instance->sendStatus(Modulator, kStreaming);
    // With both inputs streaming, only the clock is read and no buffer value is read; 2 is then
    // reported at kClock.
    rig.instance->clearRequests();
    rig.instance->sendStatus(Modulator, kStreaming);
    EXPECT_EQ(rig.instance->requests(),
              (std::vector<HostRequest>{{host_opcode::sampleClock, 0, 0, 0, 0.0f},
                                        {host_opcode::transmitStatus, Output, 2, kClock, 0.0f}}));

    // A stopped modulator adds a read of its block start before the clocks, and a report of 1 is
    // followed by a request to change the process function.
    rig.instance->clearRequests();
    rig.instance->sendStatus(Modulator, kStopped);  // the modulator buffer stands at 0
    EXPECT_EQ(rig.instance->requests(),
              (std::vector<HostRequest>{{host_opcode::blockStartClock, Modulator, 0, 0, 0.0f},
                                        {host_opcode::sampleClock, 0, 0, 0, 0.0f},
                                        {host_opcode::sampleClock, 0, 0, 0, 0.0f},
                                        {host_opcode::transmitStatus, Output, 1, kClock, 0.0f},
                                        {host_opcode::processFunctionChanged, 0, 0, 0, 0.0f}}));
}

TEST(SleepCountdown, AsksWithZeroArgumentsOnceUsedUp) {
    VocoderRig rig(44100.0f, 1024);
    ASSERT_TRUE(rig.instance);
    // The carrier buffer holds 0 at the clock, so the decision reports 1 and the countdown is
    // loaded with the block size, 1024.
    rig.instance->sendStatus(Carrier, kStopped);  // carrier buffer at 0
    // Cleared after the status change so that only requests made by process are counted.
    rig.instance->clearRequests();
    for (int call = 0; call < 4; ++call) rig.process(0, 256);
    // 4 × 256 = 1024 samples use up the countdown exactly once, so one sleep request with all
    // arguments zero is made.
    ASSERT_EQ(rig.instance->requests().size(), 1u);
    EXPECT_EQ(rig.instance->requests()[0], (HostRequest{host_opcode::sleep, 0, 0, 0, 0.0f}));
}

TEST(SleepCountdown, EveryStatusChangeBelowStreamingReloadsIt) {
    VocoderRig rig(44100.0f, 1024);
    ASSERT_TRUE(rig.instance);
    rig.instance->sendStatus(Carrier, kStopped);
    rig.process(0, 256);
    rig.process(0, 256);
    // Reloaded while counting: four more calls to the first request.
    rig.instance->sendStatus(Frequency, kStreaming);
    for (int call = 0; call < 3; ++call) rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 0);
    rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 1);
    // Reloaded after it was used up.
    rig.instance->sendStatus(Bands, kOnce);
    // The countdown counts samples, not calls: 1000 of the reloaded 1024 samples ask for nothing,
    // and the next 24 reach it.
    rig.process(0, 1000);
    EXPECT_EQ(rig.instance->sleepRequests(), 1);
    rig.process(0, 24);
    EXPECT_EQ(rig.instance->sleepRequests(), 2);
}

TEST(SleepCountdown, FollowsTheBlockSize) {
    // With a block size of 512, the countdown reaches zero after two calls of 256.
    VocoderRig rig(44100.0f, 512);
    ASSERT_TRUE(rig.instance);
    rig.instance->sendStatus(Carrier, kStopped);
    rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 0);
    rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 1);
}

TEST(SleepCountdown, StreamingDecisionReturnsToProcess) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    rig.instance->sendStatus(Carrier, kStopped);
    for (int call = 0; call < 5; ++call) rig.process(0, 256);
    // 1280 samples: the fourth call and the fifth call each ask for sleep.
    ASSERT_EQ(rig.instance->sleepRequests(), 2);
    rig.instance->sendStatus(Carrier, kStreaming);
    rig.instance->sendStatus(Modulator, kStreaming);
    // Once both inputs stream, 2 is reported and process stops asking for sleep, so the count
    // stays at 2.
    EXPECT_EQ(rig.instance->transmittedStatus().at(Output), 2);
    for (int call = 0; call < 8; ++call) rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 2);
}

TEST(SleepCountdown, OtherInputsReRunTheDecisionAndReportAgain) {
    VocoderRig rig;
    ASSERT_TRUE(rig.instance);
    rig.instance->sendStatus(Carrier, kStreaming);
    rig.instance->sendStatus(Modulator, kStreaming);
    // With both inputs streaming, a stopped status on any of these control pins re-runs the
    // decision, which reports 2 once more, so no countdown begins.
    for (int32_t pin : {Frequency, Bands, Attack, PeakRms}) {
        rig.instance->clearRequests();
        rig.instance->sendStatus(pin, kStopped);
        int32_t reports = 0;
        for (const HostRequest& request : rig.instance->requests())
            if (request.opcode == host_opcode::transmitStatus && request.index == Output && request.value == 2) ++reports;
        EXPECT_EQ(reports, 1) << "pin " << pin;
    }
    for (int call = 0; call < 8; ++call) rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 0);
}

// A host holding fewer pins than declared: the decision still runs on the pins
// there are; with no Output pin nothing is reported.
TEST(QuietDecisionRequests, HostWithoutAnOutputPin) {
    VocoderRig rig(44100.0f, 1024, false);
    ASSERT_TRUE(rig.instance);
    // Set before open so that the module sees only Carrier and Modulator; Output (index 9) does
    // not exist for this host.
    rig.instance->setHostPinCount(2);
    rig.instance->open();
    rig.instance->sendStatus(Modulator, kStopped);  // modulator at 0
    // No report is made without an Output pin, yet the countdown of 1024 still runs, so four calls
    // of 256 give one sleep request.
    EXPECT_TRUE(rig.instance->transmittedStatus().empty());
    for (int call = 0; call < 4; ++call) rig.process(0, 256);
    EXPECT_EQ(rig.instance->sleepRequests(), 1);
}

TEST(SleepCountdown, TheBankRunsInFullWhileCounting) {
    // running never receives a status, so no decision is made and no countdown starts; counting
    // receives one.
    VocoderRig counting, running;
    ASSERT_TRUE(counting.instance && running.instance);
    for (VocoderRig* rig : {&counting, &running}) {
        Noise(7).fill(rig->carrier, 0.5f);
        Noise(8).fill(rig->modulator, 0.5f);
    }
    // Both inputs still hold their initial stopped status and read non-zero noise at the clock, so
    // the decision reports 0.
    counting.instance->sendStatus(Frequency, kStopped);  // carrier and modulator stopped, non-zero: stopped
    ASSERT_EQ(counting.instance->transmittedStatus().at(Output), 0);
    // Bit-equal outputs show that the countdown leaves the filter bank's work unchanged.
    for (int call = 0; call < 6; ++call)
        EXPECT_TRUE(sameBits(counting.render(256), running.render(256))) << "call " << call;
}

}  // namespace
}  // namespace vocoder_test
