/*
 * Reads a mono audio file and repeats it to a requested length, and writes a set of float channels
 * as one interleaved 32-bit float WAV, both through libsndfile. Each open SNDFILE handle sits in a
 * unique_ptr whose deleter calls sf_close, so every throw after an open still closes the file. The
 * writer fills a sibling ".partial" file and renames it onto the target only after every frame is
 * written. Every failure throws BenchError with the path in front.
 */
#include "signal_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace peer_bench {

namespace {

struct FileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, FileCloser>;

}  // namespace

std::vector<float> loadLoopedMono(const std::string& path, int sampleRate, int64_t frames) {
    SF_INFO info{};
    SoundFile file(sf_open(path.c_str(), SFM_READ, &info));
    // With a null handle, sf_strerror reports why the last sf_open failed.
    if (!file) throw BenchError(path + ": " + sf_strerror(nullptr));
    if (info.channels != 1) throw BenchError(path + ": has " + std::to_string(info.channels) + " channels, needs 1");
    if (info.samplerate != sampleRate)
        throw BenchError(path + ": is at " + std::to_string(info.samplerate) + " Hz, the run is at " +
                         std::to_string(sampleRate) + " Hz");
    // The tiling loop below steps by the content length, so an empty file would leave it stuck on
    // its first position.
    if (info.frames <= 0) throw BenchError(path + ": holds no samples");

    std::vector<float> content(size_t(info.frames));
    if (sf_readf_float(file.get(), content.data(), info.frames) != info.frames) throw BenchError(path + ": short read");

    std::vector<float> looped(static_cast<size_t>(frames));
    // The content is copied whole until the tail, which takes a prefix. For example, 3 frames of
    // content into 7 copies 3 at 0, 3 at 3 and 1 at 6. A request of 0 frames returns an empty
    // vector.
    for (size_t at = 0; at < looped.size(); at += content.size()) {
        const size_t count = std::min(content.size(), looped.size() - at);
        std::copy_n(content.begin(), count, looped.begin() + std::ptrdiff_t(at));
    }
    return looped;
}

void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate) {
    if (channels.empty()) throw BenchError(path + ": the plugin has no audio output to write");
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The frame count comes from the first channel, so every other channel must hold at least that
    // many samples.
    const size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    // Frame f of channel c lands at f × channelCount + c; with 2 channels, frame 3 of channel 1
    // goes to index 7.
    for (size_t channel = 0; channel < channels.size(); ++channel)
        for (size_t frame = 0; frame < frames; ++frame)
            interleaved[frame * channels.size() + channel] = channels[channel][frame];

    const std::string partial = path + ".partial";
    {
        // The inner scope closes the file before the rename, so the rename moves a finished file.
        SoundFile file(sf_open(partial.c_str(), SFM_WRITE, &info));
        if (!file) throw BenchError(path + ": " + sf_strerror(nullptr));
        if (sf_writef_float(file.get(), interleaved.data(), sf_count_t(frames)) != sf_count_t(frames)) {
            // The handle is closed before the partial file is removed.
            file.reset();
            std::remove(partial.c_str());
            throw BenchError(path + ": short write");
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw BenchError(path + ": cannot be written");
    }
}

}  // namespace peer_bench
