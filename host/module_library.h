// A module deliverable loaded by path: its generation, its texts, and the
// instances made from it. The library stays loaded while any instance lives.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "older_record.h"
#include "instances.h"
#include "module_instance.h"
#include "module_record.h"
#include "shared_library.h"

namespace host {

struct ModuleTexts {
    std::string name;
    std::string identifier;
    std::string aboutText;
};

using GetModulePropertiesEntry = int32_t (*)(int32_t index, ModuleInfo* info);

class ModuleLibrary : public std::enable_shared_from_this<ModuleLibrary> {
public:
    // Loads a deliverable of either generation; null with a reason in `error` when
    // the file is damaged or not for this machine (checked before the system
    // loader sees it), cannot be loaded, or exports neither generation's entry points.
    static std::shared_ptr<ModuleLibrary> load(const std::string& path, std::string& error);

    Generation generation() const { return generation_; }
    const std::string& path() const { return library_->path(); }

    // The module type's texts: getModuleProperties (newer) or getModuleInfo of a
    // short-lived instance (older). Nullopt when the module gives none.
    std::optional<ModuleTexts> texts();

    // A new instance with the host side attached; null when the module makes none.
    std::unique_ptr<ModuleInstance> createInstance();

    // The raw exports, for tests of the contract itself (null where absent).
    GetModulePropertiesEntry getModuleProperties() const { return getModuleProperties_; }
    MakeModuleEntry makeModule() const { return makeModule_; }
    OlderMainEntry olderMain() const { return main_; }

private:
    explicit ModuleLibrary(std::unique_ptr<SharedLibrary> library) : library_(std::move(library)) {}

    std::unique_ptr<SharedLibrary> library_;
    Generation generation_ = Generation::newer;
    GetModulePropertiesEntry getModuleProperties_ = nullptr;
    MakeModuleEntry makeModule_ = nullptr;
    OlderMainEntry main_ = nullptr;
};

// The host callback both generations receive; finds the instance by its record.
int32_t hostCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

}  // namespace host
