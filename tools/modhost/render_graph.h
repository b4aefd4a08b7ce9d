// The host at work: instances of any generation wired into a graph and driven
// block by block as a real host drives them. Within each block the instances
// run in connection order; every input is fed by a constant, a file or the
// outputs connected to it; pin status travels as timed events.
//
// Each instance's block with its timed events is run by the host library's
// BlockRunner, the way the instance's framework generation expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "block_runner.h"
#include "module_library.h"
#include "pin_values.h"

namespace modhost {

using NodeStats = host::RunnerStats;

class RenderGraph {
public:
    RenderGraph(int rate, int block);
    ~RenderGraph();
    RenderGraph(const RenderGraph&) = delete;
    RenderGraph& operator=(const RenderGraph&) = delete;

    // Set-up; each throws ModhostError with a message for the user.
    int addNode(const std::string& name, std::shared_ptr<host::ModuleLibrary> library);
    const std::string& nodeName(int node) const;
    int findNode(const std::string& name) const;  // -1 when absent
    const std::vector<host::PinDescription>& pins(int node) const;
    host::ModuleInstance& instance(int node);
    // A constant from the start (atFrame 0) or a change of it at a later frame.
    void setConstant(int node, int pin, const PinValue& value, int32_t atFrame = 0);
    void setFileInput(int node, int pin, std::vector<float> samples);
    // Several outputs connected to one input are summed.
    void connect(int fromNode, int fromPin, int toNode, int toPin);
    // Keeps every host request of every instance (for tests); off by default.
    void setRecording(bool on) { recording_ = on; }

    // Orders the instances (throws on a connection loop), sets rate and block
    // size, writes starting values, opens every instance and queues the
    // starting pin statuses. `totalFrames` is the render's length.
    void start(int64_t totalFrames);

    // Renders the next block of every instance.
    void renderBlock() {
        if (clock_ + block_ <= quietUntil_) renderQuietBlock();
        else renderBlockInParts(block_);
    }
    // Renders the next `frames` (at most the block size) samples of every instance.
    void renderBlock(int32_t frames) {
        if (frames == block_) renderBlock();
        else renderBlockInParts(frames);
    }
    int64_t clock() const { return clock_; }
    int block() const { return block_; }

    // The buffer of an audio pin as the module sees it; after renderBlock(n)
    // samples 0 to n-1 hold the block just rendered.
    const float* pinBuffer(int node, int pin) const;
    NodeStats stats(int node) const;
    // Instance indexes in the order they run.
    const std::vector<int>& runOrder() const { return order_; }

private:
    struct Node;
    using PendingEvent = host::PinEvent;

    // One file input's whole-block copy in a quiet block. Fixed once the graph
    // has started.
    struct QuietCopy {
        const float* samples;
        float* buffer;
    };

    // Most blocks: no instance has an event due, sleeps, needs a constant
    // refilled or a sum formed, or has a file ending. Kept to the host's bare
    // work and compiled into the caller: for a module whose whole block costs
    // a few dozen nanoseconds, every load, branch and call here shows. File
    // inputs depend on no instance, so they are all copied first.
    void renderQuietBlock() {
        const int64_t blockStart = clock_;
        const auto start = static_cast<int32_t>(blockStart);
        const int32_t frames = block_;
        // Read from a member: a caller's constant block size would otherwise let
        // the compiler expand the copies inline, slower than the library's.
        const size_t bytes = blockBytes_;
        for (const QuietCopy& copy : quietCopies_) std::memcpy(copy.buffer, copy.samples + blockStart, bytes);
        // Laid out so that a block in which nobody asks for anything runs
        // straight through: each taken branch costs the front end a cycle or so.
        host::ModuleInstance* const* const first = quietInstances_.data();
        host::ModuleInstance* const* const end = first + quietInstances_.size();
        for (host::ModuleInstance* const* next = first;;) {
            host::ModuleInstance* const instance = *next;
            instance->setBlockStart(start);
            instance->setSampleClock(start);
            instance->process(0, frames);
            if (attention_) [[unlikely]]
                return finishQuietBlock(next - first);
            if (++next == end) [[likely]]
                break;
        }
        clock_ = blockStart + frames;
    }
    // An instance reported a status or asked to sleep during a quiet block:
    // act on it, then render the instances after it one by one.
    void finishQuietBlock(std::ptrdiff_t reporter);
    void renderBlockInParts(int32_t frames);
    void renderNode(Node& node, int32_t frames);
    void updateQuietUntil();
    void orderNodes();
    void configureInstances();
    void bindInputBuffers();
    void openInstances();
    void queueStartingEvents(int64_t totalFrames);
    void prepareQuietBlocks(int64_t totalFrames);
    void renderBusy(Node& node, int32_t frames);
    void prepareInputs(Node& node, int32_t frames);
    void forwardStatus(Node& node, std::span<const host::StatusReport> reports);
    void queue(Node& node, const PendingEvent& event);

    // From block_ to attention_: read by every block, kept together.
    int rate_;
    int block_;
    int64_t clock_ = 0;
    // Blocks ending at or before this frame are quiet for every instance.
    int64_t quietUntil_ = -1;
    std::vector<QuietCopy> quietCopies_;  // every file input of every instance
    std::vector<host::ModuleInstance*> quietInstances_;  // in running order
    size_t blockBytes_ = 0;
    // Set by an instance's status report or sleep request.
    bool attention_ = false;
    bool recording_ = false;
    bool started_ = false;
    // Frames rendered instance by instance; the rest were quiet blocks, each a
    // process call of every instance (counted in stats()).
    int64_t framesInParts_ = 0;

    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<int> order_;
    std::vector<Node*> running_;  // order_ as the nodes themselves
};

}  // namespace modhost
