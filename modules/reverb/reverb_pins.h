// The reverb's pin indexes, as its module class, its tests and its benchmarks
// name them. Hosts and stored patches know pins by these numbers: never
// renumber one.
#pragma once

#include <cstdint>

namespace reverb_pins {
enum Pin : int32_t { Input, Size, Damp, Mode, Output, PinCount };
}  // namespace reverb_pins
