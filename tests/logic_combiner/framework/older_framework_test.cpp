// The older framework generation through a fixture module's real export: the record
// and dispatcher, pins and their updates by data type, the queue, block
// cutting, the clock, resyncClock and queueIsEmpty, deferred calls, and the host's
// contract violations that must stay safe.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "older_fixture_protocol.h"
#include "older_record.h"
#include "module_library.h"
#include "recorded_requests.h"

namespace {

using namespace older_fixture;
using Opcode = older::DispatcherOpcode;

class OlderFramework : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library = host::ModuleLibrary::load(FIXTURE_PATH, error);
        ASSERT_TRUE(library) << error;
        instance = library->createInstance();
        ASSERT_TRUE(instance);
        older = dynamic_cast<host::OlderInstance*>(instance.get());
        ASSERT_NE(older, nullptr);
        out.assign(4096, -1.0f);
    }

    void openAt(int32_t clock, std::optional<int32_t> hostPins = std::nullopt) {
        instance->setSampleClock(clock);
        if (hostPins) instance->setHostPinCount(*hostPins);
        instance->bindAudio(Out, out.data());
        instance->open();
        instance->clearRequests();
    }

    void data(int32_t stamp, int32_t value, int32_t value2 = 0) {
        ModuleEvent event{};
        event.time_stamp = stamp;
        event.kind = event_kind::data;
        event.value = value;
        event.value2 = value2;
        instance->sendEvent(event);
    }

    void update(int32_t pin, PinStatus status, int32_t value2, int32_t stamp) {
        instance->sendStatus(pin, status, value2, stamp);
    }

    // What the fixture observed, in order.
    std::vector<std::string> trace() const {
        std::vector<std::string> lines;
        for (const host::HostRequest& r : instance->requests()) {
            const std::string at = " @" + std::to_string(r.ptr);
            switch (r.opcode) {
            case observed::processed: lines.push_back("process " + std::to_string(r.index) + "+" + std::to_string(r.value) + at); break;
            case observed::statusSeen: lines.push_back("status " + std::to_string(r.index) + "=" + std::to_string(r.value) + at); break;
            case observed::dataEvent: lines.push_back("data " + std::to_string(r.index) + "/" + std::to_string(r.value) + at); break;
            case observed::called: lines.push_back("call" + at); break;
            default: break;
            }
        }
        return lines;
    }

    template <class T>
    T variableAs(int32_t pin) {
        T value;
        std::memcpy(&value, instance->variable(pin), sizeof value);
        return value;
    }

    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    host::OlderInstance* older = nullptr;
    std::vector<float> out;
};

TEST_F(OlderFramework, RecordCarriesItsFixedFields) {
    const auto* record = static_cast<const LegacyModuleRecord*>(instance->record());
    EXPECT_EQ(record->magic, kRecordMagic);
    EXPECT_NE(record->dispatcherEntry, nullptr);
    EXPECT_NE(record->instance, nullptr);
    EXPECT_EQ(record->alwaysOne, 1);
    EXPECT_EQ(record->reservedAfterInstance, 0);
    for (int32_t word : record->reservedAfterDispatcher) EXPECT_EQ(word, 0);
    for (int32_t word : record->reservedTail) EXPECT_EQ(word, 0);
    const OlderProcessEntry processEntry = record->processEntry;
    ASSERT_NE(processEntry, nullptr);
    // Nothing in the record changes while the instance runs.
    const LegacyModuleRecord before = *record;
    openAt(0);
    data(3, 1);
    instance->process(0, 16);
    EXPECT_EQ(std::memcmp(&before, record, sizeof before), 0);
}

TEST_F(OlderFramework, DispatcherAnswersItsTable) {
    ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    info.frameworkVersion = 0x5A5A;
    EXPECT_EQ(older->dispatch(Opcode::getModuleInfo, 0, 0, &info), 1);  // before open too
    EXPECT_STREQ(info.name, "Queue Fixture");
    EXPECT_EQ(info.frameworkVersion, 0x5A5A);  // this generation leaves the version word to the host
    EXPECT_EQ(older->dispatch(Opcode::getModuleInfo, 0, 0, nullptr), 0);
    PinInfo pin{};
    EXPECT_EQ(older->dispatch(Opcode::getPinInfo, Choice, 0, &pin), 1);
    EXPECT_EQ(older->dispatch(Opcode::getPinInfo, PinCount, 0, &pin), 0);
    EXPECT_EQ(older->dispatch(Opcode::getPinInfo, -1, 0, &pin), 0);
    EXPECT_EQ(older->dispatch(Opcode::getPinInfo, 0, 0, nullptr), 0);
    EXPECT_EQ(older->dispatch(Opcode::onOpcode4, 0, 0, &pin), 0);
    EXPECT_EQ(older->dispatch(Opcode::onOpcode5, 0, 0, &pin), 0);

    openAt(100);
    data(110, 1);
    for (int32_t opcode : {11, 12, 22, 100, -1, -7, INT_MIN, INT_MAX})
        EXPECT_EQ(instance->dispatch(opcode, 1, 1, &pin, 1.0f), 0) << opcode;
    // The unknown opcodes changed nothing: the event still waits, the clock is where it was.
    EXPECT_TRUE(older->eventsWaiting());
    instance->process(0, 16);
    EXPECT_EQ(trace(), (std::vector<std::string>{"process 0+10 @100", "data 1/0 @110", "process 10+6 @110"}));
    EXPECT_EQ(instance->destroy(), 1);
}

// The host library sends a name only to an instance of its generation: the
// newer set's onOpcode8 has the number of this generation's resyncClock.
TEST_F(OlderFramework, NamesFromTheNewerSetAreNotSent) {
    openAt(100);
    instance->setSampleClock(500);
    EXPECT_EQ(instance->dispatch(newer::DispatcherOpcode::onOpcode8), 0);
    EXPECT_EQ(instance->dispatch(newer::DispatcherOpcode::close), 0);
    EXPECT_TRUE(instance->requests().empty()) << "resyncClock would have asked the host's clock";
    EXPECT_TRUE(instance->alive());
}

TEST_F(OlderFramework, OpenTakesTheHostClockThenThePinCount) {
    instance->setSampleClock(4321);
    instance->open();
    std::vector<int32_t> opcodes;
    for (const host::HostRequest& r : instance->requests()) opcodes.push_back(r.opcode);
    EXPECT_EQ(opcodes, (std::vector<int32_t>{3, 14}));
    instance->clearRequests();
    instance->process(0, 1);
    EXPECT_EQ(trace(), std::vector<std::string>{"process 0+1 @4321"});
}

TEST_F(OlderFramework, WithoutAHostCallbackTheInstanceRunsOnItsDeclaredPins) {
    LegacyModuleRecord* record = library->olderMain()(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatcherEntry(record, 0, 0, 0, nullptr, 0.0f), 0);
    ModuleEvent event{};
    event.kind = event_kind::pinStatus;
    event.target = Choice;
    event.value2 = 9;
    EXPECT_EQ(record->dispatcherEntry(record, 7, 0, 0, &event, 0.0f), 0);
    EXPECT_EQ(record->dispatcherEntry(record, 10, 0, 0, nullptr, 0.0f), 0);
    record->processEntry(record, 0, 8);  // the event is handled at clock 0; no output buffer is bound
    EXPECT_EQ(record->dispatcherEntry(record, 10, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(record->dispatcherEntry(record, 1, 0, 0, nullptr, 0.0f), 1);
}

// The 32-bit value2 of a pin update, stored by the pin's data type.
TEST_F(OlderFramework, PinUpdatesStoreTheirValueByDataType) {
    openAt(0);
    void* const inBuffer = *static_cast<void**>(instance->variable(In));
    const int32_t level = std::bit_cast<int32_t>(2.5f);
    update(Choice, PinStatus::changedOnce, 0x00010005, 0);
    update(Flag, PinStatus::streaming, 256, 0);
    update(Level, PinStatus::stopped, level, 0);
    update(Host, PinStatus::stopped, 1234, 0);
    update(Custom, PinStatus::stopped, 99, 0);
    update(In, PinStatus::streaming, 77, 0);
    instance->process(0, 1);
    EXPECT_EQ(variableAs<int16_t>(Choice), 5);  // the low 16 bits
    EXPECT_EQ(variableAs<uint8_t>(Flag), 1);    // any non-zero value is true
    EXPECT_EQ(variableAs<float>(Level), 2.5f);
    EXPECT_EQ(variableAs<int32_t>(Host), 0);    // the host keeps it: request 2 instead
    EXPECT_EQ(requestsWithOpcode(*instance, 2), (std::vector<host::HostRequest>{{2, Host, 1234, 0, 0.0f}}));
    EXPECT_EQ(variableAs<int32_t>(Custom), 0);  // the host's own type: nothing stored
    EXPECT_EQ(*static_cast<void**>(instance->variable(In)), inBuffer);  // audio: the host writes addresses
    EXPECT_EQ(trace(), (std::vector<std::string>{"status 6=1 @0", "status 3=2 @0", "status 4=0 @0", "status 2=0 @0",
                                                 "status 5=0 @0", "status 0=2 @0", "process 0+1 @0"}));

    instance->clearRequests();
    update(Choice, PinStatus::stopped, int32_t(0x7FFFFFFE), 1);  // low 16 bits 0xFFFE
    update(Flag, PinStatus::stopped, 0, 1);
    instance->process(0, 1);
    EXPECT_EQ(variableAs<int16_t>(Choice), -2);
    EXPECT_EQ(variableAs<uint8_t>(Flag), 0);
}

// A one-off change falls back to stopped once the module has seen it; streaming stays.
TEST_F(OlderFramework, ChangedOnceFallsBackAfterTheModuleHasSeenIt) {
    openAt(0);
    update(Choice, PinStatus::changedOnce, 1, 0);
    update(Flag, PinStatus::streaming, 1, 0);
    update(Level, PinStatus::stopped, 0, 0);
    instance->process(0, 1);
    EXPECT_EQ(requestsWithOpcode(*instance, observed::previousStatus),
              (std::vector<host::HostRequest>{{observed::previousStatus, Choice, 0, 0, 0.0f},
                                              {observed::previousStatus, Flag, 2, 0, 0.0f}}));
    EXPECT_EQ(trace()[0], "status 6=1 @0");
}

// Seven declared pins: a host holding nine adds two that share the last pin's
// variable and data type under their own indexes; a host holding three still
// gets all seven. Updates for pins the instance does not have are ignored.
TEST_F(OlderFramework, PinCountIsTheLargerOfDeclaredAndHeld) {
    openAt(0, 9);
    update(8, PinStatus::changedOnce, 0x00010005, 0);
    update(9, PinStatus::changedOnce, 6, 0);
    update(-1, PinStatus::changedOnce, 7, 0);
    update(1000, PinStatus::changedOnce, 8, 0);
    instance->process(0, 1);
    EXPECT_EQ(variableAs<int16_t>(Choice), 5);
    EXPECT_EQ(trace(), (std::vector<std::string>{"status 8=1 @0", "process 0+1 @0"}));
}

TEST_F(OlderFramework, FewerHeldPinsStillMakeEveryDeclaredPin) {
    openAt(0, 3);
    update(Choice, PinStatus::streaming, 3, 0);
    update(7, PinStatus::streaming, 4, 0);
    instance->process(0, 1);
    EXPECT_EQ(variableAs<int16_t>(Choice), 3);
    EXPECT_EQ(trace(), (std::vector<std::string>{"status 6=2 @0", "process 0+1 @0"}));
}

TEST_F(OlderFramework, EventsBeforeOpenAreIgnored) {
    data(10, 1);
    update(Choice, PinStatus::streaming, 3, 10);
    EXPECT_FALSE(older->eventsWaiting());
    openAt(0);
    instance->process(0, 32);
    EXPECT_EQ(trace(), std::vector<std::string>{"process 0+32 @0"});
    EXPECT_EQ(variableAs<int16_t>(Choice), 0);
}

struct CutCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> events;  // (time stamp, value), in order of arrival
    std::vector<std::pair<int32_t, int32_t>> blocks;  // (bufferOffset, sampleFrames)
    std::vector<std::string> trace;
};

// The instance's clock starts at 100 in every case.
TEST_F(OlderFramework, BlocksAreCutAtEventTimeStamps) {
    const CutCase cases[] = {
        {"no events", {}, {{0, 64}, {0, 16}}, {"process 0+64 @100", "process 0+16 @164"}},
        {"one event inside", {{110, 1}}, {{0, 64}, {0, 8}},
         {"process 0+10 @100", "data 1/0 @110", "process 10+54 @110", "process 0+8 @164"}},
        {"event at the clock", {{100, 1}}, {{0, 64}}, {"data 1/0 @100", "process 0+64 @100"}},
        {"event at the block's end waits", {{164, 1}}, {{0, 64}, {0, 64}},
         {"process 0+64 @100", "data 1/0 @164", "process 0+64 @164"}},
        {"equal stamps keep their arrival order", {{120, 1}, {120, 2}, {110, 3}}, {{0, 64}},
         {"process 0+10 @100", "data 3/0 @110", "process 10+10 @110", "data 1/0 @120", "data 2/0 @120",
          "process 20+44 @120"}},
        {"an event earlier than the clock applies at the clock", {{50, 1}, {100, 2}, {0, 3}}, {{0, 64}},
         {"data 1/0 @100", "data 2/0 @100", "data 3/0 @100", "process 0+64 @100"}},
        {"cuts keep the buffer offset", {{120, 1}}, {{32, 64}},
         {"process 32+20 @100", "data 1/0 @120", "process 52+44 @120"}},
        {"empty and negative blocks do nothing", {{110, 1}}, {{0, 0}, {0, -5}, {0, INT_MIN}, {0, 64}},
         {"process 0+10 @100", "data 1/0 @110", "process 10+54 @110"}},
        {"events across blocks", {{105, 1}, {130, 2}, {170, 3}}, {{0, 32}, {0, 32}, {0, 32}},
         {"process 0+5 @100", "data 1/0 @105", "process 5+25 @105", "data 2/0 @130", "process 30+2 @130",
          "process 0+32 @132", "process 0+6 @164", "data 3/0 @170", "process 6+26 @170"}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        openAt(100);
        for (auto [stamp, value] : c.events) data(stamp, value);
        uint32_t clock = 100;
        for (auto [offset, frames] : c.blocks) {
            std::fill(out.begin(), out.end(), -1.0f);
            instance->process(offset, frames);
            // Every sample of the block was rendered once, at its own clock.
            for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(out[size_t(offset + i)], float(clock + uint32_t(i))) << i;
            if (frames > 0) clock += uint32_t(frames);
        }
        EXPECT_EQ(trace(), c.trace);
        EXPECT_FALSE(older->eventsWaiting());
        instance->destroy();
    }
}

TEST_F(OlderFramework, QueueIsEmptyTellsWhetherEventsWait) {
    EXPECT_FALSE(older->eventsWaiting());
    openAt(100);
    EXPECT_FALSE(older->eventsWaiting());
    data(164, 1);
    EXPECT_TRUE(older->eventsWaiting());
    instance->process(0, 64);
    EXPECT_TRUE(older->eventsWaiting());  // stamped at the block's end: it waits for the next
    instance->process(0, 64);
    EXPECT_FALSE(older->eventsWaiting());
}

TEST_F(OlderFramework, ResyncClockTakesTheHostClockAndMovesEarlierEvents) {
    openAt(100);
    data(120, 1);
    data(600, 2);
    instance->setSampleClock(500);
    older->resyncClock();
    instance->process(0, 64);
    EXPECT_TRUE(older->eventsWaiting());
    instance->process(0, 64);
    EXPECT_EQ(trace(), (std::vector<std::string>{"data 1/0 @500", "process 0+64 @500", "process 0+36 @564",
                                                 "data 2/0 @600", "process 36+28 @600"}));
}

// A call scheduled while an event is handled runs at its own sample.
TEST_F(OlderFramework, ScheduledCallsRunAtTheirSample) {
    openAt(100);
    data(110, kScheduleRequest, 30);
    instance->process(0, 64);
    EXPECT_EQ(trace(), (std::vector<std::string>{"process 0+10 @100", "data 77/30 @110", "process 10+30 @110",
                                                 "call @140", "process 40+24 @140"}));
    EXPECT_FALSE(older->eventsWaiting());
}

// Deferred calls come only from the instance itself: one from the host names
// memory the instance does not own and is not queued.
TEST_F(OlderFramework, DeferredCallsFromTheHostAreIgnored) {
    openAt(100);
    ModuleEvent event{};
    event.time_stamp = 110;
    event.kind = event_kind::deferredCall;
    event.target = 0x1234;
    instance->sendEvent(event);
    EXPECT_FALSE(older->eventsWaiting());
    event.kind = 5;  // a kind without meaning is queued and handled as nothing
    instance->sendEvent(event);
    instance->process(0, 64);
    EXPECT_EQ(trace(), (std::vector<std::string>{"process 0+10 @100", "process 10+54 @110"}));
}

// Queued events and scheduled calls go with the instance (the sanitizer build checks for leaks).
TEST_F(OlderFramework, DestroyReleasesWhatIsStillQueued) {
    openAt(100);
    data(110, kScheduleRequest, 30000);
    for (int32_t i = 0; i < 50; ++i) data(200 + i, i);
    instance->process(0, 64);
    EXPECT_TRUE(older->eventsWaiting());
    EXPECT_EQ(instance->destroy(), 1);
    EXPECT_FALSE(instance->alive());
}

// The queue holds a fixed number of waiting events; what a host hands over
// beyond that is dropped, and the queue works on once it has room again.
TEST_F(OlderFramework, EventsBeyondTheQueuesRoomAreDropped) {
    constexpr int32_t kRoom = 1024;
    openAt(0);
    for (int32_t i = 0; i < kRoom + 5; ++i) data(8 + i / 256, 1000 + i);  // clear of the fixture's own codes
    instance->process(0, 16);
    std::vector<std::string> lines = trace();
    ASSERT_EQ(lines.size(), size_t(kRoom) + 5);  // and five stretches of process around the stamps
    EXPECT_EQ(lines[1], "data 1000/0 @8");
    EXPECT_EQ(lines[lines.size() - 2], "data 2023/0 @11");
    EXPECT_FALSE(older->eventsWaiting());
    instance->clearRequests();
    data(20, 7);
    instance->process(0, 16);
    EXPECT_EQ(trace(), (std::vector<std::string>{"process 0+4 @16", "data 7/0 @20", "process 4+12 @20"}));
}

// After destroy the record is gone with the instance: blocks, events and
// opcodes sent later reach nothing.
TEST_F(OlderFramework, CallsAfterDestroyDoNothing) {
    openAt(100);
    ASSERT_EQ(instance->destroy(), 1);
    instance->clearRequests();
    instance->process(0, 64);
    data(110, 1);
    older->resyncClock();
    EXPECT_EQ(older->dispatch(Opcode::queueIsEmpty), 0);
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(out[0], -1.0f);
}

}  // namespace
