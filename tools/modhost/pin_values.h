// Pins as users name them and values as users write them: audio pins in volts
// (10 V is the sample value 1.0), choice pins by label or value, switches and
// plain numbers for the other pin types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "choice_list.h"
#include "module_instance.h"
#include "pin_value.h"

namespace modhost {

using host::ChoiceEntry;
using host::parseChoiceList;

// A value the host hands a pin (the host library's own).
using PinValue = host::PinValue;

// Parses `text` for `pin`; throws ModhostError naming `where` (e.g. "osc.Wave").
PinValue parsePinValue(const host::PinDescription& pin, const std::string& text, const std::string& where);
// The pin's default text as a value; an absent or unreadable default is zero.
PinValue defaultPinValue(const host::PinDescription& pin);
// The default in the pin's units, for `modhost info` ("5 V", "Sine (1)").
std::string describeDefault(const host::PinDescription& pin);
// "audio", "choice", ...
std::string describeType(PinDataType type);

// Finds a pin by name, or by index written as a plain number; a name that
// several pins share must be given by index. Throws ModhostError.
int32_t findPin(const std::vector<host::PinDescription>& pins, const std::string& reference,
                const std::string& instanceName);

// A decimal number, nothing else (no inf or nan); throws ModhostError naming `what`.
double parseNumber(const std::string& text, const std::string& what);

}  // namespace modhost
