// The logic combiner's pin indexes, as its module class, its tests and its
// benchmarks name them. Hosts and stored patches know pins by these numbers:
// never renumber one.
#pragma once

#include <cstdint>

namespace logic_combiner {
enum Pin : int32_t { InputA, InputB, Output, Mode, Gate, PinCount };
}  // namespace logic_combiner
