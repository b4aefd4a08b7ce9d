// The deliverable's two exports: getModuleProperties and makeModule.
#include "module_exports.h"
#include "vocoder_module.h"
#include "vocoder_texts.h"

NEWER_MODULE_EXPORTS(VocoderModule, kVocoderName, kVocoderAbout)
