/*
 * Maps each deliverable alias to its LV2 plugin class and signal pins, building the catalog once
 * in a function-local static that lookup by alias and URI building both read.
 */
#include "plugin_catalog.h"

#include "deliverable_names.h"

namespace orlo_lv2 {

const std::vector<PluginEntry>& pluginCatalog() {
    // By alias, in the order of the deliverables' list.
    struct Role {
        std::string_view alias;
        std::string lv2Class;
        std::vector<std::string> signalPins;
    };
    static const Role roles[] = {
        {"oscillator", "OscillatorPlugin", {"Sync"}},
        {"reverb", "ReverbPlugin", {"Input"}},
        {"vocoder", "SpectralPlugin", {"Carrier", "Modulator"}},
        {"logic", "UtilityPlugin", {"Input", "Gate"}},
    };
    static const std::vector<PluginEntry> entries = [] {
        std::vector<PluginEntry> list;
        // Only aliases present in both lists produce an entry, so a deliverable with no role, or a
        // role with no deliverable, is left out.
        for (const host::DeliverableName& name : host::kDeliverables)
            for (const Role& role : roles)
                if (role.alias == name.alias)
                    list.push_back({std::string(name.alias), std::string(name.stem), role.lv2Class, role.signalPins});
        return list;
    }();
    return entries;
}

const PluginEntry* findPlugin(std::string_view alias) {
    for (const PluginEntry& entry : pluginCatalog())
        if (entry.alias == alias) return &entry;
    return nullptr;
}

std::string pluginUri(const PluginEntry& entry) { return std::string(kUriPrefix) + entry.alias; }

}  // namespace orlo_lv2
