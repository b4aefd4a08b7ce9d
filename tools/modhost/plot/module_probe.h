// One instance of a deliverable rendered on its own through modhost's graph,
// as a host drives it, for pictures measured from what the module produces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module_library.h"

namespace modhost::plot {

struct ProbeSetup {
    // Pin values as users write them ("Wave=Saw", "Pitch=2V"), by pin name.
    std::vector<std::pair<std::string, std::string>> values;
    // Audio inputs played from samples (1.0 is 10 V), by pin name.
    std::vector<std::pair<std::string, std::vector<float>>> inputs;
};

// A fresh instance of `library` (named `name` in messages), set up as
// `setup` says and run for `frames` samples at `rate` in blocks of 256:
// the samples of its first audio output. Throws ModhostError for an unknown
// pin or a value the pin does not take.
std::vector<float> renderProbe(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                               const ProbeSetup& setup, int64_t frames, int rate);

// The pin called `pinName`, which must be an input of `type`; throws ModhostError.
host::PinDescription probeInput(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                                const std::string& pinName, PinDataType type);

}  // namespace modhost::plot
