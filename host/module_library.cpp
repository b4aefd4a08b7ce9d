/*
 * Loads a module deliverable, decides its generation from its exports, and makes texts and
 * instances from it. load checks the file, opens it, looks for getModuleProperties and makeModule
 * together and falls back to main, keeping whichever entry points it found; texts and
 * createInstance then branch on the generation recorded there. Each instance receives a shared
 * pointer to the library, which keeps it loaded while the instance lives.
 */
#include "module_library.h"

#include <cstring>

#include "library_file_check.h"

namespace host {

std::shared_ptr<ModuleLibrary> ModuleLibrary::load(const std::string& path, std::string& error) {
    // Checked first: the system loader may crash on a damaged file rather than fail.
    if (std::optional<std::string> problem = checkLibraryFile(path)) {
        error = *problem;
        return nullptr;
    }
    std::unique_ptr<SharedLibrary> shared = SharedLibrary::open(path, error);
    if (!shared) return nullptr;
    // Built with new because the constructor is private; it must be owned by a shared_ptr before
    // createInstance can call shared_from_this.
    std::shared_ptr<ModuleLibrary> library(new ModuleLibrary(std::move(shared)));
    library->getModuleProperties_ =
        reinterpret_cast<GetModulePropertiesEntry>(library->library_->symbol("getModuleProperties"));
    library->makeModule_ = reinterpret_cast<MakeModuleEntry>(library->library_->symbol("makeModule"));
    // Both newer entries must be present; a library exporting only one of them is tried as older,
    // through main.
    if (library->getModuleProperties_ != nullptr && library->makeModule_ != nullptr) {
        library->generation_ = Generation::newer;
        return library;
    }
    library->main_ = reinterpret_cast<OlderMainEntry>(library->library_->symbol("main"));
    if (library->main_ != nullptr) {
        library->generation_ = Generation::older;
        return library;
    }
    error = "'" + path + "' is not a module: it exports neither getModuleProperties and makeModule nor main";
    return nullptr;
}

std::optional<ModuleTexts> ModuleLibrary::texts() {
    ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    if (generation_ == Generation::newer) {
        // Only index 0 is asked for; a zero return means no texts.
        if (getModuleProperties_(0, &info) == 0) return std::nullopt;
    } else {
        // The older generation gives its texts only through an instance, so one is made here and
        // dropped when this branch ends.
        std::unique_ptr<ModuleInstance> instance = createInstance();
        if (!instance || instance->dispatch(older::DispatcherOpcode::getModuleInfo, 0, 0, &info) == 0)
            return std::nullopt;
    }
    // Null text pointers become empty strings.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    return ModuleTexts{text(info.name), text(info.identifier), text(info.aboutText)};
}

std::unique_ptr<ModuleInstance> ModuleLibrary::createInstance() {
    if (generation_ == Generation::newer) {
        auto instance = std::make_unique<NewerInstance>(shared_from_this(), makeModule_);
        // A newer instance that holds no record is discarded instead of returned.
        if (instance->record() == nullptr) return nullptr;
        return instance;
    }
    // The older main receives hostCallback, through which the module's later requests reach the
    // instance that holds this record.
    LegacyModuleRecord* record = main_(&hostCallback);
    if (record == nullptr) return nullptr;
    return std::make_unique<OlderInstance>(shared_from_this(), record);
}

}  // namespace host
