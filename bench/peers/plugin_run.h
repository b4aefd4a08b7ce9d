// One LV2 plugin driven as a plain host drives it: the features a benchmark
// host offers (URID map and unmap, options with the block lengths and sample
// rate, bounded block length, a worker that does the work at once, as an
// offline host may), every port connected, controls set by symbol,
// and runs over whole signals in fixed blocks, timed by the thread's CPU time.
#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace peer_bench {

struct RunShape {
    double sampleRate = 44100.0;
    int32_t blockFrames = 256;
    int64_t frames = 0;
};

class PluginRun {
public:
    // Finds `uri` among the plugins on LV2_PATH; throws BenchError when it is
    // missing or needs a feature this host does not offer.
    PluginRun(const std::string& uri, const RunShape& shape);
    ~PluginRun();
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    // Throws BenchError for a symbol the plugin lacks or that is not an audio
    // input (feed) or control input (setControl). Unfed audio inputs read silence.
    void feed(const std::string& symbol, std::vector<float> samples);
    void setControl(const std::string& symbol, float value);

    // A fresh instance, activated, run over the whole signal; returns the
    // thread CPU time of the run calls alone, in nanoseconds.
    int64_t timedRun();

    // The audio outputs of the last run, in port order.
    const std::vector<std::vector<float>>& outputs() const { return outputs_; }
    // The control outputs (meters and the like) as the last run left them.
    std::vector<std::pair<std::string, float>> controlOutputs() const;

private:
    struct Port {
        uint32_t index;
        std::string symbol;
        enum class Kind { audioIn, audioOut, controlIn, controlOut, cvIn, cvOut, atomIn, atomOut, unconnected } kind;
        float control = 0.0f;
        std::vector<float>* signal = nullptr;  // audio ports: the whole signal
    };
    class UridTable;

    void findPlugin(const std::string& uri);
    void describePorts();
    void connectFixed(LilvInstance* instance);
    // The worker: work scheduled in run() is done at once, in the same thread
    // (so its time counts), and its responses are delivered after run().
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
    void deliverResponses();

    RunShape shape_;
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::unique_ptr<UridTable> urids_;
    std::vector<Port> ports_;
    std::map<std::string, size_t> bySymbol_;
    std::vector<std::vector<float>> inputs_;   // one per audio input, silence unless fed
    std::vector<std::vector<float>> outputs_;  // one per audio output
    std::vector<float> cvSilence_, cvScratch_;
    std::vector<float> controlOutScratch_;
    std::vector<uint8_t> atomIn_, atomOut_;
    // The options feature's values, pointed at by options_.
    int32_t minBlock_ = 1, maxBlock_ = 0, nominalBlock_ = 0;
    float rateOption_ = 0.0f;
    std::vector<LV2_Options_Option> options_;
    LV2_Worker_Schedule schedule_{this, &PluginRun::scheduleWork};
    LilvInstance* instance_ = nullptr;  // while timedRun runs
    const LV2_Worker_Interface* worker_ = nullptr;
    std::vector<uint8_t> responses_;  // size-prefixed responses, reserved once
};

}  // namespace peer_bench
