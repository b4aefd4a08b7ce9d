// What loading and ordering many timed changes costs before a render starts:
// changes given latest first, alternating between two pins, so that neither
// the order given nor one pin's queue does the ordering's work. The cost
// should grow as n log n (4 times the changes, a little over 4 times the time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "module_library.h"
#include "pin_values.h"
#include "render_graph.h"

namespace {

constexpr int32_t kIn = 0;      // the fixture's pins, as it declares them
constexpr int32_t kHostIn = 1;

std::shared_ptr<host::ModuleLibrary> fixture() {
    static std::shared_ptr<host::ModuleLibrary> library = [] {
        std::string error;
        auto loaded = host::ModuleLibrary::load(TEST_MODULE_PATH, error);
        if (!loaded) std::fprintf(stderr, "%s\n", error.c_str());
        return loaded;
    }();
    return library;
}

void BM_LoadAndOrderTimedChanges(benchmark::State& state) {
    const auto changes = static_cast<int32_t>(state.range(0));
    if (!fixture()) return state.SkipWithError("no fixture module");
    for (auto _ : state) {
        modhost::RenderGraph graph(44100, 256);
        const int node = graph.addNode("a", fixture());
        for (int32_t i = changes; i >= 1; --i) {
            const modhost::PinValue value{PinDataType::audio, float(i) * 1.0e-6f, 0};
            graph.setConstant(node, i % 2 == 0 ? kIn : kHostIn, value, i * 4);
        }
        graph.start(int64_t(changes) * 4 + 256);
        benchmark::DoNotOptimize(graph.clock());
    }
    state.SetComplexityN(changes);
}
BENCHMARK(BM_LoadAndOrderTimedChanges)->RangeMultiplier(4)->Range(2500, 160000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
