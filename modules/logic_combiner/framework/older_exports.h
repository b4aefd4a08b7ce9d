// The one export of an older-generation deliverable, `main` (callback), defined once
// here. A deliverable writes one line:
//     OLDER_MODULE_MAIN(logic_combiner::Module)
//
// The export must be the undecorated C symbol "main". A C++ function may not be
// called main (the compiler treats that name as the program's entry), so the
// function has another name and takes the symbol through an assembler label.
// C symbols on 32-bit Windows carry a leading underscore, so the label there
// is "_main". The compiler would pass a labelled dllexport on to the linker as
// "_main", which the linker decorates once more; the export directive is
// therefore written out by hand, naming the undecorated "main".
#pragma once

#include <new>

#include "older_record.h"

#if defined(_WIN32) && defined(__i386__)
#define OLDER_MODULE_MAIN_DECLARATION                                                              \
    extern "C" LegacyModuleRecord* olderModuleMain(HostCallback callback) __asm__("_main");         \
    __asm__(".section .drectve\n\t.ascii \" -export:main\"\n\t.text");
#else
#define OLDER_MODULE_MAIN_DECLARATION \
    MODULE_EXPORT LegacyModuleRecord* olderModuleMain(HostCallback callback) __asm__("main");
#endif

// Called by the host to make each new instance; the host is not called during
// construction. Null when the instance cannot be made.
#define OLDER_MODULE_MAIN(ModuleClass)                                     \
    OLDER_MODULE_MAIN_DECLARATION                                          \
    LegacyModuleRecord* olderModuleMain(HostCallback callback) {           \
        ModuleClass* module = new (std::nothrow) ModuleClass(callback); \
        return module != nullptr ? module->record() : nullptr;          \
    }
