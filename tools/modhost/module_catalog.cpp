/*
 * Resolves the module a user names to a library file, loads it and lists the modules in a modules
 * folder. The constructor settles the folder once, and every later lookup uses it. resolve tries a
 * path first, then an alias or file stem in the folder. As a last resort it loads each library
 * file there to match a module's name or identifier. load and list both build on resolve. The
 * alias table is built once from host::kDeliverables and shared by all lookups.
 */
#include "module_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "deliverable_names.h"
#include "file_checks.h"
#include "library_file_check.h"
#include "modhost_error.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

// The cast to unsigned char is needed because std::tolower on a negative char value is undefined.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A name with a directory part or a library suffix is meant as a file.
bool looksLikePath(const std::string& name) {
    // A name qualifies if it contains '/' or ends in the module suffix with at least one character
    // before it; the suffix alone is not a path.
    const std::string suffix = MODHOST_MODULE_SUFFIX;
    return name.find('/') != std::string::npos ||
           (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The deliverables installed beside an installed modhost, found from the
// program's own place; empty when there are none (a modhost in a build tree).
std::string installedModulesDir() {
    // Reading /proc/self/exe finds the running program; on failure the result is empty, and the
    // constructor falls back to the build's folder.
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // lexically_normal folds any ".." in the configured relative folder; is_directory takes an
    // error_code, so a failure gives false instead of throwing.
    const fs::path dir = (self.parent_path() / MODHOST_INSTALLED_MODULES_DIR).lexically_normal();
    return fs::is_directory(dir, error) ? dir.string() : std::string{};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& ModuleCatalog::aliases() {
    // A function-local static, so the table is built once, on first use, even with several
    // threads; pairs are (alias, stem) in kDeliverables order.
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        std::vector<std::pair<std::string, std::string>> names;
        for (const host::DeliverableName& name : host::kDeliverables) names.emplace_back(name.alias, name.stem);
        return names;
    }();
    return table;
}

// Order of choice: the argument, then a non-empty ORLO_MODULES_DIR, then the installed folder,
// then MODHOST_DEFAULT_MODULES_DIR. Only a folder the user named is required to exist.
ModuleCatalog::ModuleCatalog(std::string modulesDir) : modulesDir_(std::move(modulesDir)) {
    if (!modulesDir_.empty()) {
        requireDirectory(modulesDir_, "modules folder");
        return;
    }
    const char* fromEnvironment = std::getenv("ORLO_MODULES_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        modulesDir_ = fromEnvironment;
        requireDirectory(modulesDir_, "modules folder (ORLO_MODULES_DIR)");
        return;
    }
    const std::string installed = installedModulesDir();
    modulesDir_ = !installed.empty() ? installed : MODHOST_DEFAULT_MODULES_DIR;
}

// A missing or unreadable folder, or an error midway, ends the scan quietly with what was found.
// Only regular files whose extension is the module suffix count. The result is sorted so every
// lookup and listing sees the same order.
std::vector<std::string> ModuleCatalog::libraryFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(modulesDir_, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().extension() == MODHOST_MODULE_SUFFIX)
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// An empty name is refused before any lookup, since it would otherwise build a bare-suffix
// candidate.
std::string ModuleCatalog::resolve(const std::string& name) const {
    if (name.empty()) throw ModhostError("no module named");
    if (looksLikePath(name)) {
        requireRegularFile(name, "module file");
        return name;
    }
    std::string stem = name;
    // Aliases match case-insensitively; any other name is used as the file stem exactly as typed.
    for (const auto& [alias, file] : aliases())
        if (lowered(name) == alias) stem = file;
    const fs::path candidate = fs::path(modulesDir_) / (stem + MODHOST_MODULE_SUFFIX);
    // A file present under that stem wins without loading anything.
    if (fs::is_regular_file(candidate)) return candidate.string();
    // A known deliverable whose file is absent gets its own message, rather than the slow scan and
    // a vaguer error.
    for (const auto& [alias, file] : aliases())
        if (stem == file)
            throw ModhostError("module '" + name + "' (" + file + MODHOST_MODULE_SUFFIX + ") is not built in " +
                               modulesDir_);
    // Last resort: the module's own name or identifier, as `modhost list` shows it.
    for (const std::string& file : libraryFiles()) {
        // The loader's reason is dropped; a file that fails to load is simply not a candidate.
        std::string ignored;
        auto library = host::ModuleLibrary::load(file, ignored);
        if (!library) continue;
        // Name and identifier are compared case-insensitively; the first match in sorted path
        // order is returned.
        if (auto texts = library->texts())
            if (lowered(texts->name) == lowered(name) || lowered(texts->identifier) == lowered(name)) return file;
    }
    // The error lists every alias, comma-separated, so the user sees what may be typed.
    std::string known;
    for (const auto& [alias, file] : aliases()) known += (known.empty() ? "" : ", ") + alias;
    throw ModhostError("unknown module '" + name + "': not an alias (" + known + "), a library file, or a module in " +
                       modulesDir_);
}

// resolve throws for a name it cannot place; only a found file that fails to load gets the
// loader's reason.
std::shared_ptr<host::ModuleLibrary> ModuleCatalog::load(const std::string& name) const {
    const std::string path = resolve(name);
    std::string error;
    auto library = host::ModuleLibrary::load(path, error);
    if (!library) throw ModhostError("cannot load module '" + name + "': " + error);
    return library;
}

// Folder files are kept when their stem is a deliverable stem, or all of them with `everything`;
// extra paths go through resolve and throw when unknown.
std::vector<CatalogEntry> ModuleCatalog::list(const std::vector<std::string>& extraPaths, bool everything) const {
    std::vector<std::string> files;
    for (const std::string& file : libraryFiles()) {
        const std::string stem = fs::path(file).stem().string();
        const bool deliverable = std::any_of(aliases().begin(), aliases().end(),
                                             [&](const auto& alias) { return alias.second == stem; });
        if (deliverable || everything) files.push_back(file);
    }
    for (const std::string& path : extraPaths) files.push_back(resolve(path));
    std::vector<CatalogEntry> entries;
    for (const std::string& file : files) {
        CatalogEntry entry;
        entry.path = file;
        // A file that checkLibraryFile objects to is listed with that problem and never loaded.
        if (std::optional<std::string> problem = host::checkLibraryFile(file)) {
            entry.problem = *problem;
            entries.push_back(std::move(entry));
            continue;
        }
        std::string error;
        auto library = host::ModuleLibrary::load(file, error);
        // A file that passes the check but does not load as a module is left out without a
        // message.
        if (!library) continue;  // some other library sharing the directory
        entry.generation = library->generation();
        if (auto texts = library->texts()) entry.texts = *texts;
        const std::string stem = fs::path(file).stem().string();
        // The alias comes from the file stem, so a module given by path still shows its alias when
        // its stem is a deliverable's.
        for (const auto& [alias, deliverable] : aliases())
            if (stem == deliverable) entry.alias = alias;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace modhost
