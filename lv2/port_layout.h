// How a module's pins become LV2 ports. The plugin's Turtle data and its
// adapter both derive the ports from the module's own pin answers with these
// rules, so the two cannot disagree.
//
// - Pins that carry signals are audio ports; outputs are audio ports.
// - Pins that carry a setting are control ports ("knobs"): audio-type pins in
//   volts (10 V is the sample value 1.0), choice pins as integer enumerations
//   with their labels as scale points, or toggles where the choices are 0 and 1.
// - Every setting in volts also gets an optional CV port, listed after all
//   the others. Its samples (in the module's sample units, 1.0 = 10 V) are
//   added to the knob's value; an unconnected CV port adds nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "choice_list.h"
#include "module_instance.h"

namespace orlo_lv2 {

enum class PortKind { audioInput, audioOutput, knob, cvInput };

struct PortSpec {
    uint32_t index = 0;
    PortKind kind = PortKind::audioInput;
    int32_t pin = 0;  // the module pin this port feeds or reads
    std::string symbol;
    std::string name;
    // Knobs.
    PinDataType pinType = PinDataType::audio;  // audio: the knob is in volts
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool integer = false;
    bool toggled = false;
    std::vector<host::ChoiceEntry> choices;
    // CV inputs: the knob port whose value it modulates.
    uint32_t knobPort = 0;
};

// Volt knobs span the module's full scale.
inline constexpr float kVoltsMinimum = -10.0f;
inline constexpr float kVoltsMaximum = 10.0f;

// The ports of a module whose `signalPins` (names of audio inputs that carry
// signals rather than settings) are given; ports are numbered in pin order,
// then the CV ports.
std::vector<PortSpec> layoutPorts(const std::vector<host::PinDescription>& pins,
                                  std::span<const std::string> signalPins);

// A knob's value from the host made safe: NaN gives the default; out of
// range is clamped; a choice is the listed value nearest the number.
float sanitizeKnob(const PortSpec& knob, float value);

}  // namespace orlo_lv2
