// A small LV2 host on lilv for the tests: loads this build's bundles, makes
// plugin instances with or without a block length announced, and connects
// ports by symbol, as any LV2 host does.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2_test {

// Joined with a plugin alias to form its URI, so "reverb" looks up kUriPrefix + "reverb".
inline const std::string kUriPrefix = "urn:orlo-modules:lv2:";

// The lilv world over this build's bundles only.
class World {
public:
    World() {
        // The third argument 1 replaces any LV2_PATH already set, and it has to be set before
        // lilv_world_load_all, which searches that path. The variable stays set for the rest of
        // the process.
        setenv("LV2_PATH", LV2_BUNDLES_DIR, 1);
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
    }
    ~World() { lilv_world_free(world_); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Returns null when no loaded plugin has that URI. The returned pointer belongs to the world,
    // so it is only usable while this World lives.
    const LilvPlugin* plugin(const std::string& alias) const {
        LilvNode* uri = lilv_new_uri(world_, (kUriPrefix + alias).c_str());
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        return found;
    }
    LilvWorld* get() const { return world_; }

private:
    LilvWorld* world_;
};

// URIDs for the options feature; mapped only while instantiating.
class UridMap {
public:
    // The handle is this object's address, so every map call lands in this object's ids_. A copy
    // would keep pointing at the original.
    UridMap() : map_{this, &UridMap::map} {}
    LV2_URID_Map* feature() { return &map_; }

private:
    // Ids are handed out in order of first request, starting at 1, so 0 is never returned. emplace
    // keeps an existing entry, so asking for the same URI again gives the same id. For example,
    // maxBlockLength gets 1 and Int gets 2.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids_;
        auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_;
};

// One plugin instance. `maxBlock` > 0 announces that block length through
// the options feature (as jalv and most hosts do); 0 announces none (as lv2apply).
class Plugin {
public:
    // An unknown alias leaves plugin_ null and returns at once: instance_ stays null, so valid()
    // is false and controls_ stays empty.
    Plugin(const World& world, const std::string& alias, double rate, int32_t maxBlock = 0)
        : world_(world), plugin_(world.plugin(alias)), maxBlock_(maxBlock) {
        if (plugin_ == nullptr) return;
        std::vector<const LV2_Feature*> features;
        // Both features are locals, and they are passed only when maxBlock_ is positive. With 0
        // the plugin is offered no feature at all, not even the URID map.
        LV2_Feature mapFeature{LV2_URID__map, urids_.feature()};
        LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
        if (maxBlock_ > 0) {
            LV2_URID_Map* map = urids_.feature();
            // The value points at the member maxBlock_ and the list ends with an all-zero entry,
            // so both must outlive any read the plugin makes of its options.
            options_ = {
                {LV2_OPTIONS_INSTANCE, 0, map->map(map->handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                 map->map(map->handle, LV2_ATOM__Int), &maxBlock_},
                {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
            };
            optionsFeature.data = options_.data();
            features.push_back(&mapFeature);
            features.push_back(&optionsFeature);
        }
        // LV2 feature lists end with a null pointer.
        features.push_back(nullptr);
        instance_ = lilv_plugin_instantiate(plugin_, rate, features.data());
        // One float slot per port, indexed by port number, including non-control ports. Control
        // ports are connected to these slots, so the vector must not be resized afterwards.
        controls_.assign(lilv_plugin_get_num_ports(plugin_), 0.0f);
        // Every control port starts at its default, connected, as hosts do.
        std::vector<float> defaults(controls_.size(), 0.0f);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        for (uint32_t port = 0; port < controls_.size(); ++port) {
            if (!isControl(port)) continue;
            controls_[port] = defaults[port];
            connect(port, &controls_[port]);
        }
    }
    ~Plugin() {
        if (instance_ != nullptr) lilv_instance_free(instance_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool valid() const { return instance_ != nullptr; }
    uint32_t port(const std::string& symbol) const {
        LilvNode* node = lilv_new_string(world_.get(), symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
        lilv_node_free(node);
        return port != nullptr ? lilv_port_get_index(plugin_, port) : UINT32_MAX;
    }
    void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance_, port, data); }
    void connect(const std::string& symbol, void* data) { connect(port(symbol), data); }
    // Writes into the slot the port is already connected to, so the new value is seen at the next
    // run without reconnecting.
    void set(const std::string& symbol, float value) { controls_[port(symbol)] = value; }
    void activate() { lilv_instance_activate(instance_); }
    void deactivate() { lilv_instance_deactivate(instance_); }
    void run(uint32_t frames) { lilv_instance_run(instance_, frames); }

private:
    bool isControl(uint32_t index) const {
        LilvNode* control = lilv_new_uri(world_.get(), LV2_CORE__ControlPort);
        const bool is = lilv_port_is_a(plugin_, lilv_plugin_get_port_by_index(plugin_, index), control);
        lilv_node_free(control);
        return is;
    }

    // Borrowed: the World must outlive this Plugin, since port() and isControl() use it.
    const World& world_;
    const LilvPlugin* plugin_;
    int32_t maxBlock_;
    UridMap urids_;
    std::vector<LV2_Options_Option> options_;
    std::vector<float> controls_;
    LilvInstance* instance_ = nullptr;
};

}  // namespace lv2_test
