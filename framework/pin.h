// SEPin: one per pin of an open instance. Binds the pin's value to the module's
// member (or to the pin's own storage), carries the pin's status, and reports an
// output's status to the host.
#pragma once

#include <cstdint>

#include "host_contract.h"

class SEModule_base;

class SEPin {
public:
    SEPin() = default;
    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;
    virtual ~SEPin() = default;

    // Binds the pin; an audio pin without a module variable asks the host for a buffer.
    void initialise(SEModule_base* module, int32_t index, int32_t dataType, void* variable);
    // Records a status from the host, lets the module react, and lets changedOnce fall back.
    void receiveStatus(int32_t status);
    // Reports this (output) pin's status to the host; the pin's own status is unchanged.
    void transmitStatus(int32_t timeStamp, int32_t status);
    // An audio pin's sample at the host's current sample clock.
    float getCurrentValue();

    void* variable = nullptr;
    SEModule_base* module = nullptr;
    int32_t index = 0;
    int32_t status = int32_t(PinStatus::stopped);
    int32_t dataType = 0;
    // Own storage when the module gave no variable: a 16-bit, 8-bit or 32-bit
    // value, or an audio buffer address (pointer-sized so that it holds one on 64-bit).
    intptr_t storage = 0;
};
