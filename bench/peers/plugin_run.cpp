/*
 * PluginRun loads every bundle into a lilv world, finds the plugin by URI, checks its required
 * features against the offered set, and builds the options array whose values point at its own
 * members. describePorts classifies each port once and allocates whole-signal audio buffers whose
 * addresses the ports keep. feed and setControl change those buffers and control values by symbol
 * before runs. Each timedRun makes a fresh instance, connects the fixed ports, then points each
 * audio port into the whole signals at every block offset, timing the run calls by thread CPU
 * time. Work scheduled during a run call is done at once through scheduleWork; its responses queue
 * in responses_ and are delivered, followed by end_run, after each block.
 */
#include "plugin_run.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "signal_file.h"

namespace peer_bench {

namespace {

// The atom output buffer's size in bytes; before each block the plugin is told it may write this
// much less the atom header.
constexpr size_t kAtomCapacity = 8192;

// Uses the calling thread's CPU clock, so time spent sleeping or in other threads is not counted.
// The result is seconds times 1e9 plus nanoseconds.
int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A lilv node that frees itself.
struct Node {
    // Owns one lilv URI node and frees it on scope exit; copying is deleted so the node is freed
    // only once.
    Node(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

}  // namespace

// URIs to numbers and back, for the URID features; used only while instantiating.
class PluginRun::UridTable {
public:
    // Both feature structs carry `this` as their handle so that the static callbacks can reach the
    // table. The table is held through a unique_ptr, so its address stays fixed.
    UridTable() : map_{this, &UridTable::map}, unmap_{this, &UridTable::unmap} {}
    LV2_URID id(const char* uri) { return map(this, uri); }
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& table = *static_cast<UridTable*>(handle);
        // IDs start at 1 and follow first-seen order: the first URI gets 1, a second gets 2, and
        // asking for the first again returns 1. `uris_[id - 1]` holds the URI for each ID.
        auto [it, added] = table.ids_.emplace(uri, LV2_URID(table.uris_.size() + 1));
        if (added) table.uris_.push_back(it->first);
        return it->second;
    }
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        const auto& table = *static_cast<UridTable*>(handle);
        // ID 0, or any ID above the count handed out, unmaps to nullptr.
        return urid >= 1 && urid <= table.uris_.size() ? table.uris_[urid - 1].c_str() : nullptr;
    }
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

// A throwing constructor never runs the destructor, so the catch frees the world itself; `urids_`
// is released by its unique_ptr either way.
PluginRun::PluginRun(const std::string& uri, const RunShape& shape)
    : shape_(shape), world_(lilv_world_new()), urids_(std::make_unique<UridTable>()) {
    // The world goes when construction fails; the nodes below go first.
    try {
        // Writing `!(sampleRate > 0.0)` also rejects a NaN rate.
        if (shape_.blockFrames <= 0 || shape_.frames <= 0 || !(shape_.sampleRate > 0.0))
            throw BenchError("the block length, the length and the sample rate must be positive");
        findPlugin(uri);
        describePorts();
    } catch (...) {
        lilv_world_free(world_);
        throw;
    }
}

void PluginRun::findPlugin(const std::string& uri) {
    lilv_world_load_all(world_);
    Node uriNode(world_, uri.c_str());
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uriNode.node);
    if (plugin_ == nullptr) throw BenchError("no LV2 plugin " + uri + " on LV2_PATH");

    // This set must match the five features that timedRun passes to lilv_plugin_instantiate.
    static const std::set<std::string> offered = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                                  LV2_BUF_SIZE__boundedBlockLength, LV2_WORKER__schedule};
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    std::string lacking;
    LILV_FOREACH(nodes, it, required) {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, it));
        // When several required features are missing, the message names the last one in lilv's
        // iteration order.
        if (!offered.contains(feature)) lacking = feature;
    }
    lilv_nodes_free(required);
    if (!lacking.empty()) throw BenchError(uri + " needs the feature " + lacking + ", which this host does not offer");

    // The minimum block length is 1 and the maximum and nominal lengths are both the block length,
    // so the shorter last block still lies within the announced bounds.
    maxBlock_ = nominalBlock_ = shape_.blockFrames;
    rateOption_ = float(shape_.sampleRate);
    const LV2_URID intType = urids_->id(LV2_ATOM__Int);
    // The zeroed last entry ends the options array. Each entry points at a member of this object,
    // which is one reason PluginRun cannot be copied.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_->id(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_->id(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_->id(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType,
         &nominalBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_->id(LV2_PARAMETERS__sampleRate), sizeof(float),
         urids_->id(LV2_ATOM__Float), &rateOption_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
}

PluginRun::~PluginRun() { lilv_world_free(world_); }

void PluginRun::describePorts() {
    Node input(world_, LV2_CORE__InputPort), output(world_, LV2_CORE__OutputPort);
    Node audio(world_, LV2_CORE__AudioPort), control(world_, LV2_CORE__ControlPort), cv(world_, LV2_CORE__CVPort);
    Node atom(world_, LV2_ATOM__AtomPort), optional(world_, LV2_CORE__connectionOptional);

    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // Filling with NaN lets a port with no declared default or minimum be told apart from a real
    // 0. The maximums are not requested.
    std::vector<float> defaults(count, NAN), minimums(count, NAN);
    lilv_plugin_get_port_ranges_float(plugin_, minimums.data(), nullptr, defaults.data());

    size_t audioIns = 0, audioOuts = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, index);
        const bool isInput = lilv_port_is_a(plugin_, port, input.node);
        const bool isOutput = lilv_port_is_a(plugin_, port, output.node);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        // Kinds are checked in this order: audio, control, connectionOptional, CV, atom. An
        // optional CV or atom port therefore stays unconnected and is given a null buffer.
        Port entry{index, symbol, Port::Kind::unconnected};
        if (lilv_port_is_a(plugin_, port, audio.node)) {
            entry.kind = isInput ? Port::Kind::audioIn : Port::Kind::audioOut;
            (isInput ? audioIns : audioOuts) += 1;
        } else if (lilv_port_is_a(plugin_, port, control.node)) {
            entry.kind = isInput ? Port::Kind::controlIn : Port::Kind::controlOut;
            // No default: the bottom of the range, else zero.
            entry.control = !std::isnan(defaults[index]) ? defaults[index]
                            : !std::isnan(minimums[index]) ? minimums[index]
                                                           : 0.0f;
        } else if (lilv_port_has_property(plugin_, port, optional.node)) {
            entry.kind = Port::Kind::unconnected;  // our CV ports: unconnected adds nothing
        } else if (lilv_port_is_a(plugin_, port, cv.node)) {
            entry.kind = isInput ? Port::Kind::cvIn : Port::Kind::cvOut;
        } else if (lilv_port_is_a(plugin_, port, atom.node)) {
            entry.kind = isInput ? Port::Kind::atomIn : Port::Kind::atomOut;
        } else {
            // A port that is none of the handled kinds and is not optional stops construction.
            throw BenchError("port " + symbol + " is of a kind this host cannot connect");
        }
        // This is checked only after the kind, so a port of an unknown kind reports that error
        // first.
        if (!isInput && !isOutput) throw BenchError("port " + symbol + " is neither an input nor an output");
        // Ports are pushed in index order, so the position in `ports_` equals the LV2 port index.
        bySymbol_[symbol] = ports_.size();
        ports_.push_back(entry);
    }

    // Sized once, so that the ports can point at them.
    inputs_.assign(audioIns, std::vector<float>(size_t(shape_.frames), 0.0f));
    // The ports keep pointers to elements of `inputs_` and `outputs_`, so neither vector may be
    // resized later. feed move-assigns into an element, which keeps that element's address.
    outputs_.assign(audioOuts, std::vector<float>(size_t(shape_.frames), 0.0f));
    size_t nextIn = 0, nextOut = 0;
    for (Port& port : ports_) {
        if (port.kind == Port::Kind::audioIn) port.signal = &inputs_[nextIn++];
        if (port.kind == Port::Kind::audioOut) port.signal = &outputs_[nextOut++];
    }
    // Each CV buffer is one block long and shared by every CV port of that direction; the input
    // buffer stays silent.
    cvSilence_.assign(size_t(shape_.blockFrames), 0.0f);
    cvScratch_.assign(size_t(shape_.blockFrames), 0.0f);
    // Indexed by port index, with one slot for every port, whatever its kind.
    controlOutScratch_.assign(ports_.size(), 0.0f);
    // Holds only a sequence header; connectFixed marks it as an empty sequence.
    atomIn_.assign(sizeof(LV2_Atom_Sequence), 0);
    atomOut_.assign(kAtomCapacity, 0);
}

// The samples are padded with zeros or cut to the run's length: 22050 samples in a 44100-frame run
// leave the second half silent.
void PluginRun::feed(const std::string& symbol, std::vector<float> samples) {
    const auto found = bySymbol_.find(symbol);
    if (found == bySymbol_.end() || ports_[found->second].kind != Port::Kind::audioIn)
        throw BenchError("the plugin has no audio input " + symbol);
    samples.resize(size_t(shape_.frames), 0.0f);
    *ports_[found->second].signal = std::move(samples);
}

// The value is stored in the Port, which connectFixed connects, so it takes effect at the next
// timedRun.
void PluginRun::setControl(const std::string& symbol, float value) {
    const auto found = bySymbol_.find(symbol);
    if (found == bySymbol_.end() || ports_[found->second].kind != Port::Kind::controlIn)
        throw BenchError("the plugin has no control input " + symbol);
    ports_[found->second].control = value;
}

// Returned in port order, with the values the plugin last wrote into `controlOutScratch_`.
std::vector<std::pair<std::string, float>> PluginRun::controlOutputs() const {
    std::vector<std::pair<std::string, float>> values;
    for (size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].kind == Port::Kind::controlOut) values.emplace_back(ports_[i].symbol, controlOutScratch_[i]);
    return values;
}

// Audio ports get null here through the default case and are pointed into their signals at each
// block in timedRun. A sequence size equal to the body size marks an empty input sequence.
void PluginRun::connectFixed(LilvInstance* instance) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atomIn_.data());
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->atom.type = urids_->id(LV2_ATOM__Sequence);
    for (Port& port : ports_) {
        void* data = nullptr;
        switch (port.kind) {
            case Port::Kind::controlIn: data = &port.control; break;
            // The port's position in `ports_`, found by pointer difference, selects its scratch
            // slot.
            case Port::Kind::controlOut: data = &controlOutScratch_[&port - ports_.data()]; break;
            case Port::Kind::cvIn: data = cvSilence_.data(); break;
            case Port::Kind::cvOut: data = cvScratch_.data(); break;
            case Port::Kind::atomIn: data = atomIn_.data(); break;
            case Port::Kind::atomOut: data = atomOut_.data(); break;
            default: break;
        }
        lilv_instance_connect_port(instance, port.index, data);
    }
}

int64_t PluginRun::timedRun() {
    LV2_Feature mapFeature{LV2_URID__map, urids_->mapFeature()};
    LV2_Feature unmapFeature{LV2_URID__unmap, urids_->unmapFeature()};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options_.data()};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule_};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &scheduleFeature,
                                     nullptr};
    // Every run gets a fresh instance, so no plugin state carries over from an earlier repetition.
    LilvInstance* instance = lilv_plugin_instantiate(plugin_, shape_.sampleRate, features);
    if (instance == nullptr) throw BenchError("the plugin made no instance");
    instance_ = instance;
    // worker_ stays null for a plugin without the worker interface; scheduleWork then returns an
    // error and no responses are delivered.
    worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    responses_.clear();
    // Reserved once, at 64 KiB; respond refuses anything beyond this capacity, so the queue never
    // grows during a run.
    responses_.reserve(1 << 16);
    connectFixed(instance);
    // Outputs are zeroed so that nothing from the previous repetition remains in them.
    for (auto& output : outputs_) std::fill(output.begin(), output.end(), 0.0f);
    auto* atomOut = reinterpret_cast<LV2_Atom*>(atomOut_.data());
    const LV2_URID chunk = urids_->id(LV2_ATOM__Chunk);
    // Activation happens before the clock starts, so its cost is not counted.
    lilv_instance_activate(instance);

    // Audio ports point into the whole signals, block by block: no copies.
    const int64_t start = threadCpuNanoseconds();
    for (int64_t offset = 0; offset < shape_.frames; offset += shape_.blockFrames) {
        // Only the last block can be short: 44100 frames in blocks of 256 are 172 full blocks
        // (44032 frames) and a final block of 68.
        const auto frames = uint32_t(std::min<int64_t>(shape_.blockFrames, shape_.frames - offset));
        for (const Port& port : ports_)
            if (port.signal != nullptr) lilv_instance_connect_port(instance, port.index, port.signal->data() + offset);
        // The atom output's size is reset before every block to its capacity less the header, with
        // Chunk as the type, because the plugin overwrites it on each run.
        atomOut->size = uint32_t(kAtomCapacity - sizeof(LV2_Atom));
        atomOut->type = chunk;
        lilv_instance_run(instance, frames);
        // Responses are delivered inside the timed loop, so their handling counts toward the
        // measured time, as the scheduled work does.
        if (worker_ != nullptr) deliverResponses();
    }
    const int64_t elapsed = threadCpuNanoseconds() - start;

    // Deactivation and freeing happen after the clock stops. Clearing instance_ and worker_ ends
    // the window in which the worker callbacks may use them.
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    instance_ = nullptr;
    worker_ = nullptr;
    return elapsed;
}

// The plugin's work callback runs at once, in the calling thread, with `this` as the respond
// handle.
LV2_Worker_Status PluginRun::scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<PluginRun*>(handle);
    if (self->worker_ == nullptr || self->worker_->work == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    return self->worker_->work(lilv_instance_get_handle(self->instance_), &PluginRun::respond, self, size, data);
}

LV2_Worker_Status PluginRun::respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto& queue = static_cast<PluginRun*>(handle)->responses_;
    // A response needs 4 bytes for its size plus its payload. With 65536 bytes reserved and 65530
    // used, a 4-byte response needs 8 more and is refused.
    if (queue.size() + sizeof size + size > queue.capacity()) return LV2_WORKER_ERR_NO_SPACE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Each record is its size in native byte order followed by the payload bytes.
    queue.insert(queue.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + sizeof size);
    queue.insert(queue.end(), bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

void PluginRun::deliverResponses() {
    LV2_Handle handle = lilv_instance_get_handle(instance_);
    // The queue is walked record by record: responses of 3 and 5 bytes are read at offsets 0 and
    // 7, and the walk ends at 16.
    for (size_t at = 0; at < responses_.size();) {
        uint32_t size = 0;
        std::memcpy(&size, responses_.data() + at, sizeof size);
        if (worker_->work_response != nullptr) worker_->work_response(handle, size, responses_.data() + at + sizeof size);
        at += sizeof size + size;
    }
    responses_.clear();
    // end_run is called after every block that has a worker, even when no response was queued.
    if (worker_->end_run != nullptr) worker_->end_run(handle);
}

}  // namespace peer_bench
