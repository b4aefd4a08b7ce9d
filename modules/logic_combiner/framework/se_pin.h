// SEPin of the older generation: one per pin of an open instance. It has
// no storage of its own; its variable is always the module member (or, for
// pins the host added, the last declared pin's member).
#pragma once

#include <cstdint>

#include "host_contract.h"

namespace older {

class SEModule_base;

class SEPin {
public:
    SEPin() = default;
    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;
    virtual ~SEPin();

    void initialise(SEModule_base* owner, int32_t pinIndex, int32_t type, void* moduleVariable);
    bool isBound() const { return module != nullptr; }

    // A pin update: records the status, stores the value by data type, tells
    // the module, and lets a one-off change fall back to stopped afterwards.
    void receiveUpdate(int32_t newStatus, int32_t value);
    // Reports an output's status to the host (request 0); `status` stays as it is.
    void transmitStatus(uint32_t timeStamp, int32_t newStatus);
    // An audio pin's sample at the instance's clock, within its current buffer.
    float getCurrentValue();

    void* variable = nullptr;
    SEModule_base* module = nullptr;
    int32_t index = 0;
    int32_t status = int32_t(PinStatus::stopped);
    int32_t dataType = int32_t(PinDataType::enumValue);
};

}  // namespace older
