// A module for the framework's own tests. It has a pin of each kind, with and
// without a module variable, and tells the host what it observes through
// private request opcodes (the host records every request), so a test sees the
// framework's behaviour through the real exports.
#include "module_base.h"
#include "module_exports.h"
#include "pin_table.h"
#include "test_module_protocol.h"


namespace {

using namespace test_module;

#if defined(TEST_MODULE_NO_REPEAT)
// Without the repeat flag, Extra is not bound again for host pins beyond the module's nine; the
// tests load both builds.
constexpr int32_t kExtraFlags = 0;
constexpr const char* kName = "Framework Test Plain";
#else
constexpr int32_t kExtraFlags = kRepeatLastFlag;
constexpr const char* kName = "Framework Test";
#endif
constexpr const char* kAbout = "Exercises the framework\nthrough its exports";

// The entries follow the Pin enum, because getPinInfo indexes this table and its variable table by
// the same pin number.
constexpr PinDescriptor kPins[PinCount] = {
    {"In", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Host In", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Mode", PinDirection::input, PinDataType::enumValue, "0", "Copy=0,Silence=1"},
    {"Own Enum", PinDirection::input, PinDataType::enumValue, "0", "A=0,B=1"},
    {"Own Bool", PinDirection::input, PinDataType::boolValue, "0", nullptr},
    {"Own Float", PinDirection::input, PinDataType::floatValue, "0", nullptr},
    {"Out", PinDirection::output, PinDataType::audio, nullptr, nullptr},
    {"Host Type", PinDirection::input, PinDataType(2), nullptr, nullptr},
    {"Extra", PinDirection::input, PinDataType::audio, "0", nullptr, kExtraFlags},
};

class FrameworkTestModule : public SEModule_base {
public:
    FrameworkTestModule(HostCallback callback, void* hostReserved) : SEModule_base(callback, hostReserved) {}
    // Runs while the base part still holds the pins, so the count reported here is the number of
    // pins still bound.
    ~FrameworkTestModule() override { callHost(observed::destroyed, pinCount()); }

    void open() override {
        SEModule_base::open();
        // After the base open binds the pins, the copy function is chosen, and then block size and
        // sample rate are reported for the Dispatcher test.
        setProcessFunction<&FrameworkTestModule::processCopy>();
        callHost(observed::opened, getBlockSize(), 0, nullptr, getSampleRate());
    }

    bool getPinInfo(int32_t index, PinInfo* info) override {
        // Every query is reported before it is answered, so the tests can trace the order of
        // open's pin walk.
        callHost(observed::pinInfoAsked, index);
        // Only In, Mode and Out are tied to members; a null slot leaves the pin's storage to the
        // framework or the host.
        void* const variables[PinCount] = {&in, nullptr, &mode, nullptr, nullptr, nullptr, &out, nullptr, nullptr};
        return describePin(index, info, kPins, variables);
    }

    void pinStatusChanged(SEPin* pin) override {
        callHost(observed::statusSeen, pin->index, pin->status);
        if (pin->index == HostIn) callHost(observed::currentValue, 0, 0, nullptr, getPin(In)->getCurrentValue());
        if (pin->index == OwnBool) getPin(Out)->transmitStatus(getSampleClock(), pin->status);
        // Every status event re-selects the process function from mode, and the ProcessFunction
        // test shows that choosing the current one again is not announced.
        if (mode == 0) setProcessFunction<&FrameworkTestModule::processCopy>();
        else setProcessFunction<&FrameworkTestModule::processSilence>();
    }

    void onEventKind2(int32_t timeStamp, int32_t value, int16_t value2) override {
        // The time stamp travels back in the pointer argument, as an integer widened to pointer
        // size.
        callHost(observed::dataEvent, value, value2, reinterpret_cast<void*>(static_cast<intptr_t>(timeStamp)));
        probePin(value);
    }

    // Hands the host the address of an operation it may name in a kind 21 event.
    void onOpcode12(int32_t, int32_t, void* ptr) override {
        if (ptr == nullptr) return;
        ModuleOperation operation = &FrameworkTestModule::countCall;
        *static_cast<intptr_t*>(ptr) = reinterpret_cast<intptr_t>(operation);
    }

    // Output = In + the host-provided buffer of pin 1.
    void processCopy(int32_t bufferOffset, int32_t sampleFrames) {
        // The pin's variable holds a pointer to the buffer pointer, which the framework fills with
        // the host's buffer.
        const float* hostIn = *static_cast<float* const*>(getPin(HostIn)->variable);
        for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i) out[i] = in[i] + hostIn[i];
    }

    void processSilence(int32_t bufferOffset, int32_t sampleFrames) {
        for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i) out[i] = 0.0f;
    }

private:
    // Tells the host a pin's status and the value its variable holds, read by data type.
    void probePin(int32_t index) {
        SEPin* pin = getPin(index);
        if (pin == nullptr) {
            callHost(observed::pinProbe, index, -1);
            return;
        }
        float value = -1.0f;
        if (pin->variable != nullptr) {
            switch (PinDataType(pin->dataType)) {
            case PinDataType::enumValue: value = *static_cast<int16_t*>(pin->variable); break;
            case PinDataType::boolValue: value = *static_cast<uint8_t*>(pin->variable); break;
            case PinDataType::floatValue: value = *static_cast<float*>(pin->variable); break;
            case PinDataType::audio: {
                const float* buffer = *static_cast<float**>(pin->variable);
                value = buffer != nullptr ? buffer[0] : -2.0f;
                break;
            }
            default: break;
            }
        }
        callHost(observed::pinProbe, index, pin->status, nullptr, value);
    }

    // A static member matching ModuleOperation; it reports through the module passed in, not
    // through any captured state.
    static void countCall(SEModule_base* module) { module->callHost(observed::called); }

    float* in = nullptr;
    float* out = nullptr;
    // Held as int16_t, the same width probePin reads for an enum pin.
    int16_t mode = 0;
};

}  // namespace

NEWER_MODULE_EXPORTS(FrameworkTestModule, kName, kAbout)
