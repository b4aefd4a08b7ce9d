/*
 * Binds the vocoder filter bank to the host. The kPins table and getPinInfo describe the ten pins
 * and bind each one to its member. open prepares the bank at the host's sample rate before
 * selecting process. pinStatusChanged works out from the Carrier and Modulator whether the output
 * still streams and reports that on Output. When it does not, processThenSleep runs the bank and
 * counts down before asking the host to sleep.
 */
#include "vocoder_module.h"

#include "pin_table.h"

namespace {

// The order of entries follows the vocoder_pins::Pin indexes. A Bands entry reads shown=stored,
// and the bank receives the stored value: picking 8 delivers 7.
constexpr PinDescriptor kPins[VocoderModule::PinCount] = {
    {"Carrier", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Modulator", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Bands", PinDirection::input, PinDataType::enumValue, "7",
     "4=3,6=5,8=7,12=11,16=15,24=23,32=31,64=63,128=127"},
    {"Freeze", PinDirection::input, PinDataType::enumValue, "0", "Off=0,On=1"},
    {"Frequency", PinDirection::input, PinDataType::audio, "2.5", nullptr},
    {"Separation", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Attack", PinDirection::input, PinDataType::audio, "2", nullptr},
    {"Decay", PinDirection::input, PinDataType::audio, "7", nullptr},
    {"Peak RMS", PinDirection::input, PinDataType::audio, "8", nullptr},
    {"Output", PinDirection::output, PinDataType::audio, nullptr, nullptr},
};

// Statuses below streaming count as quiet, so the decisions below depend on PinStatus's numeric
// order.
constexpr int32_t kStreaming = int32_t(PinStatus::streaming);

}  // namespace

VocoderModule::VocoderModule(HostCallback hostCallback, void* hostReserved)
    : SEModule_base(hostCallback, hostReserved) {}

VocoderModule::~VocoderModule() = default;

bool VocoderModule::getPinInfo(int32_t index, PinInfo* info) {
    // Entry i is the member of pin i, in the same order as kPins.
    void* const variables[PinCount] = {&carrierIn, &modulatorIn, &bands,   &freeze,    &frequencyIn,
                                       &separationIn, &attackIn, &decayIn, &peakRmsIn, &audioOut};
    return describePin(index, info, kPins, variables);
}

void VocoderModule::open() {
    // The bank is opened before process is chosen, so the first call starts from silence at the
    // current rate.
    bank.open(getSampleRate());
    SEModule_base::open();
    setProcessFunction<&VocoderModule::process>();
}

// The output carries the Carrier's status, but reads as changedOnce whenever a
// Carrier or Modulator that does not stream stands at exactly 0: a silent
// input silences the vocoder, so it may go to sleep after ringing out.
void VocoderModule::pinStatusChanged(SEPin*) {
    SEPin* carrier = getPin(Carrier);
    SEPin* modulator = getPin(Modulator);
    // Pins the host did not make count as stopped.
    int32_t decision = carrier != nullptr ? carrier->status : int32_t(PinStatus::stopped);
    const int32_t modulatorStatus = modulator != nullptr ? modulator->status : int32_t(PinStatus::stopped);
    // For example, a streaming Carrier with a stopped Modulator at 0 still gives changedOnce,
    // because either silent input makes the output quiet.
    if (decision < kStreaming && carrier != nullptr && carrier->getCurrentValue() == 0.0f)
        decision = int32_t(PinStatus::changedOnce);
    if (modulatorStatus < kStreaming && modulator != nullptr && modulator->getCurrentValue() == 0.0f)
        decision = int32_t(PinStatus::changedOnce);

    if (SEPin* output = getPin(Output)) output->transmitStatus(getSampleClock(), decision);

    if (decision < kStreaming) {
        // Every quiet decision restarts the full one-block countdown.
        sleepCountdown.restart(getBlockSize());
        setProcessFunction<&VocoderModule::processThenSleep>();
    } else {
        setProcessFunction<&VocoderModule::process>();
    }
}

void VocoderModule::process(int32_t bufferOffset, int32_t sampleFrames) {
    // An empty or negative request writes nothing.
    if (sampleFrames <= 0 || bufferOffset < 0) return;
    // A pin the host left without a buffer gives silence rather than a fault.
    if (audioOut == nullptr) return;
    if (carrierIn == nullptr || modulatorIn == nullptr || frequencyIn == nullptr ||
        attackIn == nullptr || decayIn == nullptr || peakRmsIn == nullptr) {
        for (int32_t i = 0; i < sampleFrames; ++i) audioOut[bufferOffset + i] = 0.0f;
        return;
    }
    const VocoderInputs inputs{carrierIn + bufferOffset, modulatorIn + bufferOffset,
                               frequencyIn + bufferOffset, attackIn + bufferOffset,
                               decayIn + bufferOffset,   peakRmsIn + bufferOffset,
                               bands,                    freeze};
    bank.process(inputs, audioOut + bufferOffset, sampleFrames);
}

void VocoderModule::processThenSleep(int32_t bufferOffset, int32_t sampleFrames) {
    process(bufferOffset, sampleFrames);
    // Sleep is requested only after the countdown has used up its samples.
    if (sleepCountdown.usedUpAfter(sampleFrames)) callHost(host_opcode::sleep);
}
