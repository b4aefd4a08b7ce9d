#include "block_runner.h"

#include <algorithm>

#include "instances.h"

namespace host {

namespace {
// Room for the status reports of one call; they are rare, so growth past it
// (an allocation) is tolerated.
constexpr size_t kReportCapacity = 64;
}  // namespace

BlockRunner::BlockRunner(ModuleInstance& instance, int32_t blockSize, Listener* listener, bool* attention)
    : instance_(instance),
      older_(instance.generation() == Generation::older),
      blockSize_(blockSize),
      listener_(listener),
      attention_(attention) {
    reports_.reserve(kReportCapacity);
    // Status reports and sleep requests are what the runner acts on; the
    // instance's own answers handle everything else.
    instance_.setRequestHandler([this](const HostRequest& request) -> std::optional<int32_t> {
        if (request.opcode == host_opcode::transmitStatus) {
            reports_.push_back({request.index, request.value, static_cast<int32_t>(request.ptr)});
            if (attention_ != nullptr) *attention_ = true;
            // Answered here: the instance's own table of statuses would allocate
            // on a pin's first report, on the process path.
            return 0;
        } else if (request.opcode == host_opcode::sleep) {
            sleepRequested_ = true;
            if (attention_ != nullptr) *attention_ = true;
        }
        return std::nullopt;
    });
}

void BlockRunner::run(int64_t blockStart, int32_t frames, std::span<const PinEvent> due) {
    blockStart_ = blockStart;
    instance_.setBlockStart(static_cast<int32_t>(blockStart));
    instance_.setSampleClock(static_cast<int32_t>(blockStart));
    if (due.empty() && !asleep_) return processWhole(frames);
    if (asleep_ && !outputsSilent_) {
        silenceOutputs(0, blockSize_);
        outputsSilent_ = true;
    }
    if (older_) runOlder(frames, due);
    else runNewer(frames, due);
}

void BlockRunner::runNewer(int32_t frames, std::span<const PinEvent> due) {
    int32_t position = 0;
    size_t next = 0;
    for (;;) {
        int32_t until = frames;
        if (next < due.size()) until = std::max(position, static_cast<int32_t>(due[next].time - blockStart_));
        if (until > position) runPiece(position, until - position, frames);
        position = until;
        if (position >= frames) break;
        while (next < due.size() && due[next].time <= blockStart_ + position) deliverNewer(due[next++]);
    }
}

void BlockRunner::runOlder(int32_t frames, std::span<const PinEvent> due) {
    auto& instance = static_cast<OlderInstance&>(instance_);
    // Its own clock stood still while it slept: it re-reads the host's (resyncClock)
    // before it takes events stamped with the host's time.
    if (clockBehind_ && !due.empty()) {
        instance.resyncClock();
        clockBehind_ = false;
    }
    // Everything due in this block goes ahead; the instance applies each at its sample.
    handOverOlder(due);
    runPiece(0, frames, frames);
}

void BlockRunner::handOverOlder(std::span<const PinEvent> events) {
    for (const PinEvent& pending : events) {
        ModuleEvent event{};
        event.time_stamp = pending.time;
        event.kind = event_kind::pinStatus;
        event.value = int32_t(pending.status);
        event.value2 = pending.hasValue ? pending.value.eventValue2() : 0;
        event.target = pending.pin;
        instance_.sendEvent(event);
        ++stats_.eventsDelivered;
    }
    if (!events.empty()) {
        asleep_ = false;
        outputsSilent_ = false;
    }
}

void BlockRunner::deliverBefore(int64_t blockStart, std::span<const PinEvent> events) {
    blockStart_ = blockStart;
    instance_.setBlockStart(static_cast<int32_t>(blockStart));
    instance_.setSampleClock(static_cast<int32_t>(blockStart));
    if (older_) return handOverOlder(events);
    for (const PinEvent& event : events) deliverNewer(event);
}

void BlockRunner::runPiece(int32_t offset, int32_t count, int32_t frames) {
    if (asleep_) {
        stats_.framesAsleep += count;
        clockBehind_ = older_;
        return;
    }
    instance_.setSampleClock(static_cast<int32_t>(blockStart_ + offset));
    instance_.process(offset, count);
    ++stats_.processCalls;
    afterProcess(offset + count, frames);
}

void BlockRunner::afterProcess(int32_t end, int32_t frames) {
    if (!reports_.empty()) reportStatus();
    if (sleepRequested_) {
        sleepRequested_ = false;
        fallAsleep(end, frames);
    }
}

void BlockRunner::deliverNewer(const PinEvent& event) {
    const std::vector<PinDescription>& pins = instance_.pins();
    instance_.setSampleClock(event.time);
    if (event.hasValue && event.pin >= 0 && static_cast<size_t>(event.pin) < pins.size() &&
        pins[size_t(event.pin)].dataType != PinDataType::audio)
        event.value.writeTo(pins[size_t(event.pin)].variable);
    instance_.sendStatus(event.pin, event.status, 0, event.time);
    ++stats_.eventsDelivered;
    // Any change at an input wakes a sleeping instance.
    asleep_ = false;
    outputsSilent_ = false;
    sleepRequested_ = false;
    if (!reports_.empty()) reportStatus();
}

void BlockRunner::reportStatus() {
    if (listener_ != nullptr) listener_->statusReported(*this, reports_);
    reports_.clear();
}

void BlockRunner::fallAsleep(int32_t from, int32_t frames) {
    asleep_ = true;
    outputsSilent_ = false;
    silenceOutputs(from, frames);
    if (listener_ != nullptr) listener_->fellAsleep(*this);
}

void BlockRunner::silenceOutputs(int32_t from, int32_t to) {
    for (float* output : outputs_) std::fill(output + from, output + to, 0.0f);
}

}  // namespace host
