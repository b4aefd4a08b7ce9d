// The LV2 entry of one bundle's plugin. Built once per deliverable, with
// ORLO_LV2_ALIAS naming the plugin and ORLO_LV2_DELIVERABLE the library file
// that sits beside this one in the bundle.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plugin_adapter.h"
#include "plugin_catalog.h"

namespace {

using orlo_lv2::PluginAdapter;

// The framework's own block size, for hosts that announce none.
constexpr int32_t kDefaultBlockSize = 1024;
// Keeps the per-pin buffers of a host announcing an absurd length bounded.
constexpr int32_t kLargestBlockSize = 1 << 16;

// Walks the host's null-terminated feature array; a null array or an absent URI gives null.
const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features)
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    return nullptr;
}

// The host's largest block, else its nominal one, from the options feature.
int32_t announcedBlockSize(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    // Both the URID map and the options list are needed to read the lengths; without either the
    // 1024 default applies.
    if (map == nullptr || options == nullptr) return kDefaultBlockSize;
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalLength = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    int32_t maximum = 0, nominal = 0;
    // The options array ends with an entry whose key is zero and whose value is null, as LV2
    // options lists do.
    for (const LV2_Options_Option* option = options; option->key != 0 || option->value != nullptr; ++option) {
        // Only 32-bit atom integers are read; an option of another type or size is skipped rather
        // than reinterpreted.
        if (option->type != atomInt || option->size != sizeof(int32_t) || option->value == nullptr) continue;
        const int32_t value = *static_cast<const int32_t*>(option->value);
        if (option->key == maxLength) maximum = value;
        else if (option->key == nominalLength) nominal = value;
    }
    // The maximum wins over the nominal length: a maximum of 4096 with a nominal 256 gives 4096,
    // and a host announcing 200000 is cut to 65536.
    const int32_t announced = maximum > 0 ? maximum : nominal;
    if (announced <= 0) return kDefaultBlockSize;
    return announced < kLargestBlockSize ? announced : kLargestBlockSize;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    const orlo_lv2::PluginEntry* entry = orlo_lv2::findPlugin(ORLO_LV2_ALIAS);
    // Rejects a missing bundle path and a non-finite or non-positive sample rate before any
    // library is loaded.
    if (entry == nullptr || bundlePath == nullptr || !std::isfinite(rate) || rate <= 0.0) return nullptr;
    std::string path = bundlePath;
    // Adds a separator only when it is missing, so "/plugins/x.lv2" and "/plugins/x.lv2/" give the
    // same library path.
    if (!path.empty() && path.back() != '/') path += '/';
    path += ORLO_LV2_DELIVERABLE;
    // Ownership passes to the host as a raw handle, which cleanup later deletes; a failed create
    // gives a null handle.
    return PluginAdapter::create(*entry, path, rate, announcedBlockSize(features)).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    static_cast<PluginAdapter*>(handle)->connectPort(port, data);
}
void activate(LV2_Handle handle) { static_cast<PluginAdapter*>(handle)->activate(); }
void run(LV2_Handle handle, uint32_t frames) { static_cast<PluginAdapter*>(handle)->run(frames); }
void deactivate(LV2_Handle handle) { static_cast<PluginAdapter*>(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete static_cast<PluginAdapter*>(handle); }
const void* extensionData(const char*) { return nullptr; }

const std::string& uri() {
    // Built once and kept static, so the c_str handed to the descriptor stays valid for the
    // program's life.
    static const std::string text = orlo_lv2::pluginUri(*orlo_lv2::findPlugin(ORLO_LV2_ALIAS));
    return text;
}

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptor = {uri().c_str(), instantiate, connectPort, activate,
                                              run,           deactivate,  cleanup,     extensionData};
    // Each binary holds one plugin, so only index 0 has a descriptor.
    return index == 0 ? &descriptor : nullptr;
}
