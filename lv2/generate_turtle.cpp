// Writes a plugin bundle's manifest.ttl and data file from what the
// deliverable itself answers, at build time:
//   generate_turtle ALIAS DELIVERABLE_PATH BUNDLE_DIR BINARY_FILE LICENSE_URI
#include <cstdio>
#include <fstream>
#include <string>

#include "module_library.h"
#include "plugin_catalog.h"
#include "turtle_writer.h"

namespace {

// False when the text cannot be flushed to the partial file or the rename fails; a partial file
// from a failed write is left in place.
bool writeFile(const std::string& path, const std::string& text) {
    // Written beside and renamed, so a failed build never leaves half a file.
    const std::string partial = path + ".partial";
    {
        // Truncated so that leftovers of an earlier partial file never trail the new text.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    // The stream closed at the end of the block above, so all its text is in the file before the
    // rename.
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 for wrong usage, 1 for every other failure.
    if (argc != 6) {
        std::fprintf(stderr, "usage: generate_turtle ALIAS DELIVERABLE BUNDLE_DIR BINARY LICENSE_URI\n");
        return 2;
    }
    const std::string alias = argv[1], deliverable = argv[2], bundle = argv[3], binary = argv[4], license = argv[5];
    // The alias selects the catalog entry, which gives the URI, class and signal pins; the name
    // and about text come from the loaded deliverable.
    const orlo_lv2::PluginEntry* entry = orlo_lv2::findPlugin(alias);
    if (entry == nullptr) {
        std::fprintf(stderr, "generate_turtle: no plugin is named '%s'\n", alias.c_str());
        return 1;
    }
    std::string error;
    auto library = host::ModuleLibrary::load(deliverable, error);
    if (!library) {
        std::fprintf(stderr, "generate_turtle: %s\n", error.c_str());
        return 1;
    }
    const auto texts = library->texts();
    // An instance is needed because the ports are laid out from the pins it declares.
    auto instance = library->createInstance();
    if (!texts || !instance) {
        std::fprintf(stderr, "generate_turtle: %s gives no texts or no instance\n", deliverable.c_str());
        return 1;
    }
    orlo_lv2::PluginDescription plugin;
    plugin.uri = orlo_lv2::pluginUri(*entry);
    plugin.name = texts->name;
    plugin.about = texts->aboutText;
    plugin.lv2Class = entry->lv2Class;
    plugin.licenseUri = license;
    plugin.ports = orlo_lv2::layoutPorts(instance->pins(), entry->signalPins);

    // The data file is named after the catalog entry's deliverable, not after the alias.
    const std::string dataFile = entry->deliverable + ".ttl";
    // The data file is written before manifest.ttl, which names it; if the first write fails the
    // second is never tried.
    if (!writeFile(bundle + "/" + dataFile, orlo_lv2::pluginTurtle(plugin)) ||
        !writeFile(bundle + "/manifest.ttl", orlo_lv2::manifestTurtle(plugin.uri, binary, dataFile))) {
        std::fprintf(stderr, "generate_turtle: cannot write into %s\n", bundle.c_str());
        return 1;
    }
    return 0;
}
