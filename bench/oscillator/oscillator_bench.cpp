// Cost of the oscillator per sample, reported as ns per sample ("s/sample",
// shown with an n prefix) and as real-time factor at 44.1 kHz ("x_realtime").
// Goals at block 256: one voice at most 2 ns per sample (11,000 × real time),
// seven voices at most 7 ns per sample (3,200 × real time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_choice.h"
#include "module_library.h"
#include "oscillator.h"
#include "oscillator_voices.h"
#include "oscillator_pins.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr double kAudioRate = 44100.0;

using enum oscillator_pins::Pin;

void reportPerSample(benchmark::State& state, int32_t framesPerIteration) {
    const double samples = double(state.iterations()) * framesPerIteration;
    state.counters["s/sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / kAudioRate, benchmark::Counter::kIsRate);
}

// An open instance with its buffers, driven through the record's process entry.
struct HostedOscillator {
    explicit HostedOscillator(float pitchValue, int16_t unison)
        : pitch(kBlock, pitchValue), detune(kBlock, 0.1f), sync(kBlock, 0.0f), out(kBlock) {
        std::string error;
        library = host::ModuleLibrary::load(OSCILLATOR_PATH, error);
        if (!library) return;
        instance = library->createInstance();
        instance->setRecording(false);
        instance->bindAudio(Pitch, pitch.data());
        instance->bindAudio(Detune, detune.data());
        instance->bindAudio(Sync, sync.data());
        instance->bindAudio(Output, out.data());
        instance->setEnum(Wave, 2);
        instance->setEnum(Unison, unison);
        instance->setEnum(OnOff, 1);
        instance->setSampleRate(44100.0f);
        instance->setBlockSize(kBlock);
        instance->open();
    }
    ~HostedOscillator() {
        if (instance) instance->destroy();
    }
    std::shared_ptr<host::ModuleLibrary> library;
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> pitch, detune, sync, out;
};

// Pitch as the sample value: 0.3 is 110 Hz, 0.5 440 Hz, 0.9 about 7 kHz (a wrap every six samples).
float pitchArgument(const benchmark::State& state) { return float(state.range(0)) / 100.0f; }

void processBlocks(benchmark::State& state, int16_t unison) {
    HostedOscillator osc(pitchArgument(state), unison);
    if (!osc.instance) return state.SkipWithError("module not loaded");
    for (auto _ : state) {
        osc.instance->process(0, kBlock);
        benchmark::DoNotOptimize(osc.out.data());
    }
    reportPerSample(state, kBlock);
}

void BM_ProcessOneVoice(benchmark::State& state) { processBlocks(state, 0); }
BENCHMARK(BM_ProcessOneVoice)->Arg(30)->Arg(50)->Arg(90);

void BM_ProcessSevenVoices(benchmark::State& state) { processBlocks(state, 1); }
BENCHMARK(BM_ProcessSevenVoices)->Arg(50)->Arg(90);

// A block whose Wave differs from the last one: the rebuild (4096 sines) plus 256 samples.
void BM_ProcessWithWaveChange(benchmark::State& state) {
    HostedOscillator osc(0.5f, 0);
    if (!osc.instance) return state.SkipWithError("module not loaded");
    int16_t wave = 2;
    for (auto _ : state) {
        wave = wave == 2 ? 3 : 2;
        osc.instance->setEnum(Wave, wave);
        osc.instance->process(0, kBlock);
        benchmark::DoNotOptimize(osc.out.data());
    }
}
BENCHMARK(BM_ProcessWithWaveChange)->Unit(benchmark::kMicrosecond);

// --- The signal processing alone ------------------------------------------------

void BM_WaveTableRebuild(benchmark::State& state) {
    auto osc = std::make_unique<oscillator::Oscillator>();
    osc->open(44100.0f, 2);
    int16_t wave = 2;
    for (auto _ : state) {
        wave = int16_t(wave % 32 + 1);
        osc->buildWaveTable(wave);
        benchmark::DoNotOptimize(osc->table());
    }
}
BENCHMARK(BM_WaveTableRebuild)->Unit(benchmark::kMicrosecond);

struct KernelFixture {
    KernelFixture() : sync(kBlock, 0.0f), out(kBlock) { osc->open(44100.0f, 2); }
    std::unique_ptr<oscillator::Oscillator> osc = std::make_unique<oscillator::Oscillator>();
    oscillator::VoiceState voices;
    std::vector<float> sync, out;
    const float increment = 0.0626894f;  // 440 Hz
};

// The single voice at each kernel level this machine runs, at the frequency in Hz the
// argument gives (44.1 kHz): 110 Hz is the saw of the side-by-side comparison; from
// about 1.75 kHz on the wider levels run the plain loop too.
void runSingleVoiceKernel(benchmark::State& state, cpu::KernelLevel level) {
    const auto choice = kernels::choose(oscillator::kVoiceKernels, level);
    if (choice.level != level) return state.SkipWithError("level not runnable here");
    state.SetLabel(cpu::kernelLevelName(level));
    KernelFixture k;
    const float increment = float(state.range(0)) * (1.0f / 44100.0f) * 6.2831855f;
    for (auto _ : state) {
        choice.run->singleVoice(k.osc->table(), k.voices, increment, k.sync.data(), k.out.data(), kBlock);
        benchmark::DoNotOptimize(k.out.data());
    }
    reportPerSample(state, kBlock);
}

void BM_KernelOneVoicePlain(benchmark::State& state) { runSingleVoiceKernel(state, cpu::KernelLevel::plain); }
BENCHMARK(BM_KernelOneVoicePlain)->Arg(110)->Arg(440)->Arg(1700)->Arg(3400)->Arg(7000);

void BM_KernelOneVoiceAvx2(benchmark::State& state) { runSingleVoiceKernel(state, cpu::KernelLevel::avx2); }
BENCHMARK(BM_KernelOneVoiceAvx2)->Arg(110)->Arg(440)->Arg(1700)->Arg(3400)->Arg(7000);

void BM_KernelOneVoiceAvx512(benchmark::State& state) { runSingleVoiceKernel(state, cpu::KernelLevel::avx512); }
BENCHMARK(BM_KernelOneVoiceAvx512)->Arg(110)->Arg(440)->Arg(1700)->Arg(3400)->Arg(7000);

void runSevenVoiceKernel(benchmark::State& state, oscillator::SevenVoiceKernel kernel) {
    KernelFixture k;
    const auto increments = oscillator::unisonIncrements(k.increment, 0.0001f);
    for (auto _ : state) {
        kernel(k.osc->table(), k.voices, increments, k.sync.data(), k.out.data(), kBlock);
        benchmark::DoNotOptimize(k.out.data());
    }
    reportPerSample(state, kBlock);
}

void BM_KernelSevenVoicesPlain(benchmark::State& state) {
    runSevenVoiceKernel(state, &oscillator::renderSevenVoicesPlain);
}
BENCHMARK(BM_KernelSevenVoicesPlain);

void BM_KernelSevenVoicesSse2(benchmark::State& state) {
    runSevenVoiceKernel(state, &oscillator::renderSevenVoicesSse2);
}
BENCHMARK(BM_KernelSevenVoicesSse2);

// The seven-voice kernel the module uses on this CPU (AVX2 where it is available, also
// at the AVX-512 level).
void BM_KernelSevenVoicesWidest(benchmark::State& state) {
    const auto widest = kernels::choose(oscillator::kVoiceKernels, cpu::widestKernels());
    state.SetLabel(cpu::kernelLevelName(widest.level));
    runSevenVoiceKernel(state, widest.run->sevenVoices);
}
BENCHMARK(BM_KernelSevenVoicesWidest);

}  // namespace
