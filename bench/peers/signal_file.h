// Mono signals in and out of audio files for the side-by-side benchmark,
// through libsndfile. Failures throw BenchError with a one-line message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace peer_bench {

struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's one channel, `frames` long: a shorter file is repeated from its
// start. The file must be mono and at `sampleRate`.
std::vector<float> loadLoopedMono(const std::string& path, int sampleRate, int64_t frames);

// One channel per signal, as 32-bit float WAV. Writes a temporary file and
// renames it, so that a failed write leaves no file behind.
void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate);

}  // namespace peer_bench
