#include "reverb_module.h"

#include "pin_table.h"

namespace {

constexpr PinDescriptor kPins[ReverbModule::PinCount] = {
    {"Input", PinDirection::input, PinDataType::audio, "1", nullptr},
    {"Size", PinDirection::input, PinDataType::audio, "5", nullptr},
    {"Damp", PinDirection::input, PinDataType::audio, "5", nullptr},
    {"Mode", PinDirection::input, PinDataType::enumValue, "1", "A=1,B=2"},
    {"Output", PinDirection::output, PinDataType::audio, nullptr, nullptr},
};

}  // namespace

bool ReverbModule::getPinInfo(int32_t index, PinInfo* info) {
    void* const variables[PinCount] = {&audioIn, &sizeIn, &dampIn, &mode, &audioOut};
    return describePin(index, info, kPins, variables);
}

// The host sees 22 (processReverb selected), 14 (pin count), then 3 and 0 (the
// Output reported streaming at the current sample clock), in that order.
void ReverbModule::open() {
    network.reset(getSampleRate());
    setProcessFunction<&ReverbModule::processReverb>();
    SEModule_base::open();
    // A host that holds fewer pins than the five declared has no Output pin to report on.
    if (SEPin* output = getPin(Output)) output->transmitStatus(getSampleClock(), int32_t(PinStatus::streaming));
}

void ReverbModule::processReverb(int32_t bufferOffset, int32_t sampleFrames) {
    // Without its buffers the block cannot be read or written; the host always binds them.
    if (audioIn == nullptr || sizeIn == nullptr || dampIn == nullptr || audioOut == nullptr) return;
    // The offset is checked before anything is read: a negative one names no
    // sample, and an empty call at the block's end has no first sample to read.
    if (bufferOffset < 0 || (sampleFrames <= 0 && bufferOffset >= getBlockSize())) return;
    const double feedback = network.updateParameters(sizeIn[bufferOffset], dampIn[bufferOffset], mode);
    if (sampleFrames <= 0) return;
    network.process(feedback, audioIn + bufferOffset, audioOut + bufferOffset, sampleFrames);
}
