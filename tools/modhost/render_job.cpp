#include "render_job.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "audio_files.h"
#include "modhost_error.h"
#include "pin_values.h"
#include "progress_bar.h"
#include "render_graph.h"

namespace modhost {

namespace {

constexpr double kDefaultSeconds = 2.0;

struct ResolvedPin {
    int node;
    int pin;
};

ResolvedPin resolvePin(RenderGraph& graph, const Endpoint& endpoint) {
    const int node = graph.findNode(endpoint.instance);
    if (node < 0) throw ModhostError("no instance named '" + endpoint.instance + "' (in " + endpoint.text() + ")");
    return {node, findPin(graph.pins(node), endpoint.pin, endpoint.instance)};
}

const host::PinDescription& describe(RenderGraph& graph, ResolvedPin pin) {
    return graph.pins(pin.node)[size_t(pin.pin)];
}

std::string pinText(RenderGraph& graph, ResolvedPin pin) {
    return graph.nodeName(pin.node) + "." + describe(graph, pin).name;
}

struct Output {
    std::vector<ResolvedPin> sources;
    std::unique_ptr<OutputFile> file;
};

}  // namespace

void renderPatch(const Patch& patch, const ModuleCatalog& catalog, const RenderOptions& options, std::ostream& log) {
    checkRenderSettings(patch);
    RenderGraph graph(patch.rate, patch.block);
    for (const PatchInstance& instance : patch.instances) {
        if (instance.name.empty() || instance.name.find('.') != std::string::npos)
            throw ModhostError("instance name '" + instance.name + "' is empty or contains '.'");
        graph.addNode(instance.name, catalog.load(instance.module));
    }

    double longestFile = 0.0;
    for (const FileInput& input : patch.files) {
        const ResolvedPin pin = resolvePin(graph, input.pin);
        const host::PinDescription& description = describe(graph, pin);
        if (description.direction != PinDirection::input || description.dataType != PinDataType::audio)
            throw ModhostError(pinText(graph, pin) + " is not an audio input, so it cannot play a file");
        std::vector<float> samples = readAudioChannel(parseFileReference(input.file), patch.rate);
        longestFile = std::max(longestFile, double(samples.size()) / patch.rate);
        graph.setFileInput(pin.node, pin.pin, std::move(samples));
    }
    const double seconds = patch.seconds.value_or(longestFile > 0.0 ? longestFile : kDefaultSeconds);
    const auto totalFrames = static_cast<int64_t>(std::llround(seconds * patch.rate));
    if (totalFrames < 1 || totalFrames >= (int64_t(1) << 31))
        throw ModhostError("a length of " + std::to_string(seconds) + " seconds cannot be rendered");

    for (const PinSetting& setting : patch.settings) {
        const ResolvedPin pin = resolvePin(graph, setting.pin);
        const PinValue value = parsePinValue(describe(graph, pin), setting.value, pinText(graph, pin));
        const auto frame = static_cast<int64_t>(std::llround(setting.atSeconds * patch.rate));
        if (frame >= totalFrames)
            throw ModhostError(pinText(graph, pin) + " changes at " + std::to_string(setting.atSeconds) +
                               " s, after the end of the render");
        graph.setConstant(pin.node, pin.pin, value, static_cast<int32_t>(frame));
    }

    for (const Connection& connection : patch.connections) {
        const ResolvedPin from = resolvePin(graph, connection.from);
        const ResolvedPin to = resolvePin(graph, connection.to);
        if (describe(graph, from).direction != PinDirection::output)
            throw ModhostError("connection from " + pinText(graph, from) + ": it is not an output");
        if (describe(graph, to).direction != PinDirection::input)
            throw ModhostError("connection to " + pinText(graph, to) + ": it is not an input");
        if (describe(graph, from).dataType != PinDataType::audio || describe(graph, to).dataType != PinDataType::audio)
            throw ModhostError("connection " + pinText(graph, from) + " -> " + pinText(graph, to) +
                               ": only audio pins can be connected");
        graph.connect(from.node, from.pin, to.node, to.pin);
    }

    std::vector<Output> outputs;
    for (const PatchOutput& wanted : patch.outputs) {
        Output output;
        for (const Endpoint& endpoint : wanted.sources) {
            if (endpoint.pin == kAllOutputs) {
                const int node = graph.findNode(endpoint.instance);
                if (node < 0) throw ModhostError("no instance named '" + endpoint.instance + "'");
                for (const host::PinDescription& pin : graph.pins(node))
                    if (pin.direction == PinDirection::output && pin.dataType == PinDataType::audio)
                        output.sources.push_back({node, pin.index});
                if (output.sources.empty()) throw ModhostError(endpoint.instance + " has no audio output");
                continue;
            }
            const ResolvedPin pin = resolvePin(graph, endpoint);
            if (describe(graph, pin).direction != PinDirection::output || describe(graph, pin).dataType != PinDataType::audio)
                throw ModhostError(pinText(graph, pin) + " is not an audio output, so it cannot go to a file");
            output.sources.push_back(pin);
        }
        if (wanted.file.empty()) throw ModhostError("an output has no file name");
        for (const Output& earlier : outputs)
            if (earlier.file->path() == wanted.file) throw ModhostError("two outputs write '" + wanted.file + "'");
        const std::optional<std::string> format = options.format ? options.format : wanted.format;
        output.file = std::make_unique<OutputFile>(wanted.file, static_cast<int>(output.sources.size()), patch.rate,
                                                   format ? std::optional(parseSampleFormat(*format)) : std::nullopt);
        outputs.push_back(std::move(output));
    }

    graph.start(totalFrames);
    std::vector<float> interleaved;
    ProgressBar progress(options.progress);
    for (int64_t done = 0; done < totalFrames;) {
        if (options.interrupted != nullptr && *options.interrupted != 0) throw ModhostError("interrupted");
        const auto frames = static_cast<int32_t>(std::min<int64_t>(patch.block, totalFrames - done));
        graph.renderBlock(frames);
        for (Output& output : outputs) {
            const size_t channels = output.sources.size();
            interleaved.resize(size_t(frames) * channels);
            for (size_t channel = 0; channel < channels; ++channel) {
                const float* buffer = graph.pinBuffer(output.sources[channel].node, output.sources[channel].pin);
                for (int32_t i = 0; i < frames; ++i) interleaved[size_t(i) * channels + channel] = buffer[i];
            }
            output.file->write(interleaved.data(), frames);
        }
        done += frames;
        progress.update(done, totalFrames);
    }

    // Every file complete before any takes its name: a failure leaves none behind.
    for (Output& output : outputs) output.file->finish();
    for (Output& output : outputs) output.file->commit();
    for (const Output& output : outputs) {
        if (output.file->clippedSamples() == 0) continue;
        char peak[64];
        std::snprintf(peak, sizeof peak, "%.3f (%+.1f dBFS)", double(output.file->peak()),
                      20.0 * std::log10(double(output.file->peak())));
        log << "modhost: warning: " << output.file->path() << ": " << output.file->clippedSamples()
            << " samples beyond +-1.0, peak " << peak << "\n";
    }
    if (options.verbose) {
        for (const Output& output : outputs)
            log << "modhost: " << output.file->path() << ": peak " << output.file->peak() << "\n";
        for (int node : graph.runOrder()) {
            const NodeStats stats = graph.stats(node);
            log << "modhost: " << graph.nodeName(node) << ": " << stats.processCalls << " process calls, "
                << stats.eventsDelivered << " events, " << stats.framesAsleep << " frames asleep\n";
        }
    }
}

}  // namespace modhost
