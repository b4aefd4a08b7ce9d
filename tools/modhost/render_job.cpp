/*
 * Turns a parsed patch into rendered files. renderPatch checks the settings and output paths, then
 * builds a RenderGraph from instances, file inputs, timed pin changes and connections, opens one
 * OutputFile per output, starts the graph and drives it block by block. The length comes from the
 * patch, else from the longest file input, else two seconds, plus a tail that is either fixed or
 * ends once every output has been silent long enough. The steps run in a fixed order: instances
 * must exist before any pin resolves, the length needs the file inputs, and every output is
 * finished before any is committed.
 */
#include "render_job.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "audio_files.h"
#include "file_checks.h"
#include "modhost_error.h"
#include "pin_values.h"
#include "progress_bar.h"
#include "render_graph.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

// Used when the patch sets no length and no file input has any samples, so the longest file is 0
// seconds.
constexpr double kDefaultSeconds = 2.0;

// A pin as graph indexes: the node from findNode and the pin's position in that node's pin list.
struct ResolvedPin {
    int node;
    int pin;
};

// An unknown instance fails here with the whole endpoint text; the pin name is looked up by
// findPin within that instance's pins.
ResolvedPin resolvePin(RenderGraph& graph, const Endpoint& endpoint) {
    const int node = graph.findNode(endpoint.instance);
    if (node < 0) throw ModhostError("no instance named '" + endpoint.instance + "' (in " + endpoint.text() + ")");
    return {node, findPin(graph.pins(node), endpoint.pin, endpoint.instance)};
}

// pin.pin is used directly as an index into pins(), so it must come from resolvePin or a
// PinDescription's index.
const host::PinDescription& describe(RenderGraph& graph, ResolvedPin pin) {
    return graph.pins(pin.node)[size_t(pin.pin)];
}

// The "instance.pin" form used in every message below.
std::string pinText(RenderGraph& graph, ResolvedPin pin) {
    return graph.nodeName(pin.node) + "." + describe(graph, pin).name;
}

// sources[i] feeds channel i of the interleaved frames written to the file.
struct Output {
    std::vector<ResolvedPin> sources;
    std::unique_ptr<OutputFile> file;
};

// An automatic tail ends once every output has stayed below this level
// (about -96 dBFS, under a 16-bit file's last step) for kSilentSeconds.
constexpr float kSilenceLevel = 1.0f / 65536.0f;
// At 48000 Hz this becomes llround(0.5 * 48000) = 24000 consecutive silent frames.
constexpr double kSilentSeconds = 0.5;

// Frame to seconds with three decimals, e.g. frame 66150 at 44100 Hz gives "1.500 s".
std::string secondsText(int64_t frame, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(frame) / rate);
    return text;
}

// Default stream formatting, so 2.0 prints as "2" and 0.25 as "0.25".
std::string shortNumber(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Any kind other than the first three falls to the default and is named as negative infinity.
const char* faultName(SampleFault kind) {
    switch (kind) {
    case SampleFault::clipped: return "a sample beyond +-1.0";
    case SampleFault::nan: return "a NaN sample";
    case SampleFault::positiveInfinity: return "a +inf sample";
    default: return "a -inf sample";
    }
}

// The earliest clipped or non-finite sample written so far, for --strict.
std::string strictFailure(RenderGraph& graph, const Output& output, int rate) {
    // Starting at INT64_MAX lets any kind with a nonzero count take the place; with the strict
    // comparison a tie keeps the kind with the lower index.
    SampleFault first = SampleFault::clipped;
    int64_t firstFrame = INT64_MAX;
    for (size_t kind = 0; kind < kSampleFaultKinds; ++kind) {
        const FaultCount& fault = output.file->fault(SampleFault(kind));
        if (fault.count != 0 && fault.firstFrame < firstFrame) {
            first = SampleFault(kind);
            firstFrame = fault.firstFrame;
        }
    }
    const FaultCount& fault = output.file->fault(first);
    const std::string shown = output.file->toStandardOutput() ? "standard output" : output.file->path();
    // firstChannel indexes sources because channel i of the file was written from sources[i].
    return "--strict: " + shown + ": " + faultName(first) + " at " + secondsText(fault.firstFrame, rate) +
           " from " + pinText(graph, output.sources[size_t(fault.firstChannel)]);
}

// One line per kind of sample the file could not hold as it was.
void reportSampleFaults(RenderGraph& graph, const Output& output, int rate, std::ostream& log) {
    // Standard output is recognised here by comparing the path with kStandardStream.
    const std::string& path = output.file->path();
    const std::string shown = path == kStandardStream ? "standard output" : path;
    const FaultCount& clipped = output.file->fault(SampleFault::clipped);
    if (clipped.count != 0) {
        char peak[64];
        // The peak in dBFS, e.g. a peak of 2.0 gives 20 * log10(2) = +6.0 dBFS.
        std::snprintf(peak, sizeof peak, "%.3f (%+.1f dBFS)", double(output.file->peak()),
                      20.0 * std::log10(double(output.file->peak())));
        log << "modhost: warning: " << shown << ": " << clipped.count << " samples beyond +-1.0, peak " << peak << "\n";
    }
    // Each non-finite kind gets its own line; how it reached the file depends on the format: a
    // float file keeps it, otherwise NaN becomes 0 and infinities full scale.
    const std::pair<SampleFault, const char*> nonFinite[] = {
        {SampleFault::nan, "NaN"}, {SampleFault::positiveInfinity, "+inf"}, {SampleFault::negativeInfinity, "-inf"}};
    for (const auto& [kind, name] : nonFinite) {
        const FaultCount& fault = output.file->fault(kind);
        if (fault.count == 0) continue;
        log << "modhost: warning: " << shown << ": " << fault.count << " " << name << " samples, the first at "
            << secondsText(fault.firstFrame, rate) << " from " << pinText(graph, output.sources[size_t(fault.firstChannel)])
            << " ("
            << (output.file->holdsFloat() ? "kept in the float file"
                : kind == SampleFault::nan ? "written as 0" : "written at full scale")
            << ")\n";
    }
}

// Refuses outputs that would replace an input of the same render, however spelt.
void checkOutputsAgainstInputs(const Patch& patch) {
    // Every file input path and the patch file, each with its description for the error message.
    std::vector<std::pair<std::string, std::string>> inputs;  // path, what it is
    for (const FileInput& input : patch.files)
        inputs.emplace_back(parseFileReference(input.file).path, "an input file of " + input.pin.text());
    if (!patch.patchFile.empty()) inputs.emplace_back(patch.patchFile, "the patch file");
    for (const PatchOutput& output : patch.outputs) {
        // Output to standard output cannot replace a file, and inputs read from standard input are
        // skipped below for the same reason.
        if (output.file == kStandardStream) continue;
        for (const auto& [path, what] : inputs)
            if (path != kStandardStream && sameFile(output.file, path))
                throw ModhostError("output file '" + output.file + "' is " + what + " ('" + path + "'): choose another name");
    }
}

// Standard-stream names match only each other; other paths are compared after weakly_canonical, so
// "a/../b.wav" and "b.wav" count as one, with the names as written compared when an error is
// reported.
bool sameOutput(const std::string& a, const std::string& b) {
    if (a == kStandardStream || b == kStandardStream) return a == b;
    std::error_code error;
    const fs::path first = fs::weakly_canonical(a, error);
    const fs::path second = fs::weakly_canonical(b, error);
    return error ? a == b : first == second;
}

void addInstances(RenderGraph& graph, const Patch& patch, const ModuleCatalog& catalog) {
    for (const PatchInstance& instance : patch.instances) {
        // A '.' would clash with the INSTANCE.PIN form that endpoints and messages use.
        if (instance.name.empty() || instance.name.find('.') != std::string::npos)
            throw ModhostError("instance name '" + instance.name + "' is empty or contains '.'");
        // Node indexes follow the order of patch.instances, one loaded library per instance.
        graph.addNode(instance.name, catalog.load(instance.module));
    }
}

// Every file input in place; the longest one's length in seconds (0 without any).
double addFileInputs(RenderGraph& graph, const Patch& patch) {
    // Each file is read at the patch rate, so its sample count divided by the rate gives its
    // length in seconds.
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
    return longestFile;
}

struct RenderLength {
    double seconds;        // the patch's length, without its tail
    int64_t lengthFrames;
    int64_t totalFrames;   // with a fixed tail, or an automatic one's bound
};

// E.g. no length given, longest file 3.2 s, rate 48000, fixed tail 1 s: lengthFrames 153600 and
// totalFrames 201600. totalFrames must stay below 2^31 (about 12.4 hours at 48000 Hz), since
// frames later travel as int32_t.
RenderLength decideLength(const Patch& patch, double longestFile) {
    const double seconds = patch.seconds.value_or(longestFile > 0.0 ? longestFile : kDefaultSeconds);
    const auto lengthFrames = static_cast<int64_t>(std::llround(seconds * patch.rate));
    // A fixed tail is part of the length; an automatic one may end the render early.
    const auto tailFrames = static_cast<int64_t>(std::llround(patch.tail.seconds * patch.rate));
    const int64_t totalFrames = lengthFrames + tailFrames;
    // A length that rounds to zero frames is refused, e.g. 0.00001 s at 48000 Hz.
    if (lengthFrames < 1 || totalFrames >= (int64_t(1) << 31))
        throw ModhostError("a length of " + shortNumber(seconds + patch.tail.seconds) + " seconds cannot be rendered");
    return {seconds, lengthFrames, totalFrames};
}

void addTimedChanges(RenderGraph& graph, const Patch& patch, const RenderLength& length, std::ostream& log) {
    const double seconds = length.seconds;
    const int64_t lengthFrames = length.lengthFrames;
    // Timed changes from the end of the length on are not rendered; they are
    // checked all the same, and named once.
    int64_t skipped = 0;
    // The note names the earliest skipped change by time, not the first in patch order.
    const PinSetting* firstSkipped = nullptr;
    for (const PinSetting& setting : patch.settings) {
        const ResolvedPin pin = resolvePin(graph, setting.pin);
        // The pin and value are checked before the frame is, so a bad name or value fails even for
        // a change that would be skipped.
        const PinValue value = parsePinValue(describe(graph, pin), setting.value, pinText(graph, pin));
        // E.g. 1.25 s at 44100 Hz gives frame 55125.
        const auto frame = static_cast<int64_t>(std::llround(setting.atSeconds * patch.rate));
        // A change exactly at lengthFrames is skipped too, so no timed change lands in the tail.
        if (frame >= lengthFrames) {
            ++skipped;
            if (firstSkipped == nullptr || setting.atSeconds < firstSkipped->atSeconds) firstSkipped = &setting;
            continue;
        }
        // The frame fits int32_t because it is below lengthFrames, which decideLength keeps under
        // 2^31.
        graph.setConstant(pin.node, pin.pin, value, static_cast<int32_t>(frame));
    }
    if (firstSkipped != nullptr)
        log << "modhost: note: " << skipped << (skipped == 1 ? " timed change" : " timed changes")
            << " at or after the end (" << shortNumber(seconds) << " s) skipped, the first "
            << pinText(graph, resolvePin(graph, firstSkipped->pin)) << " at " << shortNumber(firstSkipped->atSeconds)
            << " s\n";
}

// Direction and type are checked here so the message names both ends; several connections into one
// input are summed by the graph.
void addConnections(RenderGraph& graph, const Patch& patch) {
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
}

std::vector<Output> openOutputs(RenderGraph& graph, const Patch& patch, const RenderOptions& options,
                                int64_t totalFrames, std::ostream& log) {
    std::vector<Output> outputs;
    for (const PatchOutput& wanted : patch.outputs) {
        Output output;
        for (const Endpoint& endpoint : wanted.sources) {
            // "*" takes every audio output of the instance in pin-list order, one channel each.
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
        // The file name is checked only after the sources resolve, so a source error is reported
        // first.
        if (wanted.file.empty()) throw ModhostError("an output has no file name");
        // Two outputs naming the same file, compared through sameOutput, are refused.
        for (const Output& earlier : outputs)
            if (sameOutput(earlier.file->path(), wanted.file)) throw ModhostError("two outputs write '" + wanted.file + "'");
        // The command-line format overrides each output's own; with neither, OutputFile receives
        // nullopt.
        const std::optional<std::string> format = options.format ? options.format : wanted.format;
        // totalFrames is the upper bound even with an automatic tail, and is the figure OutputFile
        // plans with, e.g. for choosing RF64.
        output.file = std::make_unique<OutputFile>(wanted.file, static_cast<int>(output.sources.size()), patch.rate,
                                                   format ? std::optional(parseSampleFormat(*format)) : std::nullopt,
                                                   OutputPlan{totalFrames, options.noClobber});
        if (output.file->isRf64())
            log << "modhost: note: " << wanted.file << " may pass the 4 GiB limit of WAV, so it is written as RF64\n";
        outputs.push_back(std::move(output));
    }
    return outputs;
}

// Block by block into the files, until the length (and an automatic tail) ends.
void renderBlocks(RenderGraph& graph, const Patch& patch, const RenderOptions& options, const RenderLength& length,
                  std::vector<Output>& outputs) {
    const int64_t lengthFrames = length.lengthFrames;
    const int64_t totalFrames = length.totalFrames;
    std::vector<float> interleaved;
    ProgressBar progress(options.progress);
    // With an automatic tail, the render may stop once this many consecutive frames were silent on
    // every output.
    const auto silentFramesWanted = static_cast<int64_t>(std::llround(kSilentSeconds * patch.rate));
    int64_t silentFrames = 0;  // how long every output has been silent, up to now
    // silentFrames counts silence from before lengthFrames too: at 48000 Hz with a 2 s length,
    // outputs silent from 1.8 s make the render stop at 2.3 s.
    for (int64_t done = 0; done < totalFrames;) {
        // The interrupt flag is checked once per block, before the block renders.
        if (options.interrupted != nullptr && *options.interrupted != 0) throw ModhostError("interrupted");
        if (patch.tail.automatic && done >= lengthFrames && silentFrames >= silentFramesWanted) break;
        // Only the last block may be shorter, e.g. 100000 frames in blocks of 512 gives 195 full
        // blocks and a last one of 160.
        const auto frames = static_cast<int32_t>(std::min<int64_t>(patch.block, totalFrames - done));
        // A full block goes through renderBlock(), which may take the graph's quiet path.
        graph.renderBlock(frames);
        bool silent = true;
        for (Output& output : outputs) {
            const size_t channels = output.sources.size();
            // Resized per output, since outputs may differ in channel count.
            interleaved.resize(size_t(frames) * channels);
            for (size_t channel = 0; channel < channels; ++channel) {
                const float* buffer = graph.pinBuffer(output.sources[channel].node, output.sources[channel].pin);
                // After renderBlock(frames) samples 0 to frames-1 of each pin buffer hold this
                // block.
                for (int32_t i = 0; i < frames; ++i) interleaved[size_t(i) * channels + channel] = buffer[i];
            }
            // A single sample at or above kSilenceLevel on any output makes the block loud and
            // resets the count.
            if (patch.tail.automatic)
                for (float sample : interleaved) silent = silent && std::fabs(sample) < kSilenceLevel;
            output.file->write(interleaved.data(), frames);
            // Checked after the write so the counts include this block; the throw leaves every
            // file uncommitted.
            if (options.strict && output.file->anyFault()) throw ModhostError(strictFailure(graph, output, patch.rate));
        }
        silentFrames = silent ? silentFrames + frames : 0;
        done += frames;
        progress.update(done, totalFrames);
    }
}

void finishOutputs(RenderGraph& graph, const Patch& patch, const RenderOptions& options, std::vector<Output>& outputs,
                   std::ostream& log) {
    // Every file complete before any takes its name: a failure leaves none behind.
    for (Output& output : outputs) output.file->finish();
    // Commit runs only after every finish has succeeded.
    for (Output& output : outputs) output.file->commit();
    // Warnings are given only once the files are in place.
    for (const Output& output : outputs) reportSampleFaults(graph, output, patch.rate, log);
    if (options.verbose) {
        for (const Output& output : outputs)
            log << "modhost: " << output.file->path() << ": peak " << output.file->peak() << "\n";
        // Figures are listed in the order the instances run.
        for (int node : graph.runOrder()) {
            const NodeStats stats = graph.stats(node);
            log << "modhost: " << graph.nodeName(node) << ": " << stats.processCalls << " process calls, "
                << stats.eventsDelivered << " events, " << stats.framesAsleep << " frames asleep\n";
        }
    }
}

}  // namespace

void renderPatch(const Patch& patch, const ModuleCatalog& catalog, const RenderOptions& options, std::ostream& log) {
    // Both checks run before any module loads or input file is read.
    checkRenderSettings(patch);
    checkOutputsAgainstInputs(patch);
    RenderGraph graph(patch.rate, patch.block);
    addInstances(graph, patch, catalog);
    // File inputs are read before the length is decided, because the default length is the longest
    // file's.
    const RenderLength length = decideLength(patch, addFileInputs(graph, patch));
    // Timed changes need the length to skip late ones, and resolve pins, so they follow
    // addInstances.
    addTimedChanges(graph, patch, length, log);
    addConnections(graph, patch);
    std::vector<Output> outputs = openOutputs(graph, patch, options, length.totalFrames, log);
    // start orders the instances and throws on a connection loop, after the outputs are opened and
    // before the first block.
    graph.start(length.totalFrames);
    renderBlocks(graph, patch, options, length, outputs);
    finishOutputs(graph, patch, options, outputs, log);
}

}  // namespace modhost
