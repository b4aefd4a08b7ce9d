// No deliverable calls the allocator on the audio path: every process call and
// every event hand-over of a host session, for all four deliverables and both
// framework generations, counts zero allocations. The session switches every
// choice through its whole list (wave tables, band counts, modes, rules) and
// beyond it, cuts blocks at odd offsets, sends status changes that put
// modules to sleep and wake them, and feeds the inputs every class of float.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "module_library.h"

namespace {

struct Deliverable {
    const char* name;
    const char* path;
};

const Deliverable kDeliverables[] = {
#if defined(HAVE_OSCILLATOR_PATH)
    {"oscillator", OSCILLATOR_PATH},
#endif
#if defined(HAVE_REVERB_PATH)
    {"reverb", REVERB_PATH},
#endif
#if defined(HAVE_VOCODER_PATH)
    {"vocoder", VOCODER_PATH},
#endif
#if defined(HAVE_LOGIC_PATH)
    {"logic", LOGIC_PATH},
#endif
};

std::vector<int16_t> choiceValues(const std::string& list) {
    std::vector<int16_t> values;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const size_t equals = list.find('=', start);
        if (equals < end) values.push_back(int16_t(std::atoi(list.substr(equals + 1, end - equals - 1).c_str())));
        start = end + 1;
    }
    return values;
}

class ProcessAllocation : public ::testing::TestWithParam<Deliverable> {
protected:
    static constexpr int32_t kBlock = 256;

    void SetUp() override {
        std::string error;
        library = host::ModuleLibrary::load(GetParam().path, error);
        ASSERT_TRUE(library) << error;
        instance = library->createInstance();
        ASSERT_TRUE(instance);
        // The host's own bookkeeping stays out of the count.
        instance->setRecording(false);
        instance->setRequestHandler([](const host::HostRequest& r) -> std::optional<int32_t> {
            if (r.opcode == host_opcode::transmitStatus) return 0;
            return std::nullopt;
        });
        instance->setSampleRate(48000.0f);
        instance->setBlockSize(kBlock);
        for (const host::PinDescription& pin : instance->pins()) {
            if (pin.dataType == PinDataType::audio) {
                buffers.emplace_back(size_t(kBlock), 0.5f);
                instance->bindAudio(pin.index, buffers.back().data());
                (pin.direction == PinDirection::input ? inputs : outputs).push_back(&buffers.back());
            } else if (pin.dataType == PinDataType::enumValue) {
                choices.push_back({pin.index, choiceValues(pin.enumList.value_or(""))});
            }
        }
        instance->open();
    }

    void process(int32_t offset, int32_t frames) {
        allocation_counter::Count count;
        instance->process(offset, frames);
        EXPECT_EQ(count.value(), 0) << "process(" << offset << ", " << frames << ")";
        if (frames > 0) clock += frames;
        instance->setSampleClock(clock);
    }

    void send(int32_t pin, PinStatus status, std::optional<int16_t> value = std::nullopt) {
        if (value && library->generation() == host::Generation::newer) instance->setEnum(pin, *value);
        allocation_counter::Count count;
        instance->sendStatus(pin, status, value.value_or(0), clock);
        EXPECT_EQ(count.value(), 0) << "event for pin " << pin;
    }

    // One block cut at odd places, with empty and negative lengths between.
    void cutBlock() {
        instance->setBlockStart(clock);
        process(0, 1);
        process(1, 0);
        process(1, 126);
        process(127, -1);
        process(127, kBlock - 127);
    }

    void fillInputs(float value) {
        for (std::vector<float>* input : inputs) input->assign(size_t(kBlock), value);
    }

    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<std::vector<float>> buffers;  // reserved below, so addresses hold
    std::vector<std::vector<float>*> inputs, outputs;
    struct Choice { int32_t pin; std::vector<int16_t> values; };
    std::vector<Choice> choices;
    int32_t clock = 0;

public:
    ProcessAllocation() { buffers.reserve(32); }
};

TEST_P(ProcessAllocation, NoProcessCallOrEventHandOverAllocates) {
    const float classes[] = {0.5f, 0.0f, -0.0f, 1e-39f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 5.0f};
    for (int32_t pin = 0; pin < int32_t(instance->pins().size()); ++pin) send(pin, PinStatus::streaming);
    for (const Choice& choice : choices) {
        std::vector<int16_t> values = choice.values;
        values.push_back(-1);  // outside every list
        values.push_back(std::numeric_limits<int16_t>::max());
        for (int16_t value : values) {
            send(choice.pin, PinStatus::changedOnce, value);
            cutBlock();
        }
        send(choice.pin, PinStatus::changedOnce, values.front());
    }
    for (float value : classes) {
        fillInputs(value);
        cutBlock();
    }
    // Silence with every input stopped lets a module ask to sleep; a status change wakes it.
    fillInputs(0.0f);
    for (int32_t pin = 0; pin < int32_t(instance->pins().size()); ++pin) send(pin, PinStatus::stopped);
    for (int i = 0; i < 8; ++i) cutBlock();
    send(0, PinStatus::streaming);
    cutBlock();
    // Events stamped ahead of the clock wait in the older generation's queue.
    for (int32_t i = 0; i < 64; ++i) {
        allocation_counter::Count count;
        instance->sendStatus(0, PinStatus::streaming, 0, clock + i * 3);
        EXPECT_EQ(count.value(), 0) << "queued event " << i;
    }
    cutBlock();
}

INSTANTIATE_TEST_SUITE_P(EveryDeliverable, ProcessAllocation, ::testing::ValuesIn(kDeliverables),
                         [](const auto& test) { return std::string(test.param.name); });

// The count itself works: an allocation between open and close is seen.
TEST(AllocationCounter, SeesAnAllocation) {
    void* (*volatile allocate)(size_t) = &std::malloc;  // a call the compiler cannot leave out
    allocation_counter::Count count;
    void* block = allocate(64);
    EXPECT_EQ(count.value(), 1);
    std::free(block);
}

}  // namespace
