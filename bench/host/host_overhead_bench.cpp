// The host library's own cost per block, on the framework's fixture module:
// a block driven through ModuleInstance::process against the same block
// called straight through the record's process entry, and one status event.
#include <benchmark/benchmark.h>

#include <vector>

#include "module_library.h"
#include "test_module_protocol.h"

namespace {

// Loads the fixture module, then sets the instance up and binds its buffers before open(); the
// input holds 0.25 throughout and the output starts at zero. A load failure throws with the
// loader's message.
struct Fixture {
    explicit Fixture(int32_t blockSize) : in(size_t(blockSize), 0.25f), out(size_t(blockSize)) {
        std::string error;
        library = host::ModuleLibrary::load(TEST_MODULE_PATH, error);
        if (!library) throw std::runtime_error(error);
        instance = library->createInstance();
        instance->setRecording(false);
        instance->setBlockSize(blockSize);
        instance->bindAudio(test_module::In, in.data());
        instance->bindAudio(test_module::Out, out.data());
        instance->open();
    }
    // Declared before the instance, so the instance is destroyed first while its library is still
    // held.
    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> in, out;
};

void BM_BlockThroughRecord(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Fixture f(frames);
    // Calls the module's process entry directly, skipping the host library; this benchmark against
    // the next one gives the library's cost per block.
    auto* record = static_cast<ModuleRecord*>(f.instance->record());
    for (auto _ : state) {
        record->processEntry(record->instance, 0, frames);
        benchmark::DoNotOptimize(f.out.data());
    }
    // Counts frames as items: 1000 iterations of 256 frames report 256,000.
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_BlockThroughHostLibrary(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Fixture f(frames);
    for (auto _ : state) {
        f.instance->process(0, frames);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_StatusEvent(benchmark::State& state) {
    Fixture f(256);
    // Times sendStatus alone, with no process call between events.
    for (auto _ : state) f.instance->sendStatus(test_module::Mode, PinStatus::streaming);
}

BENCHMARK(BM_BlockThroughRecord)->Arg(16)->Arg(256);
BENCHMARK(BM_BlockThroughHostLibrary)->Arg(16)->Arg(256);
BENCHMARK(BM_StatusEvent);

}  // namespace
