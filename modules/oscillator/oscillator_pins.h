// The oscillator's pin indexes, as its module class, its tests and its benchmarks
// name them. Hosts and stored patches know pins by these numbers: never
// renumber one.
#pragma once

#include <cstdint>

namespace oscillator_pins {
enum Pin : int32_t { Pitch, Wave, Sync, Detune, Unison, OnOff, Output, PinCount };
}  // namespace oscillator_pins
