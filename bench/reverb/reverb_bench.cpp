// Cost of the reverb per sample, in blocks of 256: through the deliverable's
// process entry as a host calls it, and the network on its own per kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "module_library.h"
#include "test_signals.h"
#include "reverb_network.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr double kRate = 44100.0;

// time_per_sample prints as e.g. "4.8ns"; realtime_x as seconds of 44.1 kHz audio
// rendered per second of processing (e.g. "4.7k/s": 4700 times real time).
void reportPerSample(benchmark::State& state) {
    state.counters["time_per_sample"] = benchmark::Counter(
        double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<float> noiseBlock() {
    std::vector<float> block(kBlock);
    signals::Noise(12345).fill(block, 0.5f);
    return block;
}

// Through the host library: the record's process entry, as a host calls it.
void processReverb(benchmark::State& state, bool running) {
    std::string error;
    auto library = host::ModuleLibrary::load(REVERB_MODULE_PATH, error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto instance = library->createInstance();
    std::vector<float> in = running ? noiseBlock() : std::vector<float>(kBlock, 0.0f);
    std::vector<float> size(kBlock, 0.5f), damp(kBlock, 0.5f), out(kBlock, 0.0f);
    instance->pins();
    instance->setSampleRate(float(kRate));
    instance->bindAudio(0, in.data());
    instance->bindAudio(1, size.data());
    instance->bindAudio(2, damp.data());
    instance->bindAudio(4, out.data());
    instance->setEnum(3, 1);
    instance->open();
    instance->setRecording(false);
    for (auto _ : state) {
        instance->process(0, kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}

void BM_ProcessReverbRunning(benchmark::State& state) { processReverb(state, true); }
void BM_ProcessReverbSilence(benchmark::State& state) { processReverb(state, false); }
BENCHMARK(BM_ProcessReverbRunning);
BENCHMARK(BM_ProcessReverbSilence);

// The network alone, per kernel level (0 plain, 1 AVX2; AVX-512 machines run the AVX2 kernel).
void network(benchmark::State& state, bool running) {
    const auto level = cpu::KernelLevel(state.range(0));
    if (level > cpu::widestKernels()) {
        state.SkipWithError("kernel level not supported on this CPU");
        return;
    }
    auto reverbNetwork = std::make_unique<reverb::ReverbNetwork>();
    reverbNetwork->useKernels(level);
    reverbNetwork->reset(float(kRate));
    state.SetLabel(cpu::kernelLevelName(reverbNetwork->kernelLevel()));
    std::vector<float> in = running ? noiseBlock() : std::vector<float>(kBlock, 0.0f);
    std::vector<float> out(kBlock, 0.0f);
    for (auto _ : state) {
        const double feedback = reverbNetwork->updateParameters(0.5f, 0.5f, 1);
        reverbNetwork->process(feedback, in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}

void BM_NetworkRunning(benchmark::State& state) { network(state, true); }
void BM_NetworkSilence(benchmark::State& state) { network(state, false); }
BENCHMARK(BM_NetworkRunning)->DenseRange(0, 1);
BENCHMARK(BM_NetworkSilence)->DenseRange(0, 1);

}  // namespace
