// The bank at 127 bands against its arithmetic bound (vocoder_bound.h), in
// the same vector width:
//   Bound/<kernel>            the bound alone: ns per sample and per band-sample
//   BankOverBound/<kernel>    the bank and the bound block by block in turn,
//                             each timed on its own; bank_over_bound is the
//                             bank's time as a multiple of the bound's, both
//                             measured under the same load
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "cpu_features.h"
#include "test_signals.h"
#include "vocoder_bound.h"
#include "vocoder_filter_bank.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kBands = 127;
constexpr double kRate = 44100.0;
// Four seconds is 176400 frames. The signals hold kBlock frames more, so a block starting at any
// position below kFrames stays inside them.
constexpr size_t kFrames = size_t(kRate) * 4;

using BoundKernel = void (*)(vocoder_bound::BoundState&, const float*, const float*, int32_t);

// Every level but avx512 maps to the AVX2 kernel. Only the two wide levels are registered, and
// runnable() checks them first.
BoundKernel boundFor(cpu::KernelLevel level) {
    return level == cpu::KernelLevel::avx512 ? vocoder_bound::runBoundAvx512 : vocoder_bound::runBoundAvx2;
}

std::vector<float> noise(size_t frames, uint32_t seed) {
    std::vector<float> samples(frames);
    signals::Noise(seed).fill(samples, 0.5f);
    return samples;
}

struct Signals {
    // These are the same seeds and gain as the vocoder bank benchmark's carrier and modulator, so
    // both benchmarks feed the same noise.
    std::vector<float> carrier = noise(kFrames + kBlock, 1);
    std::vector<float> modulator = noise(kFrames + kBlock, 2);
};

const Signals& signalsForBench() {
    // The signals are built once, on first use, and shared by every benchmark in this file.
    static const Signals signals;
    return signals;
}

// Coefficients of a stable resonator and states of a running one; the
// recurrences are broken, so the values stay as set (no subnormals).
vocoder_bound::BoundState boundState() {
    // The resonator's poles are complex. Their radius is √0.95 ≈ 0.975, since z² − 1.9z + 0.95 has
    // a negative discriminant and a root product of 0.95.
    vocoder_bound::BoundState s{};
    signals::Noise values(5);
    for (int k = 0; k < vocoder_bound::kLanes; ++k) {
        s.gain[k] = 0.01f;
        s.feedback1[k] = 1.9f;
        s.feedback2[k] = -0.95f;
        // Each lane takes four draws, in a fixed order, from seed 5, so the state is the same on
        // every run.
        s.modPrev1[k] = 0.1f * values.next();
        s.modPrev2[k] = 0.1f * values.next();
        s.envelope[k] = 0.05f;
        s.carPrev1[k] = 0.1f * values.next();
        s.carPrev2[k] = 0.1f * values.next();
        s.sums[k] = 0.0f;
    }
    s.attack = 0.2f;
    s.decay = 0.99f;
    return s;
}

bool runnable(benchmark::State& state, cpu::KernelLevel level) {
    // The benchmark proceeds only when runnableKernels answers with the very level asked for. Any
    // other answer skips it with an error.
    if (cpu::runnableKernels(level) == level) return true;
    state.SkipWithError("kernel not available here");
    return false;
}

void reportPerSample(benchmark::State& state, const char* name, double seconds, double samples) {
    // This is a plain counter with no rate flag, so it shows the value as computed. For example,
    // 0.01 s over 1,000,000 samples gives 10 ns.
    state.counters[name] = benchmark::Counter(seconds * 1e9 / samples);
}

void Bound(benchmark::State& state, cpu::KernelLevel level) {
    if (!runnable(state, level)) return;
    const Signals& in = signalsForBench();
    const BoundKernel run = boundFor(level);
    vocoder_bound::BoundState s = boundState();
    size_t position = 0;
    for (auto _ : state) {
        run(s, in.carrier.data() + position, in.modulator.data() + position, kBlock);
        benchmark::DoNotOptimize(s.sums);
        // The block start steps by kBlock and wraps below kFrames.
        position = (position + kBlock) % kFrames;
    }
    const double samples = double(state.iterations()) * kBlock;
    using benchmark::Counter;
    // A rate counter with kInvert shows seconds per sample. per_band_sample divides that by 127
    // more.
    state.counters["per_sample"] = Counter(samples, Counter::kIsRate | Counter::kInvert);
    state.counters["per_band_sample"] = Counter(samples * kBands, Counter::kIsRate | Counter::kInvert);
}

void BankOverBound(benchmark::State& state, cpu::KernelLevel level) {
    if (!runnable(state, level)) return;
    const Signals& in = signalsForBench();
    const BoundKernel run = boundFor(level);
    vocoder_bound::BoundState s = boundState();
    VocoderFilterBank bank;
    bank.useKernels(level);
    bank.open(float(kRate));
    // The bank benchmark's constant controls: base frequency, attack, decay, peak RMS.
    const std::vector<float> frequency(kBlock, 0.25f), attack(kBlock, 0.2f), decay(kBlock, 0.7f),
        peakRms(kBlock, 0.8f);
    std::vector<float> output(kBlock);
    using Clock = std::chrono::steady_clock;
    Clock::duration bankTime{}, boundTime{};
    size_t position = 0;
    // The benchmark's own timer spans both halves. Only the two steady_clock spans feed the
    // counters below.
    for (auto _ : state) {
        const float* carrier = in.carrier.data() + position;
        const float* modulator = in.modulator.data() + position;
        const auto start = Clock::now();
        bank.process({carrier, modulator, frequency.data(), attack.data(), decay.data(), peakRms.data(),
                      int16_t(kBands), 0},
                     output.data(), kBlock);
        benchmark::DoNotOptimize(output.data());
        const auto middle = Clock::now();
        // The bound runs on the same block the bank has just read.
        run(s, carrier, modulator, kBlock);
        benchmark::DoNotOptimize(s.sums);
        const auto end = Clock::now();
        bankTime += middle - start;
        boundTime += end - middle;
        position = (position + kBlock) % kFrames;
    }
    const double samples = double(state.iterations()) * kBlock;
    const double bankSeconds = std::chrono::duration<double>(bankTime).count();
    const double boundSeconds = std::chrono::duration<double>(boundTime).count();
    reportPerSample(state, "bank_ns", bankSeconds, samples);
    reportPerSample(state, "bound_ns", boundSeconds, samples);
    // This is a plain ratio; a bank at 40 ns against a bound at 10 ns shows 4.
    state.counters["bank_over_bound"] = benchmark::Counter(bankSeconds / boundSeconds);
}

// The min statistic is taken for each counter on its own, so the min bank_over_bound need not come
// from the repetition with the min bank_ns or bound_ns.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);
}

}  // namespace

// No plain level is registered, because the bound has only wide kernels.
BENCHMARK_CAPTURE(Bound, avx2, cpu::KernelLevel::avx2)->Apply(repeated);
BENCHMARK_CAPTURE(Bound, avx512, cpu::KernelLevel::avx512)->Apply(repeated);
BENCHMARK_CAPTURE(BankOverBound, avx2, cpu::KernelLevel::avx2)->Apply(repeated);
BENCHMARK_CAPTURE(BankOverBound, avx512, cpu::KernelLevel::avx512)->Apply(repeated);
