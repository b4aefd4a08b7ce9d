#include "plugin_adapter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orlo_lv2 {

namespace {

constexpr int32_t kFloatsPerCacheLine = 16;  // 64-byte lines on the machines we build for

// The sample value of a knob in volts, as modhost turns "4V" into one.
float voltsToSample(float volts) { return static_cast<float>(static_cast<double>(volts) / 10.0); }

host::PinValue pinValueOf(const PortSpec& port, float value) {
    host::PinValue pinValue;
    pinValue.type = port.pinType;
    if (port.pinType == PinDataType::audio) pinValue.number = voltsToSample(value);
    else if (port.pinType == PinDataType::floatValue) pinValue.number = value;
    else pinValue.integer = static_cast<int32_t>(value);
    return pinValue;
}

}  // namespace

std::unique_ptr<PluginAdapter> PluginAdapter::create(const PluginEntry& entry, const std::string& deliverablePath,
                                                     double sampleRate, int32_t blockSize) {
    std::string error;
    auto library = host::ModuleLibrary::load(deliverablePath, error);
    if (!library || blockSize <= 0) return nullptr;
    std::unique_ptr<PluginAdapter> adapter(new PluginAdapter(entry, std::move(library), sampleRate, blockSize));
    if (!adapter->instance_ || !adapter->instance_->alive()) return nullptr;
    return adapter;
}

PluginAdapter::PluginAdapter(const PluginEntry& entry, std::shared_ptr<host::ModuleLibrary> library,
                             double sampleRate, int32_t blockSize)
    : library_(std::move(library)), sampleRate_(sampleRate), blockSize_(blockSize) {
    makeInstance();
    if (!instance_) return;
    ports_ = layoutPorts(instance_->pins(), entry.signalPins);
    connections_.assign(ports_.size(), nullptr);
    const auto frames = static_cast<size_t>(blockSize_);
    for (const PortSpec& port : ports_) {
        switch (port.kind) {
        case PortKind::audioInput: inputs_.push_back({port.pin, port.index, host::SampleBuffer(frames, 0.0f)}); break;
        case PortKind::audioOutput: outputs_.push_back({port.pin, port.index, host::SampleBuffer(frames, 0.0f)}); break;
        case PortKind::knob:
            if (port.pinType == PinDataType::audio)
                knobBuffers_.push_back({port.pin, port.index, host::SampleBuffer(frames, 0.0f)});
            knobs_.push_back({&port, nullptr, port.defaultValue});
            break;
        case PortKind::cvInput: break;
        }
    }
    for (Knob& knob : knobs_) {
        for (PinBuffer& buffer : knobBuffers_)
            if (buffer.pin == knob.port->pin) knob.buffer = buffer.samples.data();
        for (const PortSpec& port : ports_)
            if (port.kind == PortKind::cvInput && port.knobPort == knob.port->index) knob.cvPort = &port;
    }
    // Every input pin may report at once: the start, or every knob and CV in one run.
    pending_.reserve(ports_.size() * 2);
}

PluginAdapter::~PluginAdapter() {
    runner_.reset();  // it answers the instance's requests
    instance_.reset();
}

void PluginAdapter::makeInstance() {
    runner_.reset();
    instance_ = library_->createInstance();
    if (instance_) instance_->setRecording(false);
    opened_ = false;
}

void PluginAdapter::connectPort(uint32_t port, void* data) {
    if (port < connections_.size()) connections_[port] = data;
}

// A choice knob's nearest listed value is a search, so a control value is
// sanitized only when the host changed it.
float PluginAdapter::knobInput(Knob& knob) {
    const auto* control = static_cast<const float*>(connections_[knob.port->index]);
    if (control == nullptr) return knob.value;
    const auto bits = std::bit_cast<uint32_t>(*control);
    if (!knob.controlKnown || bits != knob.controlBits) {
        knob.controlBits = bits;
        knob.controlSanitized = sanitizeKnob(*knob.port, *control);
        knob.controlKnown = true;
    }
    return knob.controlSanitized;
}

const float* PluginAdapter::cvInput(const Knob& knob) const {
    return knob.cvPort != nullptr ? static_cast<const float*>(connections_[knob.cvPort->index]) : nullptr;
}

host::PinEvent PluginAdapter::knobEvent(const Knob& knob, PinStatus status) const {
    host::PinEvent event;
    event.time = static_cast<int32_t>(clock_);
    event.pin = knob.port->pin;
    event.status = status;
    event.hasValue = true;
    event.value = pinValueOf(*knob.port, knob.value);
    return event;
}

void PluginAdapter::activate() {
    if (opened_) makeInstance();  // every activation starts from a fresh instance
    if (!instance_ || !instance_->alive()) return;
    host::ModuleInstance& instance = *instance_;
    runner_ = std::make_unique<host::BlockRunner>(instance, blockSize_);
    instance.setHostBufferFrames(blockSize_);
    instance.setSampleClock(0);
    instance.setBlockStart(0);
    instance.setSampleRate(static_cast<float>(sampleRate_));
    instance.setBlockSize(blockSize_);
    clock_ = 0;

    const bool older = instance.generation() == host::Generation::older;
    for (Knob& knob : knobs_) {
        knob.value = knobInput(knob);
        knob.bufferUniform = false;
        // The newer generation reads its settings from its members, also in open.
        if (!older && knob.port->pinType != PinDataType::audio)
            pinValueOf(*knob.port, knob.value).writeTo(instance.variable(knob.port->pin));
    }
    for (auto* group : {&inputs_, &outputs_, &knobBuffers_})
        for (PinBuffer& buffer : *group) {
            std::fill(buffer.samples.begin(), buffer.samples.end(), 0.0f);
            instance.bindAudio(buffer.pin, buffer.samples.data());
        }
    instance.open();
    opened_ = true;

    std::vector<float*> outputs;
    for (PinBuffer& buffer : outputs_) outputs.push_back(buffer.samples.data());
    runner_->setOutputs(std::move(outputs));

    // Starting statuses at sample 0, pin by pin.
    pending_.clear();
    for (const PortSpec& port : ports_) {
        if (port.kind == PortKind::audioInput) {
            host::PinEvent event;
            event.pin = port.pin;
            event.status = PinStatus::streaming;
            pending_.push_back(event);
        } else if (port.kind == PortKind::knob) {
            Knob& knob = *std::find_if(knobs_.begin(), knobs_.end(), [&](const Knob& k) { return k.port == &port; });
            knob.cv = cvInput(knob);
            pending_.push_back(knobEvent(knob, knob.cv != nullptr ? PinStatus::streaming : PinStatus::stopped));
        }
    }
    std::sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.pin < b.pin; });
    runner_->deliverBefore(0, pending_);
    runner_->flushReports();
    pending_.clear();
    active_ = true;
}

// Knob values and CV connections as the host left them: a change becomes an
// event at the start of this run.
void PluginAdapter::collectChanges() {
    pending_.clear();
    for (Knob& knob : knobs_) {
        const float value = knobInput(knob);
        const float* cv = cvInput(knob);
        const bool cvChanged = (cv != nullptr) != (knob.cv != nullptr);
        knob.cv = cv;
        if (value == knob.value && !cvChanged) continue;
        knob.value = value;
        knob.bufferUniform = false;
        pending_.push_back(knobEvent(knob, cv != nullptr ? PinStatus::streaming : PinStatus::changedOnce));
    }
}

void PluginAdapter::fillKnobBuffers(int32_t from, int32_t frames) {
    for (Knob& knob : knobs_) {
        if (knob.buffer == nullptr) continue;
        const float sample = voltsToSample(knob.value);
        if (knob.cv != nullptr) {
            for (int32_t i = 0; i < frames; ++i) knob.buffer[i] = sample + knob.cv[from + i];
            knob.bufferUniform = false;
        } else if (!knob.bufferUniform) {
            std::fill(knob.buffer, knob.buffer + blockSize_, sample);
            knob.bufferUniform = true;
        }
    }
}

void PluginAdapter::run(uint32_t frames) {
    if (!active_ || !runner_) {
        // Not activated: a defined silence rather than a call into no instance.
        for (const PinBuffer& output : outputs_)
            if (auto* to = static_cast<float*>(connections_[output.port])) std::fill_n(to, frames, 0.0f);
        return;
    }
    if (frames == 0) return;
    collectChanges();
    std::span<const host::PinEvent> due(pending_);
    for (uint32_t done = 0; done < frames;) {
        const auto chunk = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(blockSize_), frames - done));
        // Modules only read their inputs: a connected one reads the host's samples
        // where they lie, an unconnected one the zeros of its own buffer.
        for (PinBuffer& input : inputs_) {
            const auto* from = static_cast<const float*>(connections_[input.port]);
            instance_->bindAudio(input.pin, from != nullptr ? const_cast<float*>(from + done) : input.samples.data());
        }
        fillKnobBuffers(static_cast<int32_t>(done), chunk);
        // An offline render hands the blocks of one long, cold buffer in turn: the
        // host's output lines are fetched for writing while the module renders, so
        // the copy below does not wait on them, and the input lines of the block
        // that follows, so that the next block does not wait on its reads. A
        // prefetch never faults, so fetching past the end of this block is safe,
        // and for a host that reuses one hot buffer this costs next to nothing.
        for (const PinBuffer& output : outputs_)
            if (auto* to = static_cast<float*>(connections_[output.port]))
                for (int32_t i = 0; i < chunk; i += kFloatsPerCacheLine) __builtin_prefetch(to + done + i, 1);
        for (const PinBuffer& input : inputs_) {
            if (connections_[input.port] == nullptr) continue;
            // An address, not a pointer: past the block it may lie outside the host's buffer.
            const auto next = reinterpret_cast<uintptr_t>(connections_[input.port]) + sizeof(float) * (done + uint32_t(chunk));
            for (int32_t i = 0; i < chunk; i += kFloatsPerCacheLine)
                __builtin_prefetch(reinterpret_cast<const void*>(next + sizeof(float) * uint32_t(i)), 0);
        }
        runner_->run(clock_, chunk, due);
        due = {};
        for (const PinBuffer& output : outputs_)
            if (auto* to = static_cast<float*>(connections_[output.port]))
                std::memcpy(to + done, output.samples.data(), sizeof(float) * static_cast<size_t>(chunk));
        clock_ += chunk;
        done += static_cast<uint32_t>(chunk);
    }
    pending_.clear();
}

}  // namespace orlo_lv2
