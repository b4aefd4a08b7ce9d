// The host at work: instances of any generation wired into a graph and driven
// block by block as a real host drives them. Within each block the instances
// run in connection order; every input is fed by a constant, a file or the
// outputs connected to it; pin status travels as timed events.
//
// Newer generation: the host cuts each block at its events' time stamps and
// delivers each event through the event entry at its sample, with the host
// clock (opcode 3) set to that sample. Older generation: every event due in
// the block is handed to the dispatcher (opcode 7) before the process call,
// and the instance cuts the block itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_library.h"
#include "pin_values.h"

namespace modhost {

struct NodeStats {
    int64_t processCalls = 0;
    int64_t framesAsleep = 0;   // frames the instance was not called for
    int64_t eventsDelivered = 0;
};

class RenderGraph {
public:
    RenderGraph(int rate, int block);
    ~RenderGraph();
    RenderGraph(const RenderGraph&) = delete;
    RenderGraph& operator=(const RenderGraph&) = delete;

    // Set-up; each throws ModhostError with a message for the user.
    int addNode(const std::string& name, std::shared_ptr<host::ModuleLibrary> library);
    int nodeCount() const;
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

    // Renders the next `frames` (at most the block size) samples of every instance.
    void renderBlock(int32_t frames);
    int64_t clock() const { return clock_; }
    int block() const { return block_; }
    int rate() const { return rate_; }

    // The buffer of an audio pin as the module sees it; after renderBlock(n)
    // samples 0 to n-1 hold the block just rendered.
    const float* pinBuffer(int node, int pin) const;
    const NodeStats& stats(int node) const;
    // Instance indexes in the order they run.
    const std::vector<int>& runOrder() const { return order_; }

private:
    struct Node;
    struct PendingEvent;
    void orderNodes();
    void renderBusy(Node& node, int32_t frames);
    void prepareInputs(Node& node, int32_t frames);
    void renderNewer(Node& node, int32_t frames);
    void renderOlder(Node& node, int32_t frames);
    void runPiece(Node& node, int32_t offset, int32_t count, int32_t frames);
    void afterProcess(Node& node, int32_t end, int32_t frames);
    void deliverNewer(Node& node, const PendingEvent& event);
    void forwardStatus(Node& node);
    void fallAsleep(Node& node, int32_t from, int32_t frames);
    void silenceOutputs(Node& node, int32_t from, int32_t to);
    static void queue(Node& node, const PendingEvent& event);

    int rate_;
    int block_;
    bool recording_ = false;
    bool started_ = false;
    int64_t clock_ = 0;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<int> order_;
    std::vector<Node*> running_;  // order_ as the nodes themselves, for the block loop
};

}  // namespace modhost
