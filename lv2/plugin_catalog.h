// The deliverables offered as LV2 plugins: which pins of each carry signals
// (the rest of its inputs are settings) and what kind of plugin it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlo_lv2 {

struct PluginEntry {
    std::string alias;        // as modhost names it; also the last part of the URI
    std::string deliverable;  // the library's file stem
    std::string lv2Class;     // the plugin's class in the LV2 core vocabulary
    std::vector<std::string> signalPins;
};

// The project's own namespace; a plugin's URI is this plus its alias, and
// never changes once published.
inline constexpr std::string_view kUriPrefix = "urn:orlo-modules:lv2:";

const std::vector<PluginEntry>& pluginCatalog();
// The entry for an alias, or null.
const PluginEntry* findPlugin(std::string_view alias);
std::string pluginUri(const PluginEntry& entry);

}  // namespace orlo_lv2
