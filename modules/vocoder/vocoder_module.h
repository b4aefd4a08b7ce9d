// VocoderModule: binds the vocoder filter bank to the host. It owns the ten pin
// members, decides from the Carrier and Modulator whether the module has gone
// quiet, and counts down one block size of samples before asking to sleep.
#pragma once

#include <cstdint>

#include "module_base.h"
#include "sleep_countdown.h"
#include "vocoder_filter_bank.h"
#include "vocoder_pins.h"

class VocoderModule : public SEModule_base {
public:
    using Pin = vocoder_pins::Pin;
    using enum vocoder_pins::Pin;

    VocoderModule(HostCallback hostCallback, void* hostReserved);
    ~VocoderModule() override;

    // A status change on any input: re-decides from Carrier and Modulator whether
    // the output is streaming, reports it, and runs or starts the countdown.
    void pinStatusChanged(SEPin* pin) override;
    // Called once by the host (dispatcher opcode open) after the sample rate and block size.
    void open() override;
    bool getPinInfo(int32_t index, PinInfo* info) override;

    // The filter bank over sampleFrames samples from bufferOffset on.
    void process(int32_t bufferOffset, int32_t sampleFrames);
    // process, then the countdown; once it is used up, every call asks to sleep.
    void processThenSleep(int32_t bufferOffset, int32_t sampleFrames);

private:
    float* carrierIn = nullptr;
    float* modulatorIn = nullptr;
    float* frequencyIn = nullptr;
    float* separationIn = nullptr;  // reserved: never read
    float* attackIn = nullptr;
    float* decayIn = nullptr;
    float* peakRmsIn = nullptr;
    float* audioOut = nullptr;
    SleepCountdown sleepCountdown;
    int16_t bands = 0;
    int16_t freeze = 0;
    VocoderFilterBank bank;
};
