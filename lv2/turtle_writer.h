// The Turtle data of one plugin bundle, written from the module's own answers.
#pragma once

#include <string>
#include <vector>

#include "plugin_catalog.h"
#include "port_layout.h"

namespace orlo_lv2 {

struct PluginDescription {
    std::string uri;
    std::string name;  // the module's display name
    std::string about;
    std::string lv2Class;
    std::string licenseUri;
    std::vector<PortSpec> ports;
};

// manifest.ttl: the plugin, its binary and its data file (both bundle-relative).
std::string manifestTurtle(const std::string& uri, const std::string& binary, const std::string& dataFile);
// The plugin's own data: texts, licence and every port.
std::string pluginTurtle(const PluginDescription& plugin);

}  // namespace orlo_lv2
