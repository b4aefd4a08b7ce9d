// The logic combiner's cost per sample: each rule's kernel on its own and
// through the host library (the Kestrin export, record and event queue), and
// blocks cut by 0, 1 and 16 events.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "combine_spans.h"
#include "module_library.h"
#include "test_signals.h"
#include "logic_combiner_pins.h"

namespace {

constexpr int32_t kBlock = 256;
using enum logic_combiner::Pin;

// Audio-like inputs in [-1, 1), the same on every run.
std::vector<float> signal(uint32_t seed) {
    std::vector<float> values(kBlock);
    signals::Noise(seed).fill(values);
    return values;
}

void reportPerSample(benchmark::State& state, int64_t samplesPerIteration) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * double(samplesPerIteration),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Where the e-th event of a block falls: spread evenly, 16 to a block.
int32_t eventOffset(int32_t e) { return e * (kBlock / 16) + 3; }

// A rule's kernel over one block, whole or cut where `events` events would cut
// it: the cutting alone, before any event is handled. For the cheapest rules
// 16 cuts cost more than half the uncut block.
void renderRuleKernel(benchmark::State& state, int32_t events) {
    const auto mode = static_cast<int32_t>(state.range(0));
    const std::vector<float> a = signal(1), b = signal(2), gate(kBlock, 1.0f);
    std::vector<float> out(kBlock);
    const auto spans = kernels::choose(combine::kSpanKernels, cpu::widestKernels());
    const combine::SpanRenderer render = combine::spanRenderer(*spans.run, mode);
    for (auto _ : state) {
        int32_t from = 0;
        for (int32_t e = 0; e <= events; ++e) {
            const int32_t to = e < events ? eventOffset(e) : kBlock;
            render(a.data() + from, b.data() + from, gate.data() + from, out.data() + from, to - from);
            from = to;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
}
void BM_RuleKernel(benchmark::State& state) { renderRuleKernel(state, 0); }
void BM_RuleKernelCutBy16Events(benchmark::State& state) { renderRuleKernel(state, 16); }
BENCHMARK(BM_RuleKernel)->DenseRange(0, 33);
BENCHMARK(BM_RuleKernelCutBy16Events)->DenseRange(0, 33);

// One Kestrin instance, opened, with its buffers bound and Mode set.
struct Host {
    explicit Host(int32_t mode) {
        std::string error;
        library = host::ModuleLibrary::load(KESTRIN_PATH, error);
        instance = library->createInstance();
        instance->setRecording(false);
        instance->setBlockSize(kBlock);
        instance->bindAudio(InputA, a.data());
        instance->bindAudio(InputB, b.data());
        instance->bindAudio(Output, out.data());
        instance->bindAudio(Gate, gate.data());
        instance->open();
        instance->sendStatus(Mode, PinStatus::changedOnce, mode, 0);
        instance->process(0, kBlock);
        clock = kBlock;
        instance->setBlockStart(clock);
    }
    std::vector<float> a = signal(1), b = signal(2), gate = std::vector<float>(kBlock, 1.0f),
                       out = std::vector<float>(kBlock);
    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    int32_t clock = 0;
};

void BM_ProcessThroughHost(benchmark::State& state) {
    Host h(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        h.instance->process(0, kBlock);
        benchmark::DoNotOptimize(h.out.data());
    }
    reportPerSample(state, kBlock);
}
BENCHMARK(BM_ProcessThroughHost)->DenseRange(0, 33);

// Each block: `events` events handed over through addEvent, evenly spread over
// the block, then the block's process call. Kind 2 events cost the queue and
// the cuts only; pin updates (kind 0, on Mode with its current value) add the
// module's status report, two requests to the host per event.
void processBlockWithEvents(benchmark::State& state, bool pinUpdates) {
    const auto events = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int32_t>(state.range(1));
    Host h(mode);
    ModuleEvent event{};
    event.kind = pinUpdates ? event_kind::pinStatus : event_kind::data;
    event.target = Mode;
    event.value2 = mode;
    for (auto _ : state) {
        for (int32_t e = 0; e < events; ++e) {
            event.time_stamp = h.clock + eventOffset(e);
            h.instance->sendEvent(event);
        }
        h.instance->process(0, kBlock);
        h.clock += kBlock;
        h.instance->setBlockStart(h.clock);  // where the Gate's buffer starts, for the status rule
        benchmark::DoNotOptimize(h.out.data());
    }
    reportPerSample(state, kBlock);
}
void BM_ProcessBlockDataEvents(benchmark::State& state) { processBlockWithEvents(state, false); }
void BM_ProcessBlockPinUpdates(benchmark::State& state) { processBlockWithEvents(state, true); }
// Every rule with data events: how heavy a rule must be before 16 cuts weigh little.
BENCHMARK(BM_ProcessBlockDataEvents)->ArgsProduct({{0, 1, 16}, benchmark::CreateDenseRange(0, 33, 1)});
BENCHMARK(BM_ProcessBlockPinUpdates)->ArgsProduct({{0, 1, 16}, {0, 12, 24}});

}  // namespace
