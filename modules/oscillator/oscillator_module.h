// OscillatorModule: binds the oscillator's signal processing to the host. It
// owns the pin members the host writes into, selects `process` at open, and
// switches to `processThenSleep` (and back) when On/Off changes.
#pragma once

#include <cstdint>

#include "module_base.h"
#include "oscillator.h"
#include "sleep_countdown.h"
#include "oscillator_pins.h"

class OscillatorModule : public SEModule_base {
public:
    using Pin = oscillator_pins::Pin;
    using enum oscillator_pins::Pin;

    OscillatorModule(HostCallback hostCallback, void* hostReserved);
    ~OscillatorModule() override;

    // Any input's status change re-reads On/Off: On reports Output as streaming and
    // selects `process`; anything else reloads the sleep countdown and selects
    // `processThenSleep`.
    void pinStatusChanged(SEPin* pin) override;
    // Builds the rows and the table for the current Wave, creates the pins, selects `process`.
    void open() override;
    bool getPinInfo(int32_t index, PinInfo* info) override;

    // Renders `sampleFrames` samples of Output from `bufferOffset` on.
    void process(int32_t bufferOffset, int32_t sampleFrames);
    // `process`, then counts down one block size of samples and asks the host to sleep
    // (request sleep) after every call that ends with the countdown used up.
    void processThenSleep(int32_t bufferOffset, int32_t sampleFrames);

private:
    SleepCountdown sleepCountdown;
    float* detuneIn = nullptr;
    float* pitchIn = nullptr;
    float* syncIn = nullptr;
    float* audioOut = nullptr;
    int16_t wave = 0;
    int16_t onOff = 0;
    int16_t unison = 0;
    oscillator::Oscillator oscillator;
};
