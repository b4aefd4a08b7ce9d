// The deliverable's two exports: getModuleProperties and makeModule.
#include "module_exports.h"
#include "vocoder_module.h"
#include "vocoder_texts.h"

SE_MODULE_EXPORTS(VocoderModule, kVocoderName, kVocoderAbout)
