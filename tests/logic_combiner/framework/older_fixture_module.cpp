// A module for the older framework generation's own tests. It has a pin of every
// data type and tells the host what it observes through private request
// opcodes (the host records every request), so the tests see the framework's
// queue, clock and pins through the real export.
#include "older_exports.h"
#include "older_fixture_protocol.h"
#include "semodule_base.h"

namespace {

using namespace older_fixture;

class FixtureModule final : public older::SEModule_base {
public:
    explicit FixtureModule(HostCallback callback) : SEModule_base(callback) {
        setProcessFunction<&FixtureModule::process>();
    }

    bool getModuleInfo(ModuleInfo* info) override {
        info->name = "Queue Fixture";
        info->identifier = "Queue Fixture Id";
        info->aboutText = "Exercises the event queue";
        return true;
    }

    bool getPinInfo(int32_t index, PinInfo* info) override {
        struct Entry { const char* name; PinDirection direction; PinDataType type; void* variable; };
        const Entry pins[PinCount] = {
            {"In", PinDirection::input, PinDataType::audio, &in},
            {"Out", PinDirection::output, PinDataType::audio, &out},
            {"Host", PinDirection::input, PinDataType::hostHandled, &hostSlot},
            {"Flag", PinDirection::input, PinDataType::boolValue, &flag},
            {"Level", PinDirection::input, PinDataType::floatValue, &level},
            {"Custom", PinDirection::input, PinDataType(2), &custom},
            {"Choice", PinDirection::input, PinDataType::enumValue, &choice},
        };
        if (index < 0 || index >= PinCount) return false;
        info->variable = pins[index].variable;
        info->direction = int32_t(pins[index].direction);
        info->dataType = int32_t(pins[index].type);
        info->name = pins[index].name;
        return true;
    }

    void pinStatusChanged(older::SEPin* pin) override {
        if (lastUpdated != nullptr) callHost(observed::previousStatus, lastUpdated->index, lastUpdated->status);
        lastUpdated = pin;
        callHost(observed::statusSeen, pin->index, pin->status, clockAsPointer());
    }

    void onEventKind2(uint32_t time_stamp, int32_t value, int16_t value2) override {
        callHost(observed::dataEvent, value, value2, reinterpret_cast<void*>(uintptr_t(time_stamp)));
        if (value == kScheduleRequest) scheduleCall<&FixtureModule::tick>(time_stamp + uint16_t(value2));
    }

    // Each output sample holds the clock it was rendered at.
    void process(int32_t bufferOffset, int32_t count) override {
        callHost(observed::processed, bufferOffset, count, clockAsPointer());
        if (out == nullptr) return;
        for (int32_t i = 0; i < count; ++i) out[bufferOffset + i] = float(SampleClock() + uint32_t(i));
    }

private:
    void tick() { callHost(observed::called, 0, 0, clockAsPointer()); }
    void* clockAsPointer() const { return reinterpret_cast<void*>(uintptr_t(SampleClock())); }

    older::SEPin* lastUpdated = nullptr;
    float* in = nullptr;
    float* out = nullptr;
    int32_t hostSlot = 0;
    uint8_t flag = 0;
    float level = 0.0f;
    int32_t custom = 0;
    int16_t choice = 0;
};

}  // namespace

OLDER_MODULE_MAIN(FixtureModule)
