/*
 * Turns a module's pin descriptions into the ordered LV2 port list and makes knob values safe
 * against it. layoutPorts classifies each pin as audio input, audio output or knob, with knobFor
 * deriving a knob's range and its integer and toggle flags from the data type and choice list.
 * Volt knobs get CV ports appended after every other port. Symbols come from symbolFor and are
 * numbered where names repeat. sanitizeKnob serves both knobFor's defaults and values from the
 * host, so both follow the same rules.
 */
#include "port_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace orlo_lv2 {

namespace {

// "Peak RMS" -> "peak_rms", "On/Off" -> "on_off": letters, digits and single
// underscores, never starting with a digit, as LV2 symbols must be.
std::string symbolFor(const std::string& name) {
    // Runs of other characters collapse to one underscore, and leading ones are dropped because an
    // underscore is only added after a letter or digit; "  3 Band" becomes "3_band", then
    // "pin_3_band".
    std::string symbol;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) symbol += static_cast<char>(std::tolower(u));
        else if (!symbol.empty() && symbol.back() != '_') symbol += '_';
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol.front()))) symbol = "pin_" + symbol;
    return symbol;
}

// A default text as a number; an absent or unreadable one is zero.
float defaultNumber(const host::PinDescription& pin) {
    if (!pin.defaultText) return 0.0f;
    char* end = nullptr;
    // strtod reads only the leading number, so "2.5 V" gives 2.5; text with no number, or an
    // infinite value, gives zero.
    const double value = std::strtod(pin.defaultText->c_str(), &end);
    return end != pin.defaultText->c_str() && std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

bool isSignal(const host::PinDescription& pin, std::span<const std::string> signalPins) {
    return std::find(signalPins.begin(), signalPins.end(), pin.name) != signalPins.end();
}

PortSpec knobFor(const host::PinDescription& pin) {
    PortSpec port;
    port.kind = PortKind::knob;
    port.pinType = pin.dataType;
    if (pin.dataType == PinDataType::audio) {
        port.minimum = kVoltsMinimum;
        port.maximum = kVoltsMaximum;
        // Volt knobs skip sanitizeKnob: they have no choices and are not integer, so clamping is
        // all it would do.
        port.defaultValue = std::clamp(defaultNumber(pin), kVoltsMinimum, kVoltsMaximum);
        return port;
    }
    port.choices = host::parseChoiceList(pin.enumList.value_or(""));
    if (!port.choices.empty()) {
        const auto [low, high] = std::minmax_element(port.choices.begin(), port.choices.end(),
                                                     [](const auto& a, const auto& b) { return a.value < b.value; });
        port.minimum = low->value;
        port.maximum = high->value;
        port.integer = true;
        // Only a pair of choices exactly 0 and 1 is a toggle; {0, 1, 2} stays an enumeration.
        port.toggled = port.choices.size() == 2 && low->value == 0 && high->value == 1;
    } else if (pin.dataType == PinDataType::boolValue) {
        port.maximum = 1.0f;
        port.integer = true;
        port.toggled = true;
    } else {
        port.minimum = -1.0e6f;
        port.maximum = 1.0e6f;
    }
    // The default follows the same rules as host values: choices {1, 4, 8} with default text "5"
    // give 4.
    port.defaultValue = sanitizeKnob(port, defaultNumber(pin));
    return port;
}

}  // namespace

std::vector<PortSpec> layoutPorts(const std::vector<host::PinDescription>& pins,
                                  std::span<const std::string> signalPins) {
    std::vector<PortSpec> ports;
    std::vector<PortSpec> cvPorts;
    for (const host::PinDescription& pin : pins) {
        PortSpec port;
        const bool input = pin.direction == PinDirection::input;
        if (!input) {
            // A skipped pin takes no index, so port indices stay contiguous while pin indices may
            // skip.
            if (pin.dataType != PinDataType::audio) continue;  // no host reads a non-audio output
            port.kind = PortKind::audioOutput;
        } else if (pin.dataType == PinDataType::audio && isSignal(pin, signalPins)) {
            port.kind = PortKind::audioInput;
        } else {
            port = knobFor(pin);
        }
        port.pin = pin.index;
        port.name = pin.name;
        port.symbol = symbolFor(pin.name);
        port.index = static_cast<uint32_t>(ports.size());
        if (port.kind == PortKind::knob && port.pinType == PinDataType::audio) {
            PortSpec cv;
            cv.kind = PortKind::cvInput;
            cv.pin = pin.index;
            // Appended rather than joined with +: GCC 12 warns (-Wrestrict)
            // about its own string code for the joined form.
            cv.name = pin.name;
            cv.name += " CV";
            cv.knobPort = port.index;
            cvPorts.push_back(cv);
        }
        ports.push_back(port);
    }
    // CV ports are numbered only now, after all pin ports; knobPort keeps the knob's earlier
    // index.
    for (PortSpec& cv : cvPorts) {
        cv.index = static_cast<uint32_t>(ports.size());
        ports.push_back(cv);
    }
    // Names several pins share ("Input" twice) get numbered symbols, in pin order.
    std::map<std::string, int> uses;
    for (const PortSpec& port : ports)
        if (port.kind != PortKind::cvInput) ++uses[port.symbol];
    std::map<std::string, int> seen;
    for (PortSpec& port : ports) {
        // A CV symbol is copied after its knob was numbered, because every CV port comes after all
        // knobs in this loop: two "Level" volt knobs give "level_1", "level_2", then "level_1_cv",
        // "level_2_cv". C++17 evaluates the right side of += first, so the count is looked up
        // under the unnumbered symbol.
        if (port.kind == PortKind::cvInput) (port.symbol = ports[port.knobPort].symbol) += "_cv";
        else if (uses[port.symbol] > 1) (port.symbol += '_') += std::to_string(++seen[port.symbol]);
    }
    return ports;
}

float sanitizeKnob(const PortSpec& knob, float value) {
    if (std::isnan(value)) return knob.defaultValue;
    value = std::clamp(value, knob.minimum, knob.maximum);
    // Without choices, integer knobs round half away from zero, so 2.5 becomes 3.
    if (knob.choices.empty()) return knob.integer ? std::round(value) : value;
    // The listed value nearest the number; the first of two equally near.
    const host::ChoiceEntry* nearest = &knob.choices.front();
    for (const host::ChoiceEntry& choice : knob.choices)
        if (std::fabs(float(choice.value) - value) < std::fabs(float(nearest->value) - value)) nearest = &choice;
    return nearest->value;
}

}  // namespace orlo_lv2
