// How long modhost takes to draw a long recording: a 60 s file at 44100 Hz,
// mono and stereo, from reading the file to writing the PNG, and the
// spectrogram on its own. The goal: well under a second for 60 s.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio_plot.h"
#include "spectrogram.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

// A sweep with noise under it, so that every column and row has work in it.
std::vector<float> testSignal(int channel) {
    std::vector<float> samples(size_t(kSeconds * kRate));
    uint32_t state = 12345u + uint32_t(channel);
    for (size_t n = 0; n < samples.size(); ++n) {
        const double t = double(n) / kRate;
        state = state * 1664525u + 1013904223u;
        const double noise = double(int32_t(state >> 8) - (1 << 23)) / double(1 << 23);
        samples[n] = float(0.4 * std::sin(2.0 * std::numbers::pi * 50.0 * t * (1.0 + t)) + 0.01 * noise);
    }
    return samples;
}

fs::path writeTestFile(int channels) {
    const fs::path path = fs::temp_directory_path() /
                          ("plot_bench_" + std::to_string(getpid()) + "_" + std::to_string(channels) + ".wav");
    std::vector<std::vector<float>> signals;
    for (int c = 0; c < channels; ++c) signals.push_back(testSignal(c));
    std::vector<float> interleaved(signals[0].size() * size_t(channels));
    for (size_t n = 0; n < signals[0].size(); ++n)
        for (int c = 0; c < channels; ++c) interleaved[n * size_t(channels) + size_t(c)] = signals[size_t(c)][n];
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, interleaved.data(), sf_count_t(signals[0].size()));
    sf_close(file);
    return path;
}

void BM_PlotSixtySecondFile(benchmark::State& state) {
    const int channels = int(state.range(0));
    const fs::path wav = writeTestFile(channels);
    const fs::path png = fs::path(wav).replace_extension(".png");
    for (auto _ : state) modhost::plot::plotAudioFile(wav.string(), png.string());
    fs::remove(wav);
    fs::remove(png);
}
BENCHMARK(BM_PlotSixtySecondFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectrogramSixtySeconds(benchmark::State& state) {
    const std::vector<float> samples = testSignal(0);
    const modhost::plot::AudioPlotLayout layout = modhost::plot::layoutAudioPlot(1, kRate, {});
    const int columns = layout.strips[0].spectrogram.width;
    for (auto _ : state)
        benchmark::DoNotOptimize(modhost::plot::computeSpectrogram(samples.data(), int64_t(samples.size()), kRate,
                                                                   columns, layout.frequencyAxis));
}
BENCHMARK(BM_SpectrogramSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
