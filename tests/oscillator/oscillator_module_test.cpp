// The oscillator as a host sees it: texts, pins, the requests of open and of
// status changes, and the sleep countdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "oscillator_host.h"
#include "pin_expectations.h"

namespace oscillator_test {
namespace {

using host::HostRequest;
using ::testing::ElementsAre;
using ::testing::Each;

HostRequest request(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t ptr = 0) {
    return {opcode, index, value, ptr, 0.0f};
}

TEST(OscillatorTexts, NameIdentifierAndAboutText) {
    auto library = oscillatorLibrary();
    ASSERT_TRUE(library);
    ModuleInfo info{};
    ASSERT_EQ(library->getModuleProperties()(0, &info), 1);
    EXPECT_STREQ(info.name, "Orlo Tessel SE");
    EXPECT_EQ(info.identifier, info.name);  // one text serves both
    EXPECT_EQ(info.frameworkVersion, 2120);

    const std::string about = info.aboutText;
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = about.find('\n', start);
        lines.push_back(about.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 15u) << about;
    EXPECT_EQ(lines[0], "Orlo Tessel SE v0.9");
    for (int credit = 1; credit <= 3; ++credit) EXPECT_FALSE(lines[credit].empty());
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Pitch - 1 Volt per Octave");
    EXPECT_EQ(lines[6], "Wave - 32 Waveforms");
    EXPECT_EQ(lines[7], "Sync - Restarts Waveform on VC Rising");
    EXPECT_EQ(lines[8], "Detune - Detune for Unison Mode");
    EXPECT_EQ(lines[9], "Unison - 7 Voice Unison Mode On/Off");
    EXPECT_EQ(lines[10], "On/Off - Enable/Disable Sleep Mode");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "** CAUTION ! HIGH VOLTAGE **");
    EXPECT_EQ(lines[14], "NO USER SERVICABLE PARTS INSIDE");  // no line feed after it
}

TEST(OscillatorPins, SevenPinsAsDeclared) {
    OscillatorHost osc({}, false);
    ASSERT_TRUE(osc.instance);
    const std::string waveList =
        "Sine=1,Saw=2,SoftSaw=3,Ramp=4,SoftRamp=5,Triangle=6,TriSaw=7,TriRamp=8,TriSqr=9,"
        "SoftSqr=10,SinSqr=11,SawSinSqr=12,BuzzSaw=13,Dipole=14,Tripole=15,Convex=16,Geode=17,"
        "Sine f2=18,Sine f3=19,Sine f4=20,Sine f5=21,Sine f6=22,Sine f7=23,Sine f8=24,"
        "Sine f9=25,Sine f10=26,Sine f11=27,Sine f12=28,Sine f13=29,Sine f14=30,Sine f15=31,"
        "Sine f16=32";
    expectPins(*osc.instance, {
        {"Pitch", PinDirection::input, PinDataType::audio, "5", std::nullopt},
        {"Wave", PinDirection::input, PinDataType::enumValue, "1", waveList},
        {"Sync", PinDirection::input, PinDataType::audio, "0", std::nullopt},
        {"Detune", PinDirection::input, PinDataType::audio, "1", std::nullopt},
        {"Unison", PinDirection::input, PinDataType::enumValue, "0", "Off=0,On=1"},
        {"On/Off", PinDirection::input, PinDataType::enumValue, "1", "On=1,Off=0"},
        {"Output", PinDirection::output, PinDataType::audio, "0", std::nullopt},
    });
    // Past the last pin (and before the first) the record is left exactly as the host set it.
    expectNoPinsAt(*osc.instance, {7, 8, -1});
}

TEST(OscillatorOpen, AsksPinCountThenSelectsProcessOnce) {
    OscillatorHost osc({}, false);
    ASSERT_TRUE(osc.instance);
    osc.instance->clearRequests();
    osc.instance->open();
    EXPECT_THAT(osc.instance->requests(), ElementsAre(request(14), request(22)));
    EXPECT_TRUE(osc.instance->transmittedStatus().empty());  // open reports no output status
}

TEST(OscillatorStatus, OnReportsStreamingEveryTimeAndSelectsProcessOnlyOnChange) {
    OscillatorHost osc;
    osc.instance->clearRequests();
    for (int32_t clock : {100, 356}) {
        osc.instance->setSampleClock(clock);
        osc.statusChange(Pitch, PinStatus::streaming);
        // request sampleClock for the time stamp, then Output reported streaming at that clock.
        EXPECT_THAT(osc.instance->requests(), ElementsAre(request(3), request(0, Output, 2, clock)));
        osc.instance->clearRequests();
    }
}

TEST(OscillatorStatus, EveryInputReReadsOnOff) {
    for (int32_t pin : {Pitch, Wave, Sync, Detune, Unison, OnOff}) {
        SCOPED_TRACE(pin);
        OscillatorHost osc;
        osc.setOnOff(0);
        osc.instance->clearRequests();
        osc.statusChange(pin);
        EXPECT_THAT(osc.instance->requests(), ElementsAre(request(22)));  // processThenSleep
        osc.setOnOff(1);
        osc.instance->clearRequests();
        osc.statusChange(pin);
        EXPECT_THAT(osc.instance->requests(), ElementsAre(request(3), request(0, Output, 2), request(22)));
    }
}

// A host that holds fewer pins than declared has no Output pin object: On still asks the
// clock and selects process, and nothing is reported on a pin that does not exist.
TEST(OscillatorStatus, WithoutAnOutputPinNothingIsReported) {
    OscillatorHost osc({}, false);
    osc.instance->setHostPinCount(4);
    osc.instance->open();
    osc.setOnOff(0);
    osc.statusChange(Pitch);
    osc.setOnOff(1);
    osc.instance->clearRequests();
    osc.statusChange(Wave);
    EXPECT_THAT(osc.instance->requests(), ElementsAre(request(3), request(22)));
    auto sound = osc.render(256);
    EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 0.4f);
}

// Block size 1024, calls of 256: three calls of zeros, then every call asks to sleep.
TEST(OscillatorSleep, CountsDownOneBlockSizeThenAsksEveryCall) {
    OscillatorHost osc;
    osc.render(300);  // sound before switching off
    osc.setOnOff(0);
    osc.statusChange(OnOff);
    osc.instance->clearRequests();
    for (int call = 1; call <= 6; ++call) {
        SCOPED_TRACE(call);
        auto block = osc.render(256);
        EXPECT_THAT(block, Each(0.0f));
        if (call < 4) EXPECT_TRUE(osc.instance->requests().empty());
        else EXPECT_THAT(osc.instance->requests(), ElementsAre(request(10)));
        osc.instance->clearRequests();
    }
    EXPECT_EQ(osc.instance->sleepRequests(), 3);

    // A status change while still Off reloads the countdown and selects nothing new.
    osc.statusChange(Wave);
    EXPECT_TRUE(osc.instance->requests().empty());
    for (int call = 1; call <= 4; ++call) osc.render(256);
    EXPECT_EQ(osc.instance->sleepRequests(), 4);

    // On again: streaming, process selected, sound, and no more sleep requests.
    osc.setOnOff(1);
    osc.instance->clearRequests();
    osc.statusChange(OnOff);
    EXPECT_THAT(osc.instance->requests(), ElementsAre(request(3), request(0, Output, 2), request(22)));
    auto sound = osc.renderBlocks(8, 256);
    EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 0.49f);
    EXPECT_EQ(osc.instance->sleepRequests(), 4);
}

TEST(OscillatorSleep, FollowsTheHostsBlockSize) {
    Settings settings;
    settings.blockSize = 512;
    OscillatorHost osc(settings);
    osc.setOnOff(0);
    osc.statusChange(OnOff);
    osc.renderBlocks(1, 256);
    EXPECT_EQ(osc.instance->sleepRequests(), 0);
    osc.renderBlocks(1, 256);
    EXPECT_EQ(osc.instance->sleepRequests(), 1);
}

TEST(OscillatorSleep, OpenedWhileOffRendersZerosAndAsksNothing) {
    Settings settings;
    settings.onOff = 0;
    OscillatorHost osc(settings);
    osc.instance->clearRequests();
    auto samples = osc.renderBlocks(8, 256);
    EXPECT_THAT(samples, Each(0.0f));
    EXPECT_TRUE(osc.instance->requests().empty());
}

}  // namespace
}  // namespace oscillator_test
