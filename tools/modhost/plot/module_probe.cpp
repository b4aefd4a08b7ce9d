/*
 * Measures a module by running a single instance in its own one-node render graph. renderProbe
 * first sets the constant pin values, then attaches the sample inputs. It then finds the first
 * audio output and renders the requested length in 256-sample blocks, appending that output after
 * each block. probeInput creates an instance only to read its pin descriptions, and looks for an
 * input with the given name and data type.
 */
#include "module_probe.h"

#include "modhost_error.h"
#include "pin_values.h"
#include "render_graph.h"

namespace modhost::plot {

namespace {
constexpr int kBlock = 256;
}

std::vector<float> renderProbe(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                               const ProbeSetup& setup, int64_t frames, int rate) {
    RenderGraph graph(rate, kBlock);
    const int node = graph.addNode(name, library);
    const std::vector<host::PinDescription>& pins = graph.pins(node);
    for (const auto& [pinName, text] : setup.values) {
        const int32_t pin = findPin(pins, pinName, name);
        // Each value text is parsed against its pin's description. The pin is named module.pin so
        // that a message can point at the exact setting.
        graph.setConstant(node, pin, parsePinValue(pins[size_t(pin)], text, name + "." + pins[size_t(pin)].name));
    }
    for (const auto& [pinName, samples] : setup.inputs) graph.setFileInput(node, findPin(pins, pinName, name), samples);

    int output = -1;
    // Only the first audio output in pin order is rendered; any later outputs are ignored.
    for (const host::PinDescription& pin : pins)
        if (pin.direction == PinDirection::output && pin.dataType == PinDataType::audio) {
            output = pin.index;
            break;
        }
    if (output < 0) throw ModhostError(name + " has no audio output");

    graph.start(frames);
    std::vector<float> rendered;
    rendered.reserve(size_t(frames));
    // The last block is shortened to what remains. For example, 1000 frames render as 256, 256,
    // 256 and then 232.
    while (int64_t(rendered.size()) < frames) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kBlock, frames - int64_t(rendered.size())));
        graph.renderBlock(count);
        const float* buffer = graph.pinBuffer(node, output);
        rendered.insert(rendered.end(), buffer, buffer + count);
    }
    return rendered;
}

host::PinDescription probeInput(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                                const std::string& pinName, PinDataType type) {
    // This instance is used only for its pin list and is not connected to any graph.
    auto instance = library->createInstance();
    if (!instance) throw ModhostError("module '" + name + "' made no instance");
    for (const host::PinDescription& pin : instance->pins())
        if (pin.name == pinName && pin.direction == PinDirection::input && pin.dataType == type) return pin;
    throw ModhostError(name + " has no " + describeType(type) + " input called '" + pinName + "'");
}

}  // namespace modhost::plot
