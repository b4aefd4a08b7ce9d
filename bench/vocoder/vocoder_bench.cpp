// Cost of the vocoder per sample at B = 7 and B = 127, in blocks of 256:
// ns per sample, ns per band-sample and the real-time factor at 44.1 kHz.
//   Bank/<kernel>/<B>      the filter bank on its own with one kernel
//   Module/<B>             the deliverable through the host library (its own kernel choice)
//   Gaps/<kernel>/<gaps>   B = 127 on a modulator with (1) or without (0) 5 s of silence every 10 s
//   Rest/<kernel>/<on>     B = 127 on a modulator silent since open, with the carrier-only
//                          shortcut on (1) or off (0)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "module_library.h"
#include "test_signals.h"
#include "vocoder_filter_bank.h"
#include "vocoder_pins.h"

namespace {

using enum vocoder_pins::Pin;

constexpr int32_t kBlock = 256;
constexpr double kRate = 44100.0;

std::vector<float> noise(size_t frames, uint32_t seed, float gain) {
    std::vector<float> samples(frames);
    signals::Noise(seed).fill(samples, gain);
    return samples;
}

void reportRates(benchmark::State& state, int32_t bands) {
    const double samples = double(state.iterations()) * kBlock;
    using benchmark::Counter;
    // Shown in seconds with an SI prefix: "43.8n" is 43.8 ns.
    state.counters["per_sample"] = Counter(samples, Counter::kIsRate | Counter::kInvert);
    state.counters["per_band_sample"] = Counter(samples * bands, Counter::kIsRate | Counter::kInvert);
    state.counters["x_realtime"] = Counter(samples / kRate, Counter::kIsRate);
}

// Constant controls at their defaults; audio inputs a few seconds of noise.
struct BankInputs {
    static constexpr size_t kFrames = size_t(kRate) * 4;
    std::vector<float> carrier = noise(kFrames + kBlock, 1, 0.5f);
    std::vector<float> modulator = noise(kFrames + kBlock, 2, 0.5f);
    std::vector<float> frequency = std::vector<float>(kBlock, 0.25f);
    std::vector<float> attack = std::vector<float>(kBlock, 0.2f);
    std::vector<float> decay = std::vector<float>(kBlock, 0.7f);
    std::vector<float> peakRms = std::vector<float>(kBlock, 0.8f);
};

// Built once for all the bank's benchmarks: seconds of noise take a while.
const BankInputs& bankInputs() {
    static const BankInputs inputs;
    return inputs;
}

void runBank(benchmark::State& state, cpu::KernelLevel level, int32_t bands, const std::vector<float>& modulator,
             bool restShortcut = true) {
    const BankInputs& inputs = bankInputs();
    VocoderFilterBank bank;
    bank.useKernels(level);
    bank.useRestShortcut(restShortcut);
    if (bank.kernelLevel() != level) {
        state.SkipWithError("kernel not available here");
        return;
    }
    bank.open(float(kRate));
    std::vector<float> output(kBlock);
    const size_t frames = modulator.size() - kBlock;
    size_t position = 0;
    for (auto _ : state) {
        VocoderInputs in{inputs.carrier.data() + position % BankInputs::kFrames, modulator.data() + position,
                         inputs.frequency.data(), inputs.attack.data(), inputs.decay.data(),
                         inputs.peakRms.data(), int16_t(bands), 0};
        bank.process(in, output.data(), kBlock);
        benchmark::DoNotOptimize(output.data());
        position += kBlock;
        if (position >= frames) position = 0;
    }
    reportRates(state, bands);
}

void Bank(benchmark::State& state, cpu::KernelLevel level) {
    runBank(state, level, int32_t(state.range(0)), bankInputs().modulator);
}

// A modulator of 5 s of noise and 5 s of silence, against one of noise only.
void Gaps(benchmark::State& state, cpu::KernelLevel level) {
    const size_t period = size_t(kRate) * 10;
    static const std::vector<float> continuous = noise(period * 2 + kBlock, 3, 0.5f);
    static const std::vector<float> gapped = [] {
        std::vector<float> samples = continuous;
        for (size_t i = 0; i < samples.size(); ++i)
            if (i % period >= period / 2) samples[i] = 0.0f;
        return samples;
    }();
    runBank(state, level, 127, state.range(0) != 0 ? gapped : continuous);
}

// A modulator at exact zero since open: the modulator half rests throughout.
void Rest(benchmark::State& state, cpu::KernelLevel level) {
    static const std::vector<float> silence(BankInputs::kFrames + kBlock, 0.0f);
    runBank(state, level, 127, silence, state.range(0) != 0);
}

void Module(benchmark::State& state) {
    const int32_t bands = int32_t(state.range(0));
    std::string error;
    auto library = host::ModuleLibrary::load(VOCODER_PATH, error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto instance = library->createInstance();
    BankInputs inputs;
    std::vector<float> separation(kBlock, 0.0f), output(kBlock);
    instance->setRecording(false);
    instance->setSampleRate(float(kRate));
    instance->setBlockSize(kBlock);
    instance->bindAudio(Frequency, inputs.frequency.data());
    instance->bindAudio(Separation, separation.data());
    instance->bindAudio(Attack, inputs.attack.data());
    instance->bindAudio(Decay, inputs.decay.data());
    instance->bindAudio(PeakRms, inputs.peakRms.data());
    instance->bindAudio(Output, output.data());
    instance->setEnum(Bands, int16_t(bands));
    instance->open();
    size_t position = 0;
    for (auto _ : state) {
        instance->bindAudio(Carrier, inputs.carrier.data() + position);
        instance->bindAudio(Modulator, inputs.modulator.data() + position);
        instance->process(0, kBlock);
        benchmark::DoNotOptimize(output.data());
        position += kBlock;
        if (position >= BankInputs::kFrames) position = 0;
    }
    reportRates(state, bands);
}

constexpr int64_t kGapIterations = int64_t(kRate) * 60 / kBlock;  // a minute of audio

// The machine is shared: the fastest of several repetitions is the one least
// disturbed, and the figure compared with the goals. (The "min" row takes the
// minimum of every counter, so its x_realtime is the slowest repetition's;
// the real-time factor of the fastest is 1 / (per_sample × 44100).)
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK_CAPTURE(Bank, plain, cpu::KernelLevel::plain)->Arg(7)->Arg(127)->Apply(repeated);
BENCHMARK_CAPTURE(Bank, avx2, cpu::KernelLevel::avx2)->Arg(7)->Arg(127)->Apply(repeated);
BENCHMARK_CAPTURE(Bank, avx512, cpu::KernelLevel::avx512)->Arg(7)->Arg(127)->Apply(repeated);
BENCHMARK(Module)->Arg(7)->Arg(127)->Apply(repeated);
BENCHMARK_CAPTURE(Gaps, plain, cpu::KernelLevel::plain)->Arg(0)->Arg(1)->Iterations(kGapIterations)->Apply(repeated);
BENCHMARK_CAPTURE(Gaps, avx2, cpu::KernelLevel::avx2)->Arg(0)->Arg(1)->Iterations(kGapIterations)->Apply(repeated);
BENCHMARK_CAPTURE(Gaps, avx512, cpu::KernelLevel::avx512)->Arg(0)->Arg(1)->Iterations(kGapIterations)->Apply(repeated);
BENCHMARK_CAPTURE(Rest, plain, cpu::KernelLevel::plain)->Arg(0)->Arg(1)->Apply(repeated);
BENCHMARK_CAPTURE(Rest, avx2, cpu::KernelLevel::avx2)->Arg(0)->Arg(1)->Apply(repeated);
BENCHMARK_CAPTURE(Rest, avx512, cpu::KernelLevel::avx512)->Arg(0)->Arg(1)->Apply(repeated);
