/*
 * Converts a pin value into the two forms the generations take: an int32 for an older pin update's
 * value2, or bytes written into the module's member.
 */
#include "pin_value.h"

#include <cstring>

namespace host {

int32_t PinValue::eventValue2() const {
    switch (type) {
    case PinDataType::enumValue:
    case PinDataType::boolValue: return integer;
    case PinDataType::floatValue: {
        int32_t bits = 0;
        // Carried as the float's bit pattern, not a rounded integer: 1.0f goes as 0x3F800000.
        std::memcpy(&bits, &number, sizeof bits);
        return bits;
    }
    default: return 0;
    }
}

void PinValue::writeTo(void* variable) const {
    if (variable == nullptr) return;
    switch (type) {
    case PinDataType::enumValue: {
        // Enum members take two bytes and bool members one; audio pins write nothing.
        const auto value = static_cast<int16_t>(integer);
        std::memcpy(variable, &value, sizeof value);
        break;
    }
    case PinDataType::boolValue: {
        const auto value = static_cast<uint8_t>(integer != 0);
        std::memcpy(variable, &value, sizeof value);
        break;
    }
    case PinDataType::floatValue: std::memcpy(variable, &number, sizeof number); break;
    default: break;
    }
}

}  // namespace host
