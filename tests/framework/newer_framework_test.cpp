// The newer framework generation, seen by a host: the fixture module is loaded
// from its built library and driven only through its exports and record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "module_library.h"
#include "pin_expectations.h"
#include "recorded_requests.h"
#include "test_module_protocol.h"

namespace {

using host::HostRequest;
using namespace test_module;
using Opcode = newer::DispatcherOpcode;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Returns whatever load gave, which may be empty. A failed load is recorded as a non-fatal
// expectation carrying the loader's error text, so the caller's next use of the library shows
// where the test stopped.
std::shared_ptr<host::ModuleLibrary> loadFixture(const char* path = TEST_MODULE_PATH) {
    std::string error;
    auto library = host::ModuleLibrary::load(path, error);
    EXPECT_TRUE(library) << error;
    return library;
}

// Keeps the order of the requests, so a run of requests can be matched against ElementsAre of pin
// indexes.
std::vector<int32_t> indexesOf(const std::vector<HostRequest>& requests) {
    std::vector<int32_t> indexes;
    for (const HostRequest& r : requests) indexes.push_back(r.index);
    return indexes;
}

// The requests a module makes of its host, without the fixture's getPinInfo reports.
std::vector<int32_t> opcodesWithoutPinInfo(const host::ModuleInstance& instance) {
    std::vector<int32_t> opcodes;
    for (const HostRequest& r : instance.requests())
        if (r.opcode != observed::pinInfoAsked) opcodes.push_back(r.opcode);
    return opcodes;
}

// An opened fixture with its two module-owned audio buffers bound.
struct OpenFixture : ::testing::Test {
    // Binding, then opening, then clearing leaves each test with the module open, both buffers in
    // place and an empty record. A test's expectations then count only the requests that the test
    // itself caused.
    void SetUp() override {
        library = loadFixture();
        instance = library->createInstance();
        ASSERT_TRUE(instance);
        instance->bindAudio(In, in.data());
        instance->bindAudio(Out, out.data());
        instance->open();
        instance->clearRequests();
    }
    // The fixture module reads In's current value when HostIn's status
    // changes: at the host clock `clock` in a block that starts at `blockStart`.
    // Returns the value requests of that read.
    std::vector<host::HostRequest> readInAt(int32_t clock, int32_t blockStart) {
        instance->setSampleClock(clock);
        instance->setBlockStart(blockStart);
        instance->clearRequests();
        // Any status event on HostIn makes the fixture's pinStatusChanged read In's current value
        // and report it under observed::currentValue.
        instance->sendStatus(HostIn, PinStatus::stopped);
        return requestsWithOpcode(*instance, observed::currentValue);
    }

    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> in = std::vector<float>(64, 0.0f);
    // Out starts at -9, so a sample that no process call wrote stays distinguishable from a
    // written zero.
    std::vector<float> out = std::vector<float>(64, -9.0f);
};

// Every text field starts as the sentinel pointer, and the host-owned pair starts as known words.
// The test can then tell which fields getModuleProperties wrote: the version for every index, the
// texts only for index 0 (which answers 1), and never the host-owned words.
TEST(ModuleProperties, VersionIsWrittenForEveryIndexTextsOnlyForIndexZero) {
    auto library = loadFixture();
    static const char* const sentinel = "host's own";
    struct Case { int32_t index; int32_t result; bool textsWritten; };
    for (const Case c : {Case{0, 1, true}, Case{1, 0, false}, Case{-1, 0, false}, Case{7, 0, false}}) {
        ModuleInfo info{sentinel, sentinel, sentinel, {0x1234, 0x5678}, 0};
        EXPECT_EQ(library->getModuleProperties()(c.index, &info), c.result) << c.index;
        EXPECT_EQ(info.frameworkVersion, 2120) << c.index;
        EXPECT_EQ(info.hostOwned[0], 0x1234);
        EXPECT_EQ(info.hostOwned[1], 0x5678);
        if (c.textsWritten) {
            EXPECT_STREQ(info.name, "Framework Test");
            EXPECT_EQ(info.identifier, info.name) << "the identifier is the name's own text";
            EXPECT_STREQ(info.aboutText, "Exercises the framework\nthrough its exports");
        } else {
            // EXPECT_EQ on char pointers compares addresses, so these lines check that the field
            // was not written at all, not merely that its text still matches.
            EXPECT_EQ(info.name, sentinel);
            EXPECT_EQ(info.identifier, sentinel);
            EXPECT_EQ(info.aboutText, sentinel);
        }
    }
}

TEST(ModuleProperties, NullRecordIsRefused) {
    auto library = loadFixture();
    // Index 0 answers 1 when it has a record, so this 0 comes from the null record alone.
    EXPECT_EQ(library->getModuleProperties()(0, nullptr), 0);
}

TEST(MakeModule, RejectsOtherIndexesAndSelectors) {
    auto library = loadFixture();
    // Only index 0 with selector 1 makes a record; each case changes one of the two values.
    for (auto [index, selector] : {std::pair{0, 2}, {1, 1}, {-1, 1}, {0, 0}, {0, -1}})
        EXPECT_EQ(library->makeModule()(index, selector, &host::hostCallback, nullptr), nullptr)
            << index << "," << selector;
}

TEST(MakeModule, RecordIsFilledAndTheHostIsNotCalled) {
    auto library = loadFixture();
    int hostCalls = 0;
    // A captureless lambda is needed to convert to the HostCallback function pointer, so it can
    // reach the test's count only through a static.
    static int* counter = nullptr;
    counter = &hostCalls;
    HostCallback counting = [](void*, int32_t, int32_t, int32_t, void*, float) -> int32_t {
        ++*counter;
        return 0;
    };
    int reservedTarget = 0;
    ModuleRecord* record = library->makeModule()(0, 1, counting, &reservedTarget);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, 0x5345507Bu);
    EXPECT_EQ(std::memcmp(&record->magic, "{PES", 4), 0);
    EXPECT_EQ(record->recordVersion, 1);
    EXPECT_EQ(record->hostReserved, &reservedTarget);
    EXPECT_NE(record->instance, nullptr);
    EXPECT_EQ(record->reservedAfterInstance, 0);
    for (int32_t word : record->reservedTail) EXPECT_EQ(word, 0);
    EXPECT_NE(record->dispatcherEntry, nullptr);
    EXPECT_NE(record->eventEntry, nullptr);

    // The do-nothing process function: no host call, and no pins to write.
    record->processEntry(record->instance, 0, 64);
    EXPECT_EQ(hostCalls, 0);
    // The record made here still answers the dispatcher, even though the host callback was never
    // used during construction.
    EXPECT_EQ(record->dispatcherEntry(record, 1, 0, 0, nullptr, 0.0f), 1);
}

// With no callback the module learns no host pin count, so open binds nothing and the status event
// for Mode is dropped. The opcode-6 query still fills PinInfo from the fixture's own table.
TEST(MakeModule, NullHostCallbackMakesAWorkingInstanceWithoutPins) {
    auto library = loadFixture();
    ModuleRecord* record = library->makeModule()(0, 1, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    record->dispatcherEntry(record, 0, 0, 0, nullptr, 0.0f);  // open: pin count reads 0
    ModuleEvent status{0, event_kind::pinStatus, 2, 0, Mode};
    record->eventEntry(record->instance, &status);  // no pins: ignored
    PinInfo info{};
    EXPECT_EQ(record->dispatcherEntry(record, 6, Out, 0, &info, 0.0f), 1);
    EXPECT_STREQ(info.name, "Out");
    EXPECT_EQ(record->dispatcherEntry(record, 1, 0, 0, nullptr, 0.0f), 1);
}

// Each case loads a fresh instance, so the unset values show the defaults of 44100 and 1024.
// setSampleRate carries the rate in opt and ignores the 99 in value. setBlockSize carries the size
// in value and ignores the 5.0 in opt. The fixture's opened report shows both values.
TEST(Dispatcher, SampleRateTravelsInOptAndBlockSizeInValue) {
    struct Case { bool setRate; bool setBlock; float rate; int32_t block; };
    for (const Case c : {Case{false, false, 44100.0f, 1024}, Case{true, false, 48000.5f, 1024},
                         Case{false, true, 44100.0f, 256}, Case{true, true, 96000.0f, 64}}) {
        auto library = loadFixture();
        auto instance = library->createInstance();
        if (c.setRate) {
            EXPECT_EQ(instance->dispatch(Opcode::setSampleRate, 0, 99, nullptr, c.rate), 0);
        }
        if (c.setBlock) {
            EXPECT_EQ(instance->dispatch(Opcode::setBlockSize, 0, c.block, nullptr, 5.0f), 0);
        }
        instance->open();
        auto opened = requestsWithOpcode(*instance, observed::opened);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].index, c.block);
        EXPECT_EQ(opened[0].opt, c.rate);
    }
}

TEST_F(OpenFixture, OtherOpcodesAnswerZeroAndChangeNothing) {
    for (int32_t opcode : {4, 5, 7, 9, 10, 11, 13, 14, 22, -1, 1000})
        EXPECT_EQ(instance->dispatch(opcode, 1, 2, nullptr, 3.0f), 0) << opcode;
    // No host request at all means none of these opcodes made the module call back.
    EXPECT_TRUE(instance->requests().empty());
    in[3] = 0.25f;
    instance->process(0, 8);
    // Out still copies In after the unknown opcodes, so none of them replaced the process function
    // or unbound a pin.
    EXPECT_EQ(out[3], 0.25f);
}

TEST_F(OpenFixture, PinInfoAnswersDeclaredPinsOnly) {
    PinInfo info;
    for (int32_t index : {0, 4, 8}) EXPECT_TRUE(instance->pinInfo(index, info)) << index;
    // Indexes 0 to 8 are the nine declared pins; 9 (PinCount) and the negative indexes are
    // refused.
    expectNoPinsAt(*instance, {9, 100, -1, -100});
}

// pins() triggers getPinInfo queries of its own, which the clear drops, and open's pinInfoAsked
// reports are filtered out. What remains is 14 once, then 7 for HostIn and then Extra (the two
// audio pins whose variable slot is null in getPinInfo), then 22, then the fixture's opened
// report.
TEST(Open, RequestsPinCountThenBuffersThenAnnouncesTheProcessFunction) {
    auto library = loadFixture();
    auto instance = library->createInstance();
    instance->pins();  // learned before open, as a host does
    instance->clearRequests();
    instance->open();
    EXPECT_THAT(opcodesWithoutPinInfo(*instance),
                ElementsAre(14, 7, 7, 22, observed::opened));
    auto buffers = requestsWithOpcode(*instance, 7);
    EXPECT_THAT(indexesOf(buffers), ElementsAre(HostIn, Extra));
    for (const HostRequest& r : buffers) {
        EXPECT_EQ(r.value, 0);
        if (sizeof(void*) == 4) {
            EXPECT_EQ(r.ptr, 0) << "the 32-bit host answers the address";
        }
    }
}

// In every row, asked walks indexes from 0 up to the smaller of the two counts (at least 0),
// stopping early at 9 where the module refuses. It then asks the last shared index again, or -1
// when there is none. With a host count of 3 this gives 0, 1, 2, 3 and then 2.
struct PinCountCase {
    const char* name;
    const char* library;
    int32_t hostCount;
    std::vector<int32_t> asked;           // getPinInfo indexes during open, in order
    std::vector<int32_t> bufferRequests;  // pins that asked the host for a buffer
    std::vector<int32_t> boundProbe;      // pins whose events reach the module
    std::vector<int32_t> ignoredProbe;    // pins whose events are ignored
};

class PinCounts : public ::testing::TestWithParam<PinCountCase> {};

TEST_P(PinCounts, BindOnlyWhatBothSidesHave) {
    const PinCountCase& c = GetParam();
    auto library = loadFixture(c.library);
    auto instance = library->createInstance();
    // Pins are learned first and the host count is overridden afterwards, so the record holds only
    // open's own walk under the chosen count.
    instance->pins();
    instance->setHostPinCount(c.hostCount);
    instance->clearRequests();
    instance->open();
    EXPECT_THAT(indexesOf(requestsWithOpcode(*instance, observed::pinInfoAsked)), ElementsAreArray(c.asked));
    EXPECT_THAT(indexesOf(requestsWithOpcode(*instance, 7)), ElementsAreArray(c.bufferRequests));

    for (int32_t pin : c.boundProbe) {
        instance->clearRequests();
        // A bound pin's status event reaches pinStatusChanged, which reports exactly that pin
        // once. An unbound pin gives no request at all, not even from the fixture.
        instance->sendStatus(pin, PinStatus::streaming);
        EXPECT_THAT(indexesOf(requestsWithOpcode(*instance, observed::statusSeen)), ElementsAre(pin)) << pin;
    }
    for (int32_t pin : c.ignoredProbe) {
        instance->clearRequests();
        instance->sendStatus(pin, PinStatus::streaming);
        EXPECT_TRUE(instance->requests().empty()) << pin;
    }
}

// In MoreRepeatingLast the host offers 12 pins and Extra carries the repeat flag. Host pins 9 to
// 11 are therefore bound as copies of Extra: each asks for its own buffer and receives status
// events, while 12 lies past the host's count. The plain build lacks the flag, so the same 12 host
// pins stop at pin 8.
INSTANTIATE_TEST_SUITE_P(
    Framework, PinCounts,
    ::testing::Values(
        PinCountCase{"Equal", TEST_MODULE_PATH, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}, {1, 8}, {0, 8}, {9, -1}},
        PinCountCase{"Fewer", TEST_MODULE_PATH, 3, {0, 1, 2, 3, 2}, {1}, {0, 2}, {3, 8}},
        PinCountCase{"MoreRepeatingLast", TEST_MODULE_PATH, 12,
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}, {1, 8, 9, 10, 11}, {9, 11}, {12}},
        PinCountCase{"MoreWithoutRepeat", TEST_MODULE_PLAIN_PATH, 12,
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}, {1, 8}, {8}, {9, 11}},
        PinCountCase{"Zero", TEST_MODULE_PATH, 0, {0, -1}, {}, {}, {0, 1}},
        PinCountCase{"Negative", TEST_MODULE_PATH, -4, {0, -1}, {}, {}, {0}}),
    [](const auto& param) { return std::string(param.param.name); });

// Status 1 is seen as 1 inside pinStatusChanged, yet the stored status then reads 0, while 2 and 0
// persist. The data event that follows probes Mode to read back that stored status.
TEST_F(OpenFixture, StatusEventsReachTheModuleAndChangedOnceFallsBack) {
    struct Case { int32_t status; int32_t afterwards; };
    for (const Case c : {Case{1, 0}, Case{2, 2}, Case{0, 0}}) {
        instance->clearRequests();
        instance->sendStatus(Mode, PinStatus(c.status));
        instance->sendEvent(ModuleEvent{0, event_kind::data, Mode, 0, 0});  // probe pin 2
        auto seen = requestsWithOpcode(*instance, observed::statusSeen);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].index, Mode);
        EXPECT_EQ(seen[0].value, c.status) << "pinStatusChanged sees the new status";
        auto probe = requestsWithOpcode(*instance, observed::pinProbe);
        ASSERT_EQ(probe.size(), 1u);
        EXPECT_EQ(probe[0].value, c.afterwards) << "status " << c.status;
    }
}

TEST_F(OpenFixture, PinsWithoutVariablesUseTheirOwnStorage) {
    // These pins have null slots in the fixture's variable table. probePin still finds a variable
    // reading 0, so the framework gave them storage of their own.
    for (int32_t pin : {OwnEnum, OwnBool, OwnFloat}) {
        instance->clearRequests();
        instance->sendEvent(ModuleEvent{0, event_kind::data, pin, 0, 0});
        auto probe = requestsWithOpcode(*instance, observed::pinProbe);
        ASSERT_EQ(probe.size(), 1u);
        EXPECT_EQ(probe[0].opt, 0.0f) << "pin " << pin << " reads zero through its storage";
    }
    // The audio pin without a variable reads the buffer the host handed out.
    float* hostIn = instance->hostBuffer(HostIn);
    ASSERT_NE(hostIn, nullptr);
    hostIn[0] = 0.5f;
    hostIn[5] = -0.25f;
    in[5] = 1.0f;
    instance->clearRequests();
    instance->sendEvent(ModuleEvent{0, event_kind::data, HostIn, 0, 0});
    EXPECT_EQ(requestsWithOpcode(*instance, observed::pinProbe).at(0).opt, 0.5f);
    // processCopy adds In and HostIn's buffer sample by sample: out[5] = in[5] + hostIn[5] = 1.0 +
    // -0.25 = 0.75.
    instance->process(0, 8);
    EXPECT_EQ(out[5], 0.75f);
}

TEST_F(OpenFixture, DataEventsPassTheLowSixteenBitsSigned) {
    struct Case { int32_t value2; int32_t passed; };
    // Only the low sixteen bits count, read as signed. 0x0001FFFF keeps 0xFFFF, which is -1;
    // 0x7FFF8000 keeps 0x8000, which is -32768; 0x00010005 keeps 5.
    for (const Case c : {Case{5, 5}, Case{0x0001FFFF, -1}, Case{0x7FFF8000, -32768}, Case{0x00010005, 5}}) {
        instance->clearRequests();
        // The value 42 names no pin; the data event is passed on regardless, and the time stamp 77
        // comes back in ptr.
        instance->sendEvent(ModuleEvent{77, event_kind::data, 42, c.value2, 0});
        auto seen = requestsWithOpcode(*instance, observed::dataEvent);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].index, 42);
        EXPECT_EQ(seen[0].value, c.passed);
        EXPECT_EQ(seen[0].ptr, 77);
    }
}

TEST_F(OpenFixture, CallEventsRunTheNamedOperation) {
    intptr_t operation = 0;
    // onOpcode12 writes the address of the fixture's countCall into operation.
    instance->dispatch(Opcode::onOpcode12, 0, 0, &operation);
    ASSERT_NE(operation, 0);
    instance->clearRequests();
    instance->sendEvent(ModuleEvent{0, event_kind::call, 0, 0, operation});
    instance->sendEvent(ModuleEvent{0, event_kind::call, 0, 0, 0});  // no operation: nothing
    // Only the event that names an operation runs one, so exactly one called report is recorded.
    EXPECT_EQ(requestsWithOpcode(*instance, observed::called).size(), 1u);
}

TEST_F(OpenFixture, OtherKindsAndUnboundPinsAreIgnored) {
    // Kinds 5 and 1 are not among the kinds handled here. The three status events name PinCount,
    // -1 and 1 << 20, none of which is a bound pin.
    for (const ModuleEvent event : {ModuleEvent{0, 5, 1, 1, 1}, ModuleEvent{0, 1, 1, 1, 1},
                                    ModuleEvent{0, event_kind::pinStatus, 2, 0, PinCount},
                                    ModuleEvent{0, event_kind::pinStatus, 2, 0, -1},
                                    ModuleEvent{0, event_kind::pinStatus, 2, 0, 1 << 20}})
        instance->sendEvent(event);
    EXPECT_TRUE(instance->requests().empty());
}

TEST(Events, BeforeOpenAreIgnored) {
    auto library = loadFixture();
    auto instance = library->createInstance();
    instance->pins();
    instance->clearRequests();
    intptr_t operation = 0;
    instance->dispatch(Opcode::onOpcode12, 0, 0, &operation);
    // Before open all three kinds are dropped, including a call event naming the operation just
    // handed out, which runs once the module is open.
    for (const ModuleEvent event : {ModuleEvent{0, event_kind::pinStatus, 2, 0, Mode},
                                    ModuleEvent{0, event_kind::data, 1, 1, 0},
                                    ModuleEvent{0, event_kind::call, 0, 0, operation}})
        instance->sendEvent(event);
    EXPECT_TRUE(instance->requests().empty());
}

TEST_F(OpenFixture, TransmitStatusReportsWithoutChangingThePin) {
    // Sending streaming to OwnBool makes the fixture call Out's transmitStatus with the host clock
    // and that status. The host sees request 0 with index Out, value 2 and ptr 4321.
    instance->setSampleClock(4321);
    instance->sendStatus(OwnBool, PinStatus::streaming);
    auto reports = requestsWithOpcode(*instance, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (HostRequest{0, Out, 2, 4321, 0.0f}));
    instance->clearRequests();
    instance->sendEvent(ModuleEvent{0, event_kind::data, Out, 0, 0});
    EXPECT_EQ(requestsWithOpcode(*instance, observed::pinProbe).at(0).value, 0) << "Out's own status stays stopped";
}

TEST_F(OpenFixture, GetCurrentValueReadsTheSampleAtTheHostClock) {
    in[10] = 0.75f;
    struct Case { int32_t clock; int32_t blockStart; float value; };
    // The read index is clock minus block start. 1010 - 1000 = 10 reads in[10] = 0.75, 1000 reads
    // in[0] = 0, and 990 lies before the block, which reads as silence.
    for (const Case c : {Case{1010, 1000, 0.75f}, Case{1000, 1000, 0.0f}, Case{990, 1000, 0.0f}}) {
        auto value = readInAt(c.clock, c.blockStart);
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(value[0].opt, c.value) << c.clock;
        // The block start is asked for the pin read, with the pin's index.
        auto asked = requestsWithOpcode(*instance, 8);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].index, In);
    }
}

// Whatever the host answers for where the buffer starts, a clock outside one
// block of it reads as silence, past the block's end as well as before it.
TEST_F(OpenFixture, GetCurrentValueStaysInsideOneBlock) {
    // With 64-sample blocks starting at 1000, clock 1063 reads offset 63 (0.25). Clock 1064 and
    // clock 1127 fall past the block, and 999 falls before it, so all three read 0 rather than the
    // 0.5 beyond. The max and min clocks give a difference that does not fit in int32_t and still
    // read silence.
    instance->setBlockSize(64);
    std::vector<float> wide(128, 0.5f);  // readable past the block, so that a read there would show
    std::fill(wide.begin(), wide.begin() + 64, 0.25f);
    instance->bindAudio(In, wide.data());
    struct Case { int32_t clock; int32_t blockStart; float value; };
    for (const Case c : {Case{1063, 1000, 0.25f}, Case{1064, 1000, 0.0f}, Case{1127, 1000, 0.0f},
                         Case{999, 1000, 0.0f}, Case{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0.0f}}) {
        auto value = readInAt(c.clock, c.blockStart);
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(value[0].opt, c.value) << c.clock << " from " << c.blockStart;
    }
}

TEST_F(OpenFixture, ProcessFunctionChangesAreAnnouncedOnlyWhenReal) {
    auto* record = static_cast<ModuleRecord*>(instance->record());
    const ProcessEntry copyEntry = record->processEntry;
    ProcessEntry seenAtAnnouncement = nullptr;
    // The handler only observes: it records processEntry as it stands when request 22 arrives and
    // gives no answer of its own.
    instance->setRequestHandler([&](const HostRequest& r) -> std::optional<int32_t> {
        if (r.opcode == 22) seenAtAnnouncement = record->processEntry;
        return std::nullopt;
    });
    in.assign(in.size(), 0.5f);

    // Mode 1 makes pinStatusChanged choose processSilence, so the entry must change and be
    // announced once.
    instance->setEnum(Mode, 1);
    instance->sendStatus(Mode, PinStatus::changedOnce);
    EXPECT_EQ(requestsWithOpcode(*instance, 22).size(), 1u);
    EXPECT_NE(seenAtAnnouncement, nullptr);
    EXPECT_NE(seenAtAnnouncement, copyEntry) << "processEntry is in place before the host is told";
    EXPECT_EQ(seenAtAnnouncement, record->processEntry);
    instance->process(0, 16);
    // processSilence wrote zero where processCopy would have written 0.5.
    EXPECT_EQ(out[4], 0.0f);

    instance->sendStatus(Mode, PinStatus::changedOnce);  // same choice again: no announcement
    EXPECT_EQ(requestsWithOpcode(*instance, 22).size(), 1u);

    instance->setEnum(Mode, 0);
    instance->sendStatus(Mode, PinStatus::changedOnce);
    EXPECT_EQ(requestsWithOpcode(*instance, 22).size(), 2u);
    EXPECT_EQ(record->processEntry, copyEntry) << "one entry per operation, so equal means the same";
    instance->process(0, 16);
    // Back on processCopy: 0.5 from In plus 0 from HostIn's buffer.
    EXPECT_EQ(out[4], 0.5f);
}

TEST_F(OpenFixture, ProcessTouchesOnlyItsRange) {
    in.assign(in.size(), 0.25f);
    // Offset 8 and 4 frames write indexes 8 to 11 only; every other sample keeps its -9.
    instance->process(8, 4);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], (i >= 8 && i < 12) ? 0.25f : -9.0f) << i;
}

TEST_F(OpenFixture, CloseDestroysAfterTheModuleHasHadItsPins) {
    // Destroy answers 1 the first time. The fixture's destructor then reports pinCount(), which
    // still equals PinCount.
    EXPECT_EQ(instance->destroy(), 1);
    auto destroyed = requestsWithOpcode(*instance, observed::destroyed);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].index, PinCount) << "the derived destructor still sees every pin";
    EXPECT_FALSE(instance->alive());
}

// After destroy the record is gone with the instance: blocks, events and
// opcodes sent later reach nothing and change nothing.
TEST_F(OpenFixture, CallsAfterDestroyDoNothing) {
    in.assign(in.size(), 0.25f);
    ASSERT_EQ(instance->destroy(), 1);
    instance->clearRequests();
    instance->process(0, 16);
    instance->sendEvent(ModuleEvent{0, event_kind::data, Out, 0, 0});
    instance->sendStatus(HostIn, PinStatus::streaming);
    // Every call after destroy answers 0 or nothing, and the untouched -9 samples show that no
    // process function ran.
    EXPECT_EQ(instance->dispatch(0), 0);
    EXPECT_EQ(instance->destroy(), 0);
    EXPECT_TRUE(instance->requests().empty());
    for (float v : out) EXPECT_EQ(v, -9.0f);
}

TEST(Open, SecondOpenKeepsThePins) {
    auto library = loadFixture();
    auto instance = library->createInstance();
    instance->open();
    instance->open();
    // Request 14 appears once across two opens, so the second open does not walk the pins again.
    EXPECT_EQ(requestsWithOpcode(*instance, 14).size(), 1u);
}

TEST(Instances, AreIndependent) {
    auto library = loadFixture();
    auto first = library->createInstance();
    auto second = library->createInstance();
    std::vector<float> in1(8, 0.125f), in2(8, 0.5f), out1(8), out2(8);
    first->bindAudio(In, in1.data());
    first->bindAudio(Out, out1.data());
    second->bindAudio(In, in2.data());
    second->bindAudio(Out, out2.data());
    first->open();
    second->open();
    // Only the second instance switches to silence, so the first still copies 0.125, and the
    // status report goes only to the second instance's host.
    second->setEnum(Mode, 1);
    second->sendStatus(Mode, PinStatus::changedOnce);
    first->process(0, 8);
    second->process(0, 8);
    EXPECT_EQ(out1[3], 0.125f);
    EXPECT_EQ(out2[3], 0.0f);
    EXPECT_TRUE(requestsWithOpcode(*first, observed::statusSeen).empty()) << "each instance answers its own host";
}

}  // namespace
