// The modhost graph's own cost per block: each module rendered by the graph
// (one instance, every audio input streaming from memory, the other inputs at
// their defaults) against the same instance driven directly through the host
// library with the same input data. Streaming inputs keep every module awake
// (a vocoder with silent constant inputs rightly sleeps in the graph). The
// goal: under 2 % overhead at block 256.
//
// The machine is shared, so the two drives run in alternating short batches,
// a round being one batch of each, and both sides see the same conditions.
// Both drives start over with a fresh instance at the same moments.
//
// The two drives share their memory: the direct drive copies from the very
// input arrays the graph reads into the graph's own pin buffers, and each
// side's inputs for the coming batch are read into the cache before the batch
// is timed. For a module whose block costs some 50 to 90 ns, where the inputs
// lie decides more than the host does: with separate arrays streamed from
// memory, two drives of the same kind differ by several percent, and a drive
// reading arrays the other has just read runs a third faster. Sharing and
// warming leave the host's own work as the one difference, and as the
// module's block is then at its cheapest, that work weighs more, not less.
// Counters: direct and graph nanoseconds per block (fastest batch), and the
// overhead in percent three ways: by the fastest batches (contention only ever
// adds time, but each side's fastest may come from a different placement, see
// below), by the median batches, and paired, the figure to judge by: each
// round's difference, averaged without the extreme tenths, over the median
// direct batch; a slow spell hits both batches of a round. A control run per
// module puts a second direct drive in the graph's place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_library.h"
#include "pin_values.h"
#include "render_graph.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int kRate = 44100;
constexpr int kBatchBlocks = 8;
constexpr size_t kRounds = 32768;
// Input signals last this many blocks; then a drive starts over.
constexpr int32_t kSignalBlocks = 2048;
constexpr size_t kSignalFrames = size_t(kSignalBlocks) * kBlock;

std::shared_ptr<host::ModuleLibrary> load(const char* path) {
    std::string error;
    auto library = host::ModuleLibrary::load(path, error);
    if (!library) std::fprintf(stderr, "%s\n", error.c_str());
    return library;
}

bool isAudioInput(const host::PinDescription& pin) {
    return pin.direction == PinDirection::input && pin.dataType == PinDataType::audio;
}

// Each audio input's signal: its default plus a little noise, so every module
// works as it would on real input.
std::vector<float> signalFor(const host::PinDescription& pin) {
    std::vector<float> samples(kSignalFrames);
    const float base = modhost::defaultPinValue(pin).number;
    uint32_t seed = 12345u + uint32_t(pin.index);
    for (float& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = base + float(int32_t(seed)) * 5.0e-12f;
    }
    return samples;
}

// Reads one sample of every cache line of the next batch's inputs.
void warm(const float* signal, int64_t from) {
    constexpr int64_t kFrames = int64_t(kBatchBlocks) * kBlock;
    constexpr int64_t kLine = 64 / sizeof(float);
    float sum = 0.0f;
    for (int64_t i = 0; i < kFrames; i += kLine) sum += signal[from + i];
    benchmark::DoNotOptimize(sum);
}

// The same module as modhost runs it, with its inputs as files.
class GraphDrive {
public:
    explicit GraphDrive(std::shared_ptr<host::ModuleLibrary> library) : library_(std::move(library)) { restart(); }

    // Whether the next batch would run past the inputs' end.
    bool due() const { return graph_->clock() + kBatchBlocks * kBlock > int64_t(kSignalFrames); }

    // A new render, untimed.
    void restart() {
        signals_.clear();
        graph_.reset();
        graph_.emplace(kRate, kBlock);
        const int node = graph_->addNode("module", library_);
        for (const host::PinDescription& pin : graph_->pins(node)) {
            if (!isAudioInput(pin)) continue;
            std::vector<float> signal = signalFor(pin);
            // Moving a vector moves its buffer: the graph reads from here.
            signals_.push_back({pin.index, signal.data()});
            graph_->setFileInput(node, pin.index, std::move(signal));
        }
        graph_->start(int64_t(kSignalFrames));
        block();
    }

    void prepareBatch() {
        for (const Signal& signal : signals_) warm(signal.samples, graph_->clock());
    }

    void block() { graph_->renderBlock(); }

    // The input arrays the graph reads and the buffers its instance reads and
    // writes, lent to the direct drive.
    const float* signal(int pin) const {
        for (const Signal& signal : signals_)
            if (signal.pin == pin) return signal.samples;
        return nullptr;
    }
    // The graph's buffers are its own writable memory; they are handed out as
    // const only because a renderer's callers read them.
    float* buffer(int pin) { return const_cast<float*>(graph_->pinBuffer(0, pin)); }
    host::ModuleInstance& instance() { return graph_->instance(0); }
    int32_t clock() const { return static_cast<int32_t>(graph_->clock()); }

private:
    struct Signal {
        int pin;
        const float* samples;
    };
    std::shared_ptr<host::ModuleLibrary> library_;
    // Held in place, as the direct drive holds its state: a pointer here
    // would add a load before every block that the direct drive does not have.
    std::optional<modhost::RenderGraph> graph_;
    std::vector<Signal> signals_;
};

// The module alone: per block its inputs copied in and one process call, with
// the host clock kept. It drives the graph's own instance, already opened with
// its statuses sent, reading the graph drive's input arrays and working in the
// graph's pin buffers, so the two drives differ in what the host does and
// nothing else. (With an instance of its own, where each instance happens to
// lie in memory moved a block of the logic combiner by up to a tenth, either
// way; the same code driving the two instances differed by that much.)
class DirectDrive {
public:
    explicit DirectDrive(GraphDrive& graph) { restart(graph); }

    // Whenever the graph drive starts over, with its new instance.
    void restart(GraphDrive& graph) {
        feeds_.clear();
        instance_ = &graph.instance();
        for (const host::PinDescription& pin : instance_->pins())
            if (isAudioInput(pin)) feeds_.push_back({graph.signal(pin.index), graph.buffer(pin.index)});
        // Where the graph stands: both read the same stretches of input, as a
        // module's cost may follow its input (the oscillator's Sync crossings).
        clock_ = graph.clock();
    }

    void prepareBatch() {
        for (const Feed& feed : feeds_) warm(feed.signal, clock_);
    }

    void block() {
        for (Feed& feed : feeds_) std::copy_n(feed.signal + clock_, kBlock, feed.buffer);
        instance_->setBlockStart(clock_);
        instance_->setSampleClock(clock_);
        instance_->process(0, kBlock);
        clock_ += kBlock;
    }

    // Whether the next batch would run past the inputs' end.
    bool due() const { return clock_ + kBatchBlocks * kBlock > kSignalBlocks * kBlock; }

private:
    struct Feed {
        const float* signal;
        float* buffer;
    };
    host::ModuleInstance* instance_ = nullptr;
    std::vector<Feed> feeds_;
    int32_t clock_ = 0;
};

template <class Drive>
double timeBatch(Drive& drive) {
    drive.prepareBatch();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatchBlocks; ++i) drive.block();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBatchBlocks;
}

// Each side's batches: the fastest and the median nanoseconds per block.
struct BatchTimes {
    std::vector<double> perBlock;
    void add(double ns) { perBlock.push_back(ns); }
    double fastest() const { return *std::min_element(perBlock.begin(), perBlock.end()); }
    double median() {
        std::nth_element(perBlock.begin(), perBlock.begin() + std::ptrdiff_t(perBlock.size() / 2), perBlock.end());
        return perBlock[perBlock.size() / 2];
    }
    // The mean without the lowest and the highest tenth: interrupts and
    // neighbours drop out, while a cost that takes two values (a block with
    // or without a sync crossing) still counts both at their weight.
    double trimmedMean() {
        std::sort(perBlock.begin(), perBlock.end());
        const size_t cut = perBlock.size() / 10;
        double sum = 0.0;
        for (size_t i = cut; i < perBlock.size() - cut; ++i) sum += perBlock[i];
        return sum / double(perBlock.size() - 2 * cut);
    }
};

// The drives of one placement, built together: the graph's and the direct
// drive's fields lie side by side, at an offset chosen by the caller.
struct Drives {
    explicit Drives(std::shared_ptr<host::ModuleLibrary> library)
        : graph(std::move(library)), direct(graph), second(graph) {}
    GraphDrive graph;
    DirectDrive direct;
    DirectDrive second;
};

// Where the drives' fields lie in the page, against the buffers the copies and
// the module write, decides a few cycles a block (loads stall behind stores to
// an address that looks the same in its low twelve bits), and it may favour
// either side: one placement is one draw, and separate runs of one build
// ranged from 0.6 to 3 % on the logic combiner. So the rounds are spread over
// placements a cache line apart across a whole page, and every figure is taken
// over all of them.
constexpr size_t kPlacementStep = 64;
constexpr size_t kPlacements = 4096 / kPlacementStep;

// The graph against the direct drive; or, as a control of the method itself,
// a second direct drive in the graph's place, which does exactly the direct
// drive's work and so should measure within noise of it.
void compareDrives(benchmark::State& state, const char* path, bool control) {
    auto library = load(path);
    if (!library) return state.SkipWithError("module not loaded");
    const size_t arenaBytes = 4096 + (sizeof(Drives) + 4095) / 4096 * 4096;
    const std::unique_ptr<void, decltype(&std::free)> arena(std::aligned_alloc(4096, arenaBytes), &std::free);
    BatchTimes directTimes, otherTimes, pairedDifferences;
    for (auto _ : state) {
        for (size_t placement = 0; placement < kPlacements; ++placement) {
            auto* drives = new (static_cast<unsigned char*>(arena.get()) + placement * kPlacementStep) Drives(library);
            GraphDrive& graph = drives->graph;
            DirectDrive& direct = drives->direct;
            DirectDrive& second = drives->second;
            const auto timeOther = [&] { return control ? timeBatch(second) : timeBatch(graph); };
            for (size_t round = 0; round < kRounds / kPlacements; ++round) {
                if (graph.due() || direct.due()) {
                    graph.restart();
                    direct.restart(graph);
                    second.restart(graph);
                }
                // Alternate which side goes first, so neither inherits the other's caches more often.
                double directNs = 0.0;
                if (round % 2 == 0) directNs = timeBatch(direct);
                const double otherNs = timeOther();
                if (round % 2 != 0) directNs = timeBatch(direct);
                directTimes.add(directNs);
                otherTimes.add(otherNs);
                pairedDifferences.add(otherNs - directNs);
            }
            drives->~Drives();
        }
    }
    const double fastestDirect = directTimes.fastest(), fastestOther = otherTimes.fastest();
    const double medianDirect = directTimes.median(), medianOther = otherTimes.median();
    state.counters["direct_ns"] = fastestDirect;
    state.counters[control ? "second_direct_ns" : "graph_ns"] = fastestOther;
    state.counters["overhead_pct"] = 100.0 * (fastestOther - fastestDirect) / fastestDirect;
    state.counters["median_overhead_pct"] = 100.0 * (medianOther - medianDirect) / medianDirect;
    state.counters["paired_overhead_pct"] = 100.0 * pairedDifferences.trimmedMean() / medianDirect;
}

void hostOverhead(benchmark::State& state, const char* path) { compareDrives(state, path, false); }
void controlOfMethod(benchmark::State& state, const char* path) { compareDrives(state, path, true); }

struct Module {
    const char* name;
    const char* path;
};

const Module kModules[] = {
    {"test_module", TEST_MODULE_PATH},
#if defined(OSCILLATOR_PATH)
    {"oscillator", OSCILLATOR_PATH},
#endif
#if defined(REVERB_PATH)
    {"reverb", REVERB_PATH},
#endif
#if defined(VOCODER_PATH)
    {"vocoder", VOCODER_PATH},
#endif
#if defined(LOGIC_PATH)
    {"logic", LOGIC_PATH},
#endif
};

const bool registered = [] {
    for (const Module& module : kModules) {
        benchmark::RegisterBenchmark((std::string("host_overhead/") + module.name).c_str(), hostOverhead, module.path)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("method_control/") + module.name).c_str(), controlOfMethod,
                                     module.path)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
