// lv2_peer_bench: runs one LV2 plugin over whole signals in fixed blocks and
// times it by the thread's CPU time, for comparing our plugins with the ones
// users would pick instead, through the same host code on the same signals.
//
//   lv2_peer_bench URI [-i SYMBOL=FILE]... [-c SYMBOL=VALUE]... [-o OUT.wav]
//                  [--block 256] [--rate 44100] [--seconds 60] [--repeat 5] [--show-controls]
//
// Prints one line of `key=value` fields (see printFigures); with
// --show-controls a second line of the control outputs after the last run.
// Inputs are mono files at the run's rate, repeated when shorter; unfed audio
// inputs read silence; controls not set keep their defaults. The FPU state
// is left as the process starts (no flush-to-zero), as lv2apply leaves it,
// so slow subnormal arithmetic shows where a plugin lets it happen.
// Every failure is one line on stderr and a non-zero exit, with no output file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <sstream>

#include <CLI/CLI.hpp>

#include "plugin_run.h"
#include "signal_file.h"

using namespace peer_bench;

namespace {

struct Options {
    std::string uri;
    std::vector<std::string> inputs, controls;
    std::string output;
    int blockFrames = 256;
    int sampleRate = 44100;
    double seconds = 60.0;
    int repeats = 5;
    bool showControls = false;
};

std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* what) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw BenchError(std::string(what) + " '" + text + "' is not SYMBOL=VALUE");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

float parseControl(const std::string& text) {
    size_t used = 0;
    float value = 0.0f;
    try {
        value = std::stof(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(value)) throw BenchError("control value '" + text + "' is not a number");
    return value;
}

struct OutputLevels {
    double rms = 0.0, peak = 0.0;
    int64_t nonFinite = 0;
};

OutputLevels measure(const std::vector<std::vector<float>>& outputs) {
    OutputLevels levels;
    double sumSquares = 0.0;
    size_t count = 0;
    for (const auto& channel : outputs)
        for (float sample : channel) {
            if (!std::isfinite(sample)) {
                ++levels.nonFinite;
                continue;
            }
            sumSquares += double(sample) * sample;
            levels.peak = std::max(levels.peak, double(std::fabs(sample)));
            ++count;
        }
    levels.rms = count > 0 ? std::sqrt(sumSquares / double(count)) : 0.0;
    return levels;
}

// One line, `key=value` separated by spaces, for scripts to read:
// ns_per_sample_* are CPU nanoseconds per sample frame; times_realtime is
// the audio length over the median CPU time; runs lists every repetition.
void printFigures(const Options& options, int64_t frames, std::vector<int64_t> cpuNanoseconds,
                  const OutputLevels& levels) {
    std::vector<double> perSample;
    for (int64_t ns : cpuNanoseconds) perSample.push_back(double(ns) / double(frames));
    std::vector<double> sorted = perSample;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    const double realTime = 1e9 / (median * options.sampleRate);

    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(4);
    line << "lv2_peer_bench uri=" << options.uri << " rate=" << options.sampleRate << " block=" << options.blockFrames
         << " frames=" << frames << " repeats=" << n << " ns_per_sample_median=" << median
         << " ns_per_sample_min=" << sorted.front() << " ns_per_sample_max=" << sorted.back();
    line.precision(1);
    line << " times_realtime=" << realTime;
    line.precision(4);
    line << " runs=";
    for (size_t i = 0; i < perSample.size(); ++i) line << (i > 0 ? "," : "") << perSample[i];
    line.precision(6);
    line << " output_rms=" << levels.rms << " output_peak=" << levels.peak << " output_nonfinite=" << levels.nonFinite;
    std::cout << line.str() << std::endl;
}

int runBench(const Options& options) {
    if (options.repeats < 1) throw BenchError("--repeat must be at least 1");
    if (options.blockFrames < 1) throw BenchError("--block must be at least 1");
    if (options.sampleRate < 1) throw BenchError("--rate must be positive");
    if (!(options.seconds > 0.0)) throw BenchError("--seconds must be positive");
    RunShape shape;
    shape.sampleRate = options.sampleRate;
    shape.blockFrames = options.blockFrames;
    shape.frames = std::max<int64_t>(1, std::llround(options.seconds * options.sampleRate));

    PluginRun run(options.uri, shape);
    for (const std::string& input : options.inputs) {
        const auto [symbol, path] = splitAssignment(input, "input");
        run.feed(symbol, loadLoopedMono(path, options.sampleRate, shape.frames));
    }
    for (const std::string& control : options.controls) {
        const auto [symbol, value] = splitAssignment(control, "control");
        run.setControl(symbol, parseControl(value));
    }

    std::vector<int64_t> cpuNanoseconds;
    for (int i = 0; i < options.repeats; ++i) cpuNanoseconds.push_back(run.timedRun());

    if (!options.output.empty()) writeFloatWav(options.output, run.outputs(), options.sampleRate);
    printFigures(options, shape.frames, cpuNanoseconds, measure(run.outputs()));
    if (options.showControls) {
        std::ostringstream line;
        line << "lv2_peer_bench_controls";
        for (const auto& [symbol, value] : run.controlOutputs()) line << ' ' << symbol << '=' << value;
        std::cout << line.str() << std::endl;
    }
    return 0;
}

// lilv crashes while loading the bundles of a relative LV2_PATH entry, so each
// entry is made absolute (from the working directory) before lilv reads it.
void makeLv2PathAbsolute() {
    const char* path = std::getenv("LV2_PATH");
    if (path == nullptr) return;
    std::string absolute, entry;
    std::istringstream entries(path);
    while (std::getline(entries, entry, ':')) {
        if (entry.empty()) continue;
        if (!absolute.empty()) absolute += ':';
        absolute += std::filesystem::absolute(entry).lexically_normal().string();
    }
    setenv("LV2_PATH", absolute.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs an LV2 plugin over whole signals in fixed blocks and times it by thread CPU time"};
    Options options;
    app.add_option("uri", options.uri, "The plugin's URI (found on LV2_PATH)")->required();
    app.add_option("-i,--input", options.inputs, "SYMBOL=FILE: an audio input from a mono file at the run's rate");
    app.add_option("-c,--control", options.controls, "SYMBOL=VALUE: a control input's value");
    app.add_option("-o,--output", options.output, "Write the audio outputs of the last run (float WAV)");
    app.add_option("-b,--block", options.blockFrames, "Frames per run call (default 256)");
    app.add_option("-r,--rate", options.sampleRate, "Sample rate in Hz (default 44100)");
    app.add_option("-s,--seconds", options.seconds, "Length of each run in seconds (default 60)");
    app.add_option("-n,--repeat", options.repeats, "Repetitions, each with a fresh instance (default 5)");
    app.add_flag("--show-controls", options.showControls, "Also print the control outputs after the last run");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    try {
        makeLv2PathAbsolute();
        return runBench(options);
    } catch (const std::exception& error) {
        std::cerr << "lv2_peer_bench: " << error.what() << std::endl;
        return 1;
    }
}
