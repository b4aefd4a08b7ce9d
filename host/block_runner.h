// Runs one instance block by block with the pin changes due in each block,
// the way its framework generation expects them, and keeps its sleep. Every
// host of these modules does this the same way, so it lives here once.
//
// Newer generation: the block is cut at each event's time stamp; each event
// goes through the event entry at its sample, with the host's clock
// (request sampleClock) set to that sample. Older generation: every event due in the
// block is handed to the dispatcher (addEvent) before the one process call,
// and the instance cuts the block itself.
//
// Sleep: after a sleep request the instance is not called again, and its
// outputs read silence, until an event reaches it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module_instance.h"
#include "pin_value.h"

namespace host {

// A change at an input pin, at a sample of the host's clock.
struct PinEvent {
    int32_t time = 0;
    int32_t pin = 0;
    PinStatus status = PinStatus::stopped;
    bool hasValue = false;  // non-audio pins: `value` is the pin's new value
    PinValue value;
};

// An output status the module transmitted (request transmitStatus), stamped as it said.
struct StatusReport {
    int32_t pin;
    int32_t status;
    int32_t time;
};

struct RunnerStats {
    int64_t processCalls = 0;
    int64_t framesAsleep = 0;  // frames the instance was not called for
    int64_t eventsDelivered = 0;
};

class BlockRunner {
public:
    // What the owner does with the module's reports; called on the process path.
    class Listener {
    public:
        virtual ~Listener() = default;
        // After a process call or event delivery in which the module reported statuses.
        virtual void statusReported(BlockRunner& runner, std::span<const StatusReport> reports) = 0;
        // The instance has just gone to sleep.
        virtual void fellAsleep(BlockRunner& runner) = 0;
    };

    // Takes over the instance's status and sleep requests (its request
    // handler); `attention`, when given, is raised by either request.
    BlockRunner(ModuleInstance& instance, int32_t blockSize, Listener* listener = nullptr,
                bool* attention = nullptr);
    BlockRunner(const BlockRunner&) = delete;
    BlockRunner& operator=(const BlockRunner&) = delete;

    ModuleInstance& instance() { return instance_; }
    // The output buffers (block size long) that read silence while asleep.
    void setOutputs(std::vector<float*> outputs) { outputs_ = std::move(outputs); }

    // Renders `frames` (at most the block size) from `blockStart` on. `due`
    // holds the events stamped before blockStart + frames, in time order;
    // each is delivered, at the block's start if it is stamped earlier.
    void run(int64_t blockStart, int32_t frames, std::span<const PinEvent> due);

    // Hands over events stamped at `blockStart` before that block is run
    // (start-up, outside the process path): the newer generation takes each
    // through its event entry now, the older queues them for its next call.
    void deliverBefore(int64_t blockStart, std::span<const PinEvent> events);

    // One process call over a whole stretch, for a caller that knows no event
    // is due and the instance is awake (clocks already set).
    void processWhole(int32_t frames) {
        instance_.process(0, frames);
        ++stats_.processCalls;
        if (!reports_.empty() || sleepRequested_) afterProcess(frames, frames);
    }
    // What follows a call that reported something or asked to sleep; `end` is
    // where the call stopped in a stretch of `frames`.
    void afterProcess(int32_t end, int32_t frames);
    // Hands what the module reported outside a process call (in open, say) to the listener.
    void flushReports() {
        if (!reports_.empty()) reportStatus();
    }

    bool asleep() const { return asleep_; }
    const RunnerStats& stats() const { return stats_; }
    // Counts process calls made by a caller that drives the instance itself.
    void countCalls(int64_t calls) { stats_.processCalls += calls; }

private:
    void runNewer(int32_t frames, std::span<const PinEvent> due);
    void runOlder(int32_t frames, std::span<const PinEvent> due);
    void runPiece(int32_t offset, int32_t count, int32_t frames);
    void deliverNewer(const PinEvent& event);
    void handOverOlder(std::span<const PinEvent> events);
    void reportStatus();
    void fallAsleep(int32_t from, int32_t frames);
    void silenceOutputs(int32_t from, int32_t to);

    ModuleInstance& instance_;
    const bool older_;
    const int32_t blockSize_;
    Listener* const listener_;
    bool* const attention_;
    std::vector<float*> outputs_;
    std::vector<StatusReport> reports_;
    int64_t blockStart_ = 0;
    bool sleepRequested_ = false;
    bool asleep_ = false;
    bool outputsSilent_ = false;
    bool clockBehind_ = false;  // older generation: blocks passed while asleep
    RunnerStats stats_;
};

}  // namespace host
