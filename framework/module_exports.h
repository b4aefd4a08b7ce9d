// The two exports of a newer-generation deliverable, defined once here. A
// deliverable writes one line:
//     NEWER_MODULE_EXPORTS(OscillatorModule, kOscillatorName, kOscillatorAbout)
// which defines getModuleProperties and makeModule for that module class.
#pragma once

#include <new>

#include "module_base.h"

namespace newer_exports {

// getModuleProperties: the version word is written whatever the index; the
// texts only for index 0. A null record is refused rather than written through.
inline int32_t moduleProperties(int32_t index, ModuleInfo* info, const char* name,
                                const char* aboutText) {
    if (info == nullptr) return 0;
    info->frameworkVersion = kFrameworkVersion;
    if (index != 0) return 0;
    info->name = name;
    info->identifier = name;  // the same text serves as the identifier
    info->aboutText = aboutText;
    return 1;
}

// makeModule: both tests come before any allocation; a failed allocation is a null record.
template <class Module>
ModuleRecord* makeModule(int32_t index, int32_t selector, HostCallback hostCallback,
                         void* hostReserved) {
    if (index != 0 || selector != 1) return nullptr;
    Module* module = new (std::nothrow) Module(hostCallback, hostReserved);
    return module != nullptr ? module->record() : nullptr;
}

}  // namespace newer_exports

#define NEWER_MODULE_EXPORTS(ModuleClass, nameText, aboutText)                                        \
    MODULE_EXPORT int32_t getModuleProperties(int32_t index, ModuleInfo* info) {                       \
        return newer_exports::moduleProperties(index, info, nameText, aboutText);                     \
    }                                                                                              \
    MODULE_EXPORT ModuleRecord* makeModule(int32_t index, int32_t selector, HostCallback hostCallback, \
                                       void* hostReserved) {                                       \
        return newer_exports::makeModule<ModuleClass>(index, selector, hostCallback, hostReserved);   \
    }
