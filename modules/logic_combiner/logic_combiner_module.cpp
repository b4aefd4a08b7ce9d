#include "logic_combiner_module.h"

#include "combine_spans.h"

namespace logic_combiner {

namespace {

constexpr const char* kName = "Kestrin";
constexpr const char* kIdentifier = "Lumivex";
constexpr const char* kAbout = "Orlo Audio Team 2026";

constexpr const char* kModeList =
    "Mode A=0,Mode B=1,Mode C=2,Mode D=3,Mode E=4,Mode F=5,Mode G=6,Mode H=7,Mode I=8,Mode J=9,"
    "Mode K=10,Mode L=11,Mode M=12,Mode N=13,Mode O=14,Mode P=15,Mode Q=16,Zentor 1=17,"
    "Zentor 2=18,Zentor 3=19,Zentor 4=20,Zentor 5=21,Zentor 6=22,Zentor 7=23,Zentor 8=24,"
    "Zentor 9=25,Zentor 10=26,Zentor 11=27,Zentor 12=28,Zentor 13=29,Zentor 14=30,"
    "Zentor 15=31,Zentor 16=32,Zentor 17=33";

struct PinEntry {
    const char* name;
    PinDirection direction;
    PinDataType dataType;
    const char* defaultText;  // null: not written
    const char* enumList;     // null: not written
};

constexpr PinEntry kPins[PinCount] = {
    {"Input", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Input", PinDirection::input, PinDataType::audio, "5", nullptr},
    {"Output", PinDirection::output, PinDataType::audio, nullptr, nullptr},
    {"Mode", PinDirection::input, PinDataType::enumValue, "0", kModeList},
    {"Gate", PinDirection::input, PinDataType::audio, "0", nullptr},
};

}  // namespace

Module::Module(HostCallback callback) : SEModule_base(callback) { setProcessFunction<&Module::process>(); }

Module::~Module() = default;

// Texts only; the framework version word is the host's in this generation.
bool Module::getModuleInfo(ModuleInfo* info) {
    info->name = kName;
    info->identifier = kIdentifier;
    info->aboutText = kAbout;
    return true;
}

bool Module::getPinInfo(int32_t index, PinInfo* info) {
    if (static_cast<uint32_t>(index) >= uint32_t(PinCount)) return false;
    void* const variables[PinCount] = {&inputA, &inputB, &audioOut, &mode, &gateIn};
    const PinEntry& pin = kPins[index];
    info->variable = variables[index];
    info->direction = int32_t(pin.direction);
    info->dataType = int32_t(pin.dataType);
    info->name = pin.name;
    if (pin.defaultText != nullptr) info->defaultText = pin.defaultText;
    if (pin.enumList != nullptr) info->enumList = pin.enumList;
    return true;
}

// Mode cannot change within a call (updates land between stretches), so the
// rule's kernel is chosen once here. Until the host has bound all four buffers
// there is nothing to read or write.
void Module::process(int32_t bufferOffset, int32_t count) {
    if (inputA == nullptr || inputB == nullptr || gateIn == nullptr || audioOut == nullptr) return;
    if (mode != rendererMode) {
        rendererMode = mode;
        renderer = combine::spanRenderer(*spans.run, mode);
    }
    renderer(inputA + bufferOffset, inputB + bufferOffset, gateIn + bufferOffset, audioOut + bufferOffset, count);
}

// After every pin update: the Output follows input A's status, except that a
// Gate which is not streaming and reads 0 now holds the Output at a constant.
void Module::pinStatusChanged(older::SEPin*) {
    older::SEPin* a = getPin(InputA);
    older::SEPin* gate = getPin(Gate);
    older::SEPin* out = getPin(Output);
    if (a == nullptr || gate == nullptr || out == nullptr) return;
    int32_t status = a->status;
    if (gate->status <= int32_t(PinStatus::changedOnce) && gate->getCurrentValue() == 0.0f)
        status = int32_t(PinStatus::changedOnce);
    out->transmitStatus(SampleClock(), status);
}

}  // namespace logic_combiner
