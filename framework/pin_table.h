// A module's pins as one table: each entry describes one pin; getPinInfo looks
// the index up and fills the host's PinInfo from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_contract.h"

struct PinDescriptor {
    const char* name;
    PinDirection direction;
    PinDataType dataType;
    const char* defaultText;  // null leaves the field as the caller set it
    const char* enumList;     // null leaves the field as the caller set it
    int32_t flags = 0;        // 0 leaves the field as the caller set it
};

// Fills `info` from descriptors[index] with the pin's variable; false (and
// nothing written) for an index outside the table, negative ones included.
template <std::size_t N>
bool describePin(int32_t index, PinInfo* info, const PinDescriptor (&descriptors)[N],
                 void* const (&variables)[N]) {
    if (index < 0 || static_cast<std::size_t>(index) >= N || info == nullptr) return false;
    const PinDescriptor& pin = descriptors[index];
    info->variable = variables[index];
    info->direction = int32_t(pin.direction);
    info->dataType = int32_t(pin.dataType);
    info->name = pin.name;
    if (pin.defaultText != nullptr) info->defaultText = pin.defaultText;
    if (pin.enumList != nullptr) info->enumList = pin.enumList;
    if (pin.flags != 0) info->flags = pin.flags;
    return true;
}
