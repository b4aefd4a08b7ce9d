// A value a host hands an input pin: a sample for audio pins, the number the
// module's member holds for the others. Both generations take it their own way.
#pragma once

#include <cstdint>

#include "host_contract.h"

namespace host {

struct PinValue {
    PinDataType type = PinDataType::audio;
    float number = 0.0f;  // audio: sample value; floatValue: the float
    int32_t integer = 0;  // enumValue: the choice's value; boolValue: 0 or 1

    // The value as the older generation's pin update carries it in value2.
    int32_t eventValue2() const;
    // Writes the value into the module member of a non-audio pin.
    void writeTo(void* variable) const;
    bool operator==(const PinValue&) const = default;
};

}  // namespace host
