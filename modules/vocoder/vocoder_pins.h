// The vocoder's pin indexes, as its module class, its tests and its benchmarks
// name them. Hosts and stored patches know pins by these numbers: never
// renumber one.
#pragma once

#include <cstdint>

namespace vocoder_pins {
enum Pin : int32_t { Carrier, Modulator, Bands, Freeze, Frequency, Separation, Attack, Decay, PeakRms, Output, PinCount };
}  // namespace vocoder_pins
