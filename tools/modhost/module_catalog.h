// Finds deliverables: by short alias, by path, by file stem or by module name
// in the modules directory (the build's own unless told otherwise).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_library.h"

namespace modhost {

struct CatalogEntry {
    std::string path;
    std::string alias;  // empty when the module has none
    host::Generation generation = host::Generation::newer;
    host::ModuleTexts texts;
    // Why the file cannot be used (damaged, not for this machine); the other
    // fields are empty then.
    std::string problem;
};

class ModuleCatalog {
public:
    // `modulesDir` empty: ORLO_MODULES_DIR from the environment, else the
    // installed deliverables beside an installed modhost, else the build's own.
    // A folder named by the user either way must exist (throws ModhostError).
    explicit ModuleCatalog(std::string modulesDir = {});

    const std::string& modulesDir() const { return modulesDir_; }

    // The path of the module a user named; throws ModhostError when there is none.
    std::string resolve(const std::string& name) const;
    // Loads what resolve() found; throws ModhostError with the loader's reason.
    std::shared_ptr<host::ModuleLibrary> load(const std::string& name) const;

    // The deliverables in the directory (with `everything`, every module there,
    // test fixtures too), then `extraPaths`, each sorted by path. Damaged
    // library files come with their problem; other libraries that are not
    // modules are left out.
    std::vector<CatalogEntry> list(const std::vector<std::string>& extraPaths, bool everything = false) const;

    // The short names users may type, with the deliverable file stem each stands for.
    static const std::vector<std::pair<std::string, std::string>>& aliases();

private:
    std::vector<std::string> libraryFiles() const;
    std::string modulesDir_;
};

}  // namespace modhost
