#include "render_graph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "aligned_buffer.h"
#include "instances.h"
#include "modhost_error.h"

namespace modhost {

namespace {
constexpr size_t kEventCapacity = 256;

enum class Feed { none, constant, file, connection };

struct Source {
    int node = 0;
    int pin = 0;
};

// A file input's samples and the buffer its module reads, for the per-block copy.
struct FileFeed {
    const float* samples;
    int64_t length;
    float* buffer;
    bool silent;  // past the end, buffer already zero
};

PinStatus strongest(PinStatus a, PinStatus b) { return int32_t(a) > int32_t(b) ? a : b; }
}  // namespace

// One audio or control pin of an instance and what feeds it.
struct PinSlot {
    host::PinDescription description;
    host::SampleBuffer own;         // the host's buffer, unless the pin reads another's
    float* buffer = nullptr;  // what the module reads or writes

    Feed feed = Feed::none;
    // Constant: the value in force and the changes still to come (frame, value).
    PinValue value;
    bool valueSet = false;
    std::vector<std::pair<int32_t, PinValue>> changes;
    size_t nextChange = 0;
    bool bufferUniform = false;  // the whole buffer holds `value`
    // File.
    std::vector<float> samples;
    // Connection: the outputs summed into this input and the status each last reported.
    std::vector<Source> sources;
    std::vector<PinStatus> sourceStatus;
    bool copies = false;  // summed or copied each block rather than read in place

    // Output: the inputs it feeds, as (node, pin).
    std::vector<Source> downstream;
};

struct RenderGraph::Node final : host::BlockRunner::Listener {
    RenderGraph* graph = nullptr;
    std::string name;
    std::unique_ptr<host::ModuleInstance> instance;
    bool older = false;
    std::vector<PinSlot> pins;
    // Inputs whose buffers the host fills: files (the common case, kept
    // compact), then constants and summed connections.
    std::vector<FileFeed> fileFeeds;
    std::vector<PinSlot*> otherFeeds;
    std::vector<int> outputs;

    std::vector<PendingEvent> events;  // sorted by time, equal times in arrival order
    size_t nextEvent = 0;
    // Made at start, when it takes over the instance's status and sleep requests.
    std::unique_ptr<host::BlockRunner> runner;
    // Blocks ending at or before this frame need nothing but whole-block copies
    // of files and one process call: no event queued, not asleep, no constant
    // to refill, no sum to form, no file ending. -1 until a busy block has
    // filled the constants; queueing an event or falling asleep resets it.
    int64_t quietUntil = -1;
    bool otherFeedsIdle = false;  // no constant changes ahead, no summed inputs
    int64_t fileFeedsLast = 0;    // the shortest file's length

    void statusReported(host::BlockRunner&, std::span<const host::StatusReport> reports) override {
        graph->forwardStatus(*this, reports);
    }
    // Its blocks are no longer quiet, nor the graph's.
    void fellAsleep(host::BlockRunner&) override {
        quietUntil = -1;
        graph->quietUntil_ = -1;
    }
};

RenderGraph::RenderGraph(int rate, int block) : rate_(rate), block_(block) {}
RenderGraph::~RenderGraph() = default;

const std::string& RenderGraph::nodeName(int node) const { return nodes_[size_t(node)]->name; }
const std::vector<host::PinDescription>& RenderGraph::pins(int node) const {
    return nodes_[size_t(node)]->instance->pins();
}
host::ModuleInstance& RenderGraph::instance(int node) { return *nodes_[size_t(node)]->instance; }
NodeStats RenderGraph::stats(int node) const {
    const Node& found = *nodes_[size_t(node)];
    NodeStats stats = found.runner ? found.runner->stats() : NodeStats{};
    if (block_ > 0 && found.runner) stats.processCalls += (clock_ - framesInParts_) / block_;
    return stats;
}
const float* RenderGraph::pinBuffer(int node, int pin) const { return nodes_[size_t(node)]->pins[size_t(pin)].buffer; }

int RenderGraph::findNode(const std::string& name) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i]->name == name) return static_cast<int>(i);
    return -1;
}

int RenderGraph::addNode(const std::string& name, std::shared_ptr<host::ModuleLibrary> library) {
    if (findNode(name) >= 0) throw ModhostError("two instances are named '" + name + "'");
    auto node = std::make_unique<Node>();
    node->graph = this;
    node->name = name;
    node->instance = library->createInstance();
    if (!node->instance) throw ModhostError("module " + library->path() + " made no instance for '" + name + "'");
    node->older = node->instance->generation() == host::Generation::older;
    for (const host::PinDescription& description : node->instance->pins()) {
        PinSlot slot;
        slot.description = description;
        if (description.direction == PinDirection::output && description.dataType == PinDataType::audio)
            node->outputs.push_back(description.index);
        node->pins.push_back(std::move(slot));
    }
    node->events.reserve(kEventCapacity);
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
}

void RenderGraph::setConstant(int nodeIndex, int pin, const PinValue& value, int32_t atFrame) {
    Node& node = *nodes_[size_t(nodeIndex)];
    PinSlot& slot = node.pins[size_t(pin)];
    const std::string where = node.name + "." + slot.description.name;
    if (slot.feed != Feed::none && slot.feed != Feed::constant)
        throw ModhostError(where + " is fed by a " + (slot.feed == Feed::file ? "file" : "connection") +
                           " and cannot also take a value");
    slot.feed = Feed::constant;
    if (atFrame == 0) {
        if (slot.valueSet) throw ModhostError(where + " is set twice");
        slot.value = value;
        slot.valueSet = true;
        return;
    }
    // Ordered, and checked for two at one moment, once all are in (start).
    slot.changes.emplace_back(atFrame, value);
}

void RenderGraph::setFileInput(int nodeIndex, int pin, std::vector<float> samples) {
    Node& node = *nodes_[size_t(nodeIndex)];
    PinSlot& slot = node.pins[size_t(pin)];
    if (slot.feed != Feed::none)
        throw ModhostError(node.name + "." + slot.description.name + " is fed twice (a file and something else)");
    slot.feed = Feed::file;
    slot.samples = std::move(samples);
}

void RenderGraph::connect(int fromNode, int fromPin, int toNode, int toPin) {
    PinSlot& to = nodes_[size_t(toNode)]->pins[size_t(toPin)];
    const std::string where = nodes_[size_t(toNode)]->name + "." + to.description.name;
    if (to.feed != Feed::none && to.feed != Feed::connection)
        throw ModhostError(where + " is fed by a " + (to.feed == Feed::file ? "file" : "value") +
                           " and cannot also be connected");
    for (const Source& source : to.sources)
        if (source.node == fromNode && source.pin == fromPin) throw ModhostError(where + " is connected twice to the same output");
    to.feed = Feed::connection;
    to.sources.push_back({fromNode, fromPin});
    to.sourceStatus.push_back(PinStatus::streaming);
    nodes_[size_t(fromNode)]->pins[size_t(fromPin)].downstream.push_back({toNode, toPin});
}

void RenderGraph::orderNodes() {
    const size_t count = nodes_.size();
    std::vector<int> pending(count, 0);
    for (const auto& node : nodes_)
        for (const PinSlot& slot : node->pins)
            for (const Source& target : slot.downstream) ++pending[size_t(target.node)];
    order_.clear();
    std::vector<bool> placed(count, false);
    // Repeatedly take the first instance whose inputs are all placed, so that
    // unconnected instances keep the order they were declared in.
    while (order_.size() < count) {
        size_t next = count;
        for (size_t i = 0; i < count && next == count; ++i)
            if (!placed[i] && pending[i] == 0) next = i;
        if (next == count) break;
        placed[next] = true;
        order_.push_back(static_cast<int>(next));
        for (const PinSlot& slot : nodes_[next]->pins)
            for (const Source& target : slot.downstream) --pending[size_t(target.node)];
    }
    if (order_.size() == count) return;

    // Name one loop. Every unplaced instance has an unplaced source, so walking
    // back from source to source must come round to an instance already passed;
    // walking forward could end downstream of the loop, outside it.
    std::vector<int> path;
    int at = 0;
    while (placed[size_t(at)]) ++at;
    while (std::find(path.begin(), path.end(), at) == path.end()) {
        path.push_back(at);
        int source = -1;
        for (const PinSlot& slot : nodes_[size_t(at)]->pins)
            for (const Source& from : slot.sources)
                if (!placed[size_t(from.node)] && source < 0) source = from.node;
        at = source;
    }
    // The loop in connection order, from its first-declared instance, so that
    // the message does not depend on where the walk began.
    std::vector<int> loop(std::find(path.begin(), path.end(), at), path.end());
    std::reverse(loop.begin(), loop.end());
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    std::string text;
    for (int node : loop) text += nodes_[size_t(node)]->name + " -> ";
    throw ModhostError("connection loop: " + text + nodes_[size_t(loop.front())]->name);
}

void RenderGraph::queue(Node& node, const PendingEvent& event) {
    // After every queued event of the same time: equal times keep their arrival order.
    auto position = std::upper_bound(node.events.begin() + static_cast<std::ptrdiff_t>(node.nextEvent), node.events.end(),
                                     event.time, [](int32_t time, const PendingEvent& e) { return time < e.time; });
    node.events.insert(position, event);
    node.quietUntil = -1;
    quietUntil_ = -1;
}

// Start-up, step by step: every step walks the instances in running order.
void RenderGraph::start(int64_t totalFrames) {
    if (started_) return;
    started_ = true;
    orderNodes();
    for (int index : order_) running_.push_back(nodes_[size_t(index)].get());
    configureInstances();
    bindInputBuffers();
    openInstances();
    queueStartingEvents(totalFrames);
    prepareQuietBlocks(totalFrames);
    // What the instances reported while opening reaches their listeners at sample 0.
    for (Node* node : running_) node->runner->flushReports();
    attention_ = false;
}

// Rate, block size and runner of each instance; every input's starting value
// and every audio pin's own buffer.
void RenderGraph::configureInstances() {
    const auto blockFrames = static_cast<size_t>(block_);
    for (Node* running : running_) {
        Node& node = *running;
        host::ModuleInstance& instance = *node.instance;
        instance.setRecording(recording_);
        node.runner = std::make_unique<host::BlockRunner>(instance, block_, &node, &attention_);
        instance.setHostBufferFrames(block_);
        instance.setSampleClock(0);
        instance.setBlockStart(0);
        instance.setSampleRate(static_cast<float>(rate_));
        instance.setBlockSize(block_);

        for (PinSlot& slot : node.pins) {
            const host::PinDescription& pin = slot.description;
            if (pin.direction == PinDirection::input && slot.feed == Feed::none) {
                slot.feed = Feed::constant;  // unset inputs hold their default
                slot.value = defaultPinValue(pin);
            } else if (slot.feed == Feed::constant && !slot.valueSet) {
                slot.value = defaultPinValue(pin);
            }
            if (pin.dataType != PinDataType::audio) {
                // The newer generation reads control values from its members,
                // also in open; the older one receives them with its pin updates.
                if (!node.older && slot.feed == Feed::constant) slot.value.writeTo(pin.variable);
                continue;
            }
            slot.own.assign(blockFrames, 0.0f);
            slot.buffer = slot.own.data();
        }
    }
}

void RenderGraph::bindInputBuffers() {
    // Inputs read their single source's buffer in place where the module has a
    // variable; the rest are filled per block.
    for (Node* running : running_) {
        Node& node = *running;
        for (PinSlot& slot : node.pins) {
            if (slot.description.dataType != PinDataType::audio) continue;
            slot.copies = slot.feed == Feed::connection && (slot.sources.size() > 1 || slot.description.variable == nullptr);
            if (slot.feed == Feed::connection && !slot.copies) {
                const Source& source = slot.sources.front();
                slot.buffer = nodes_[size_t(source.node)]->pins[size_t(source.pin)].buffer;
            }
            if (slot.description.variable != nullptr) node.instance->bindAudio(slot.description.index, slot.buffer);
        }
    }
}

// Opens every instance, then takes the buffers it asked the host for.
void RenderGraph::openInstances() {
    for (Node* running : running_) {
        Node& node = *running;
        node.instance->open();
        // Pins without a module variable use the buffers the host made at open (request pinBuffer).
        for (PinSlot& slot : node.pins) {
            if (slot.description.dataType != PinDataType::audio || slot.description.variable != nullptr) continue;
            if (float* hostBuffer = node.instance->hostBuffer(slot.description.index)) {
                slot.buffer = hostBuffer;
                for (Source target : slot.downstream) {
                    PinSlot& input = nodes_[size_t(target.node)]->pins[size_t(target.pin)];
                    if (!input.copies) {
                        input.buffer = hostBuffer;
                        nodes_[size_t(target.node)]->instance->bindAudio(target.pin, hostBuffer);
                    }
                }
            }
        }
    }

    for (Node* running : running_) {
        std::vector<float*> outputs;
        for (int pin : running->outputs) outputs.push_back(running->pins[size_t(pin)].buffer);
        running->runner->setOutputs(std::move(outputs));
    }
}

// Each instance's queue at the start: statuses at sample 0, pin by pin, then
// each constant change and each file's end; and the inputs filled per block.
void RenderGraph::queueStartingEvents(int64_t totalFrames) {
    // Constants stopped, files and connections streaming.
    for (Node* running : running_) {
        Node& node = *running;
        for (PinSlot& slot : node.pins) {
            const host::PinDescription& pin = slot.description;
            if (pin.direction != PinDirection::input) continue;
            PendingEvent event;
            event.pin = pin.index;
            event.status = slot.feed == Feed::constant ? PinStatus::stopped : PinStatus::streaming;
            event.hasValue = slot.feed == Feed::constant;
            event.value = slot.value;
            // Queued in bulk and ordered once below: many timed changes stay n log n.
            node.events.push_back(event);
            std::stable_sort(slot.changes.begin(), slot.changes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 1; i < slot.changes.size(); ++i)
                if (slot.changes[i].first == slot.changes[i - 1].first)
                    throw ModhostError(node.name + "." + pin.name + " is set twice for the same moment");
            for (const auto& [frame, value] : slot.changes) {
                if (frame >= totalFrames) continue;
                node.events.push_back({frame, pin.index, PinStatus::changedOnce, true, value});
            }
            if (slot.feed == Feed::file && int64_t(slot.samples.size()) < totalFrames)
                node.events.push_back({static_cast<int32_t>(slot.samples.size()), pin.index, PinStatus::stopped, false, {}});
            if (pin.dataType != PinDataType::audio) continue;
            if (slot.feed == Feed::file)
                node.fileFeeds.push_back({slot.samples.data(), int64_t(slot.samples.size()), slot.buffer, false});
            else if (slot.feed == Feed::constant || slot.copies)
                node.otherFeeds.push_back(&slot);
        }
    }
    // Equal times keep the order they were queued in, as queue() keeps them.
    for (Node* running : running_)
        std::stable_sort(running->events.begin(), running->events.end(),
                         [](const PendingEvent& a, const PendingEvent& b) { return a.time < b.time; });
}

// What the quiet blocks need: how long each instance's inputs stay plain file
// copies, and the flat lists of copies and instances.
void RenderGraph::prepareQuietBlocks(int64_t totalFrames) {
    for (Node* running : running_) {
        Node& node = *running;
        node.otherFeedsIdle = true;
        for (const PinSlot* slot : node.otherFeeds)
            node.otherFeedsIdle = node.otherFeedsIdle && slot->feed == Feed::constant && slot->changes.empty();
        node.fileFeedsLast = totalFrames;
        for (const FileFeed& file : node.fileFeeds) node.fileFeedsLast = std::min(node.fileFeedsLast, file.length);
    }
    blockBytes_ = sizeof(float) * static_cast<size_t>(block_);
    for (Node* node : running_) {
        for (const FileFeed& file : node->fileFeeds) quietCopies_.push_back({file.samples, file.buffer});
        quietInstances_.push_back(node->instance.get());
    }
}

void RenderGraph::prepareInputs(Node& node, int32_t frames) {
    const int64_t blockStart = clock_;
    const int64_t blockEnd = clock_ + frames;
    for (FileFeed& file : node.fileFeeds) {
        if (file.length >= blockEnd) {
            std::copy_n(file.samples + blockStart, frames, file.buffer);
            continue;
        }
        if (file.silent) continue;
        // The file ends in this block or has ended: silence from its end on.
        const auto copied = static_cast<int32_t>(std::max<int64_t>(file.length - blockStart, 0));
        std::copy_n(file.samples + blockStart, copied, file.buffer);
        std::fill(file.buffer + copied, file.buffer + block_, 0.0f);
        file.silent = copied == 0;
    }
    for (PinSlot* other : node.otherFeeds) {
        PinSlot& slot = *other;
        float* buffer = slot.buffer;
        if (slot.feed == Feed::connection) {
            std::fill(buffer, buffer + frames, 0.0f);
            for (const Source& source : slot.sources) {
                const float* from = nodes_[size_t(source.node)]->pins[size_t(source.pin)].buffer;
                for (int32_t i = 0; i < frames; ++i) buffer[i] += from[i];
            }
            continue;
        }
        const bool changesHere = slot.nextChange < slot.changes.size() && slot.changes[slot.nextChange].first < blockEnd;
        if (slot.bufferUniform && !changesHere) continue;
        // A constant: its value up to each change in this block, the new one after.
        int32_t from = 0;
        while (slot.nextChange < slot.changes.size() && slot.changes[slot.nextChange].first < blockEnd) {
            const auto to = static_cast<int32_t>(slot.changes[slot.nextChange].first - blockStart);
            std::fill(buffer + from, buffer + to, slot.value.number);
            slot.value = slot.changes[slot.nextChange++].second;
            from = to;
        }
        std::fill(buffer + from, buffer + block_, slot.value.number);
        slot.bufferUniform = from == 0;
    }
}

void RenderGraph::forwardStatus(Node& node, std::span<const host::StatusReport> reports) {
    for (const host::StatusReport& report : reports) {
        if (report.pin < 0 || static_cast<size_t>(report.pin) >= node.pins.size()) continue;
        // A report stamped before the block reaches its listeners at the block's start.
        const auto time = static_cast<int32_t>(std::max<int64_t>(report.time, clock_));
        for (const Source& target : node.pins[size_t(report.pin)].downstream) {
            Node& listener = *nodes_[size_t(target.node)];
            PinSlot& input = listener.pins[size_t(target.pin)];
            // A summed input is as lively as its liveliest source; a source
            // that changed once counts as constant afterwards.
            const auto reported = PinStatus(report.status);
            PinStatus status = reported;
            for (size_t i = 0; i < input.sources.size(); ++i) {
                const Source& source = input.sources[i];
                if (nodes_[size_t(source.node)].get() == &node && source.pin == report.pin)
                    input.sourceStatus[i] = reported == PinStatus::changedOnce ? PinStatus::stopped : reported;
                else
                    status = strongest(status, input.sourceStatus[i]);
            }
            queue(listener, {time, target.pin, status, false, {}});
        }
    }
}

// A block taken instance by instance: one shorter than the block size, or
// one in which some instance is not quiet.
void RenderGraph::renderBlockInParts(int32_t frames) {
    if (!started_ || frames <= 0) return;
    frames = std::min(frames, block_);
    for (Node* node : running_) renderNode(*node, frames);
    clock_ += frames;
    framesInParts_ += frames;
    updateQuietUntil();
}

void RenderGraph::finishQuietBlock(std::ptrdiff_t reporter) {
    const auto at = static_cast<size_t>(reporter);
    for (size_t i = 0; i <= at; ++i) running_[i]->runner->countCalls(1);
    running_[at]->runner->afterProcess(block_, block_);
    for (size_t i = at + 1; i < running_.size(); ++i) renderNode(*running_[i], block_);
    clock_ += block_;
    framesInParts_ += block_;
    updateQuietUntil();
}

void RenderGraph::updateQuietUntil() {
    attention_ = false;
    // The quiet loop runs at least one instance: a graph without any is never quiet.
    quietUntil_ = started_ && !running_.empty() ? INT64_MAX : -1;
    for (const Node* node : running_) quietUntil_ = std::min(quietUntil_, node->quietUntil);
}

void RenderGraph::renderNode(Node& node, int32_t frames) {
    const int64_t blockStart = clock_;
    if (blockStart + frames > node.quietUntil) return renderBusy(node, frames);
    node.instance->setBlockStart(static_cast<int32_t>(blockStart));
    node.instance->setSampleClock(static_cast<int32_t>(blockStart));
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (const FileFeed& file : node.fileFeeds) std::memcpy(file.buffer, file.samples + blockStart, bytes);
    node.runner->processWhole(frames);
}

// A block that is not quiet: the first, one with events due or pending, one
// of a sleeping instance, or one whose inputs need more than file copies.
void RenderGraph::renderBusy(Node& node, int32_t frames) {
    prepareInputs(node, frames);
    const int64_t blockEnd = clock_ + frames;
    size_t dueEnd = node.nextEvent;
    while (dueEnd < node.events.size() && node.events[dueEnd].time < blockEnd) ++dueEnd;
    const std::span<const PendingEvent> due(node.events.data() + node.nextEvent, dueEnd - node.nextEvent);
    node.nextEvent = dueEnd;
    node.runner->run(clock_, frames, due);
    // Handled events leave the queue once nothing of it is pending.
    if (node.nextEvent == node.events.size() && node.nextEvent != 0) {
        node.events.clear();
        node.nextEvent = 0;
    }
    // The constants are filled now; quiet blocks last until the first file ends.
    node.quietUntil = node.otherFeedsIdle && node.events.empty() && !node.runner->asleep() ? node.fileFeedsLast : -1;
}

}  // namespace modhost
