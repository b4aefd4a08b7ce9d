/*
 * Binds the oscillator's signal processing to the host. Each pin index is paired with its
 * descriptor and the member the host writes into. Open sets up the oscillator and selects process,
 * and every status change re-reads On/Off to pick process or processThenSleep. Each call wraps the
 * offset buffers and the current enum values into one Block.
 */
#include "oscillator_module.h"

#include "pin_table.h"
#include "oscillator_texts.h"

namespace {

// One entry per pin in Pin enum order, with its default as text and, for enums, its value list;
// entry i must be the pin named i in oscillator_pins.h.
constexpr PinDescriptor kPins[OscillatorModule::PinCount] = {
    {"Pitch", PinDirection::input, PinDataType::audio, "5", nullptr},
    {"Wave", PinDirection::input, PinDataType::enumValue, "1", oscillator::kWaveList},
    {"Sync", PinDirection::input, PinDataType::audio, "0", nullptr},
    {"Detune", PinDirection::input, PinDataType::audio, "1", nullptr},
    {"Unison", PinDirection::input, PinDataType::enumValue, "0", "Off=0,On=1"},
    {"On/Off", PinDirection::input, PinDataType::enumValue, "1", "On=1,Off=0"},
    {"Output", PinDirection::output, PinDataType::audio, "0", nullptr},
};

}  // namespace

OscillatorModule::OscillatorModule(HostCallback hostCallback, void* hostReserved)
    : SEModule_base(hostCallback, hostReserved) {}

OscillatorModule::~OscillatorModule() = default;

bool OscillatorModule::getPinInfo(int32_t index, PinInfo* info) {
    // Same order as kPins, so describePin gets index i's descriptor and member address together.
    void* const variables[PinCount] = {&pitchIn, &wave,  &syncIn,  &detuneIn,
                                       &unison,  &onOff, &audioOut};
    return describePin(index, info, kPins, variables);
}

void OscillatorModule::open() {
    // Reads wave as it stands now; if it is still 0 the table is the silent row, and process
    // rebuilds the table once a later Wave maps to another row.
    oscillator.open(getSampleRate(), wave);
    SEModule_base::open();
    setProcessFunction<&OscillatorModule::process>();
}

void OscillatorModule::pinStatusChanged(SEPin*) {
    if (onOff == 1) {
        const int32_t now = getSampleClock();
        // A host that bound fewer pins than declared has no Output pin to report on.
        if (SEPin* output = getPin(Output)) output->transmitStatus(now, int32_t(PinStatus::streaming));
        setProcessFunction<&OscillatorModule::process>();
    } else {
        sleepCountdown.restart(getBlockSize());
        setProcessFunction<&OscillatorModule::processThenSleep>();
    }
}

// A call with no samples, a negative offset or an unbound buffer renders nothing and
// reads nothing: the host promises none of these, and each would read outside a buffer.
void OscillatorModule::process(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0 || bufferOffset < 0) return;
    if (pitchIn == nullptr || detuneIn == nullptr || syncIn == nullptr || audioOut == nullptr) return;
    oscillator.process({pitchIn + bufferOffset, detuneIn + bufferOffset, syncIn + bufferOffset,
                        audioOut + bufferOffset, sampleFrames, wave, onOff, unison});
}

void OscillatorModule::processThenSleep(int32_t bufferOffset, int32_t sampleFrames) {
    process(bufferOffset, sampleFrames);
    if (sleepCountdown.usedUpAfter(sampleFrames)) callHost(host_opcode::sleep);
}
