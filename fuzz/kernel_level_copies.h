// Every kernel level this CPU runs, side by side in one process. A module
// chooses its kernels once per loaded copy (ORLO_KERNELS can only lower the
// choice, and is read at the first choice), so each level gets its own copy of
// the deliverable, loaded and warmed up with the variable set to that level.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_library.h"

namespace fuzz {

struct LevelLibrary {
    const char* level;  // "plain", "avx2" or "avx512"
    std::shared_ptr<host::ModuleLibrary> library;
};

// One loaded copy of the deliverable at `path` per runnable kernel level,
// plain first, from copies under the temporary directory that are removed
// when the run ends normally (CI gives each run a directory of its own). Stops the run
// with a message when a copy cannot be made or loaded.
std::vector<LevelLibrary> loadAtEveryKernelLevel(const std::string& path);

}  // namespace fuzz
