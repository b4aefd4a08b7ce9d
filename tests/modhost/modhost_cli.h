// The built modhost run as a user runs it, in a fresh working directory per
// test, with its exit code, its output and the audio files it writes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace modhost_test {

namespace fs = std::filesystem;
struct Result {
    // Stays -1 when the shell did not exit normally, for example when killed by a signal.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// POSIX single quoting: each quote becomes '\'' so it's gives 'it'\''s'.
inline std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result.append(c == '\'' ? std::string("'\\''") : std::string(1, c));
    return result.append("'");
}

// A missing file yields an empty string.
inline std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Audio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    // Interleaved index: frame 3 of channel 1 in stereo is samples[3 * 2 + 1] = samples[7].
    float at(size_t frame, size_t channel = 0) const { return samples[frame * size_t(channels) + channel]; }
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// An unopenable file records a non-fatal failure and returns an empty Audio, with 0 channels and 0
// frames. format keeps libsndfile's full container and subtype bits.
inline Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    Audio audio;
    if (file == nullptr) return audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

inline void writeAudio(const fs::path& path, int rate, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT in a void function returns early, leaving no file.
    ASSERT_NE(file, nullptr);
    // Frames are size / channels, so a trailing partial frame is dropped.
    sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
    sf_close(file);
}

// A fresh working directory per test, removed afterwards.
class Modhost : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter gives each test in this process its own name. remove_all clears anything
        // left behind by an earlier process with the same pid.
        static int counter = 0;
        std::string name = "modhost_test_";
        name.append(std::to_string(getpid())).append("_").append(std::to_string(counter++));
        dir = fs::temp_directory_path() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // `input`: a file in the working directory given as standard input.
    Result run(const std::vector<std::string>& args, const std::string& input = "/dev/null") const {
        // The cd comes first, so relative arguments, the input file and the output captures all
        // resolve inside the test directory.
        std::string command = "cd " + quoted(dir.string()) + " && " + quoted(MODHOST_PATH) + " --modules-dir " +
                              quoted(modulesDir);
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        command += " <" + quoted(input) + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        Result result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readText(dir / "stdout.txt");
        result.err = readText(dir / "stderr.txt");
        // The captures are removed so files() lists only what modhost itself wrote.
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return result;
    }

    void writeFile(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }

    // Top-level names only; subdirectories are not entered.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir;
    // Read on every run(), so a test can point it elsewhere before calling run.
    std::string modulesDir = MODULES_DIR;
};

inline std::vector<float> ramp(size_t frames) {
    std::vector<float> samples(frames);
    // A sawtooth from 0 to 0.999 that restarts every 1000 frames, so frame 1500 gives 0.5.
    for (size_t i = 0; i < frames; ++i) samples[i] = float(i % 1000) * 0.001f;
    return samples;
}

}  // namespace modhost_test
