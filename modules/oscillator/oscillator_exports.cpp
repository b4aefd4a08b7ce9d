// The deliverable's two exports: getModuleProperties and makeModule.
#include "module_exports.h"
#include "oscillator_module.h"
#include "oscillator_texts.h"

NEWER_MODULE_EXPORTS(OscillatorModule, oscillator::kModuleName, oscillator::kAboutText)
