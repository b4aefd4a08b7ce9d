// The deliverable's two exports: texts, and instances of ReverbModule.
#include "module_exports.h"
#include "reverb_module.h"

namespace {

constexpr const char* kReverbName = "Orlo Morvane";
constexpr const char* kReverbAbout =
    "Orlo Audio Team\n"
    "orlo.example\n"
    "2026\n"
    "\n"
    "Orlo Morvane\n"
    "v1.1";

}  // namespace

NEWER_MODULE_EXPORTS(ReverbModule, kReverbName, kReverbAbout)
