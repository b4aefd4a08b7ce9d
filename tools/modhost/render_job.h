// A whole render: loads the patch's modules, checks every name and value,
// reads the input files, runs the graph for the render's length and writes
// the output files, which appear only when everything succeeded.
#pragma once

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include "module_catalog.h"
#include "patch.h"

namespace modhost {

struct RenderOptions {
    std::optional<std::string> format;  // overrides every output's format
    bool progress = true;               // a bar on stderr when it is a terminal
    bool verbose = false;               // per-instance figures on `log`
    bool strict = false;                // a clipped or non-finite sample fails the render
    bool noClobber = false;             // never replace an existing output file
    const volatile std::sig_atomic_t* interrupted = nullptr;  // set by a signal handler
};

// An output "INSTANCE.*" takes every audio output of the instance, one channel each.
inline constexpr const char* kAllOutputs = "*";

// Throws ModhostError; writes notes, the report of clipped and non-finite
// samples and figures to `log`.
void renderPatch(const Patch& patch, const ModuleCatalog& catalog, const RenderOptions& options, std::ostream& log);

}  // namespace modhost
