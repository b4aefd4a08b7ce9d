/*
 * Turns user-written text into values for a module's input pins, turns a pin's default text into a
 * value and a readable label, and resolves pin references by name or index. Text is first passed
 * through trimmed, which strips surrounding whitespace and one pair of matching quotes, so later
 * comparisons see only the label itself. parsePinValue and defaultPinValue share one audio scale,
 * volts divided by ten, and describeDefault reuses defaultPinValue so the default it shows agrees
 * with the value it stands for. Failures throw ModhostError with a message naming the pin or
 * instance and listing the valid choices or pins.
 */
#include "pin_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "modhost_error.h"

namespace modhost {

namespace {

// Whitespace is stripped before the quote check, so spaces outside the quotes do not hide them;
// only one pair is removed and the inside is not trimmed again, so ' a ' in quotes keeps its
// spaces, and a single quote character is left as it is.
std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    std::string result = text.substr(first, last - first);
    // Quotes that survived the shell or came from a patch belong to no label.
    if (result.size() >= 2 && (result.front() == '"' || result.front() == '\'') && result.back() == result.front())
        result = result.substr(1, result.size() - 2);
    return result;
}

// Compares byte by byte after tolower, so only single-byte letters match across case; texts of
// different lengths never match.
bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Joins labels with ", " for error messages; an empty list gives an empty string.
std::string choiceLabels(const std::vector<ChoiceEntry>& entries) {
    std::string labels;
    for (const ChoiceEntry& entry : entries) labels += (labels.empty() ? "" : ", ") + entry.label;
    return labels;
}

}  // namespace

double parseNumber(const std::string& text, const std::string& what) {
    double value = 0.0;
    // The error quotes the untrimmed text, so the user sees exactly what they typed.
    if (!host::parseDecimal(trimmed(text), value)) throw ModhostError(what + ": '" + text + "' is not a number");
    return value;
}

PinValue parsePinValue(const host::PinDescription& pin, const std::string& rawText, const std::string& where) {
    const std::string text = trimmed(rawText);
    PinValue result;
    result.type = pin.dataType;
    // Checked before the type switch, so an output pin is refused whatever its data type.
    if (pin.direction == PinDirection::output) throw ModhostError(where + " is an output; only inputs take values");
    switch (pin.dataType) {
    case PinDataType::audio: {
        // Volts, with or without the unit: "5", "2.5V", "-1 V".
        std::string number = text;
        // Only one trailing V or v is dropped and the rest is trimmed again, so "-1 V" becomes
        // "-1" and "2.5V" becomes "2.5".
        if (!number.empty() && (number.back() == 'V' || number.back() == 'v')) number = trimmed(number.substr(0, number.size() - 1));
        double volts = 0.0;
        if (!host::parseDecimal(number, volts)) throw ModhostError(where + ": '" + rawText + "' is not a number of volts");
        // Ten volts is the sample value 1.0: 5 V gives 0.5 and -1 V gives -0.1; the division is
        // done in double before narrowing to float.
        result.number = static_cast<float>(volts / 10.0);
        return result;
    }
    case PinDataType::enumValue: {
        // A pin without a choice list is read as an empty one, which only the whole-number
        // fallback below can satisfy.
        const std::vector<ChoiceEntry> entries = parseChoiceList(pin.enumList.value_or(""));
        // Lookup order is exact label, then label ignoring case, then a number equal to an entry's
        // value; among duplicates the first entry wins.
        for (const ChoiceEntry& entry : entries)
            if (entry.label == text) return result.integer = entry.value, result;
        for (const ChoiceEntry& entry : entries)
            if (equalNoCase(entry.label, text)) return result.integer = entry.value, result;
        double value = 0.0;
        if (host::parseDecimal(text, value)) {
            // The comparison is made in double, so "1.0" matches the value 1 while "1.5" matches
            // nothing.
            for (const ChoiceEntry& entry : entries)
                if (entry.value == value) return result.integer = entry.value, result;
            // With no choice list any whole number in int16 range is taken as it is: "300" gives
            // 300, while "2.5" or "40000" reach the error.
            if (entries.empty() && value == std::floor(value) && value >= std::numeric_limits<int16_t>::min() &&
                value <= std::numeric_limits<int16_t>::max())
                return result.integer = static_cast<int32_t>(value), result;
        }
        throw ModhostError(where + " has no choice '" + rawText + "' (choices: " + choiceLabels(entries) + ")");
    }
    case PinDataType::boolValue: {
        // Case is ignored, so "ON" and "Yes" work; any other text, including "2", is an error.
        for (const char* on : {"1", "on", "true", "yes"})
            if (equalNoCase(text, on)) return result.integer = 1, result;
        for (const char* off : {"0", "off", "false", "no"})
            if (equalNoCase(text, off)) return result.integer = 0, result;
        throw ModhostError(where + ": '" + rawText + "' is not on or off");
    }
    case PinDataType::floatValue: {
        double value = 0.0;
        if (!host::parseDecimal(text, value)) throw ModhostError(where + ": '" + rawText + "' is not a number");
        result.number = static_cast<float>(value);
        return result;
    }
    // hostHandled pins, and any type without a case above, end here.
    default: throw ModhostError(where + " has a data type (" + std::to_string(int(pin.dataType)) + ") the host cannot set");
    }
}

PinValue defaultPinValue(const host::PinDescription& pin) {
    PinValue value;
    value.type = pin.dataType;
    // Outputs and pins without default text return the value as constructed, with only its type
    // set.
    if (!pin.defaultText || pin.direction == PinDirection::output) return value;
    double number = 0.0;
    // The default must be a bare number: unlike user input, "5V" is not read and leaves the value
    // as constructed.
    if (!host::parseDecimal(trimmed(*pin.defaultText), number)) return value;
    switch (pin.dataType) {
    // Defaults are in volts like user text, so a default of "5" gives 0.5.
    case PinDataType::audio: value.number = static_cast<float>(number / 10.0); break;
    case PinDataType::floatValue: value.number = static_cast<float>(number); break;
    case PinDataType::enumValue:
        // Out-of-range numbers leave the integer unset; in range, the cast truncates toward zero,
        // so "2.7" gives 2.
        if (number >= std::numeric_limits<int16_t>::min() && number <= std::numeric_limits<int16_t>::max())
            value.integer = static_cast<int16_t>(number);
        break;
    // Any nonzero number counts as on, so "0.5" is on.
    case PinDataType::boolValue: value.integer = number != 0.0; break;
    default: break;
    }
    return value;
}

// User-facing type names; a value with no case here is shown as "type" followed by its number.
std::string describeType(PinDataType type) {
    switch (type) {
    case PinDataType::enumValue: return "choice";
    case PinDataType::hostHandled: return "host-held";
    case PinDataType::boolValue: return "switch";
    case PinDataType::audio: return "audio";
    case PinDataType::floatValue: return "number";
    }
    return "type " + std::to_string(int(type));
}

// An absent default gives an empty string, outputs show their text unchanged, and an enum default
// shows its label with the raw text in brackets, such as "Sine (1)", only when defaultPinValue's
// integer matches an entry.
std::string describeDefault(const host::PinDescription& pin) {
    if (!pin.defaultText) return "";
    const std::string& text = *pin.defaultText;
    if (pin.direction == PinDirection::output) return text;
    switch (pin.dataType) {
    case PinDataType::audio: return text + " V";
    case PinDataType::enumValue: {
        const PinValue value = defaultPinValue(pin);
        for (const ChoiceEntry& entry : parseChoiceList(pin.enumList.value_or("")))
            if (entry.value == value.integer) return entry.label + " (" + text + ")";
        return text;
    }
    // Judged by defaultPinValue, so default text it cannot read shows as whatever its integer was
    // constructed with.
    case PinDataType::boolValue: return defaultPinValue(pin).integer != 0 ? "on" : "off";
    default: return text;
    }
}

// Names are tried before numbers, so a pin named "3" is found by name; a case-insensitive match is
// used only when no exact one exists, and a numeric reference is a position in pins rather than a
// pin.index value.
int32_t findPin(const std::vector<host::PinDescription>& pins, const std::string& rawReference,
                const std::string& instanceName) {
    const std::string reference = trimmed(rawReference);
    std::vector<int32_t> matches;
    for (const host::PinDescription& pin : pins)
        if (pin.name == reference) matches.push_back(pin.index);
    if (matches.empty())
        for (const host::PinDescription& pin : pins)
            if (equalNoCase(pin.name, reference)) matches.push_back(pin.index);
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
        std::ostringstream indexes;
        // Commas between indexes and "or" before the last: matches 2, 5, 7 read "2, 5 or 7", and
        // two matches read "2 or 5".
        for (size_t i = 0; i < matches.size(); ++i) indexes << (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") << matches[i];
        throw ModhostError(instanceName + " has several pins named '" + reference + "': give its index (" +
                           indexes.str() + ")");
    }
    // Only plain digits count as an index, so "-1", "+2" or "1.0" reach the unknown-name error
    // instead.
    if (!reference.empty() && reference.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long index = std::strtoul(reference.c_str(), nullptr, 10);
        // A string of digits too large for unsigned long makes strtoul return its largest value,
        // which is never below pins.size(), so it ends in the error below.
        if (index < pins.size()) return static_cast<int32_t>(index);
        throw ModhostError(instanceName + " has no pin " + reference +
                           (pins.empty() ? std::string(" (it has none)") : " (pins 0 to " + std::to_string(pins.size() - 1) + ")"));
    }
    std::string names;
    for (const host::PinDescription& pin : pins) names += (names.empty() ? "" : ", ") + pin.name;
    throw ModhostError(instanceName + " has no pin '" + reference + "' (pins: " + names + ")");
}

}  // namespace modhost
