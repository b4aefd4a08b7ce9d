// lv2_peer_bench end to end on our reverb plugin for one second: it reports
// sane figures in its one machine-readable line and renders a sounding
// output; bad requests fail with one line and leave no output file.
// No timing is asserted: the figures only have to be positive and finite.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell_command.h"
#include "test_signals.h"
#include "wav_files.h"

namespace {

namespace fs = std::filesystem;

// The plugin URI under test; it is passed to the harness and is also the value the `uri` field
// must echo back.
const std::string kReverb = "urn:orlo-modules:lv2:reverb";

// The harness's exit status, its stdout, and its stderr read back from a file. The status stays at
// -1 unless the command result sets it.
struct CommandResult {
    int status = -1;
    std::string out, err;
};

// Runs the harness with this build's bundles on LV2_PATH.
CommandResult runBench(const std::string& arguments, const fs::path& scratch) {
    // Stderr goes to a file in the scratch directory so it can be checked apart from stdout. Each
    // call's `2>` truncates the file, so it holds only that call's stderr.
    const std::string errFile = (scratch / "stderr.txt").string();
    // LV2_BUNDLES_DIR and PEER_BENCH_PATH are joined to the adjacent literals at compile time, so
    // they must be string-literal macros. The arguments are appended unquoted, so the shell splits
    // them into words.
    const std::string command =
        "LV2_PATH='" LV2_BUNDLES_DIR "' '" PEER_BENCH_PATH "' " + arguments + " 2>'" + errFile + "'";
    const shell_command::Result ran = shell_command::run(command);
    CommandResult result{ran.status, ran.output, {}};
    std::ifstream err(errFile);
    // Reading up to a NUL takes the whole file in one call. If the file cannot be opened, `err`
    // stays empty.
    std::getline(err, result.err, '\0');
    return result;
}

// Splits on whitespace and keeps only words that contain '='. The key runs up to the first '=', so
// "a=b=c" gives key "a" and value "b=c". A later duplicate key overwrites an earlier one, and a
// word without '=', such as the leading "lv2_peer_bench", is skipped.
std::map<std::string, std::string> fieldsOf(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

// Returns an empty vector, and leaves `*rate` untouched, when the file cannot be opened. Otherwise
// it steps through the interleaved samples by the channel count: two stereo frames give indexes 0
// and 2.
std::vector<float> readFirstChannel(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> interleaved(size_t(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    std::vector<float> first;
    for (size_t i = 0; i < interleaved.size(); i += size_t(info.channels)) first.push_back(interleaved[i]);
    return first;
}

// All tests share one scratch directory per process, named by pid so that concurrent test
// processes do not collide. It is removed once, after the last test.
class PeerBenchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = fs::temp_directory_path() / ("orlo-peer-bench-" + std::to_string(getpid()));
        fs::create_directories(scratch_);
        // Half a second of noise: the harness repeats it to fill the run.
        std::vector<float> noise(22050);
        signals::Noise(7).fill(noise, 0.5f);
        // The same noise is written again and labelled 48000 Hz, so one bad-request case can trip
        // the rate check with otherwise identical content.
        ASSERT_TRUE(wav_files::writeMonoFloat(file("noise.wav"), noise, 44100));
        ASSERT_TRUE(wav_files::writeMonoFloat(file("noise48k.wav"), noise, 48000));
        // A one-frame two-channel file, used only to trip the channel-count check.
        std::vector<float> stereo;
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* two = sf_open(file("stereo.wav").c_str(), SFM_WRITE, &info);
        const float frame[2] = {0.1f, 0.2f};
        sf_writef_float(two, frame, 1);
        sf_close(two);
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }
    static std::string file(const std::string& name) { return (scratch_ / name).string(); }
    static fs::path scratch_;
};

fs::path PeerBenchTest::scratch_;

// `-s 1` at the default 44100 Hz gives 44100 frames. No `-b` is given, so the block must be the
// harness default of 256, and `-n 3` must give three repeats.
TEST_F(PeerBenchTest, OneSecondOfOurReverbGivesSaneFiguresAndSound) {
    const std::string out = file("wet.wav");
    const CommandResult result =
        runBench(kReverb + " -i input=" + file("noise.wav") + " -c size=8 -c mode=2 -s 1 -n 3 -o " + out, scratch_);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const auto fields = fieldsOf(result.out);
    EXPECT_EQ(fields.at("uri"), kReverb);
    EXPECT_EQ(fields.at("frames"), "44100");
    EXPECT_EQ(fields.at("block"), "256");
    EXPECT_EQ(fields.at("repeats"), "3");
    const double median = std::stod(fields.at("ns_per_sample_median"));
    const double minimum = std::stod(fields.at("ns_per_sample_min"));
    const double maximum = std::stod(fields.at("ns_per_sample_max"));
    // Sane, not fast: positive, ordered, and under a millisecond a sample.
    EXPECT_GT(minimum, 0.0);
    EXPECT_LE(minimum, median);
    EXPECT_LE(median, maximum);
    EXPECT_LT(maximum, 1e6);
    // times_realtime is printed to one decimal and the median to four, so the tolerance is 0.1
    // plus 0.1% of the expected value. For a median of 50 ns: 1e9/(50*44100) ≈ 453.5, with a
    // tolerance of about 0.55.
    EXPECT_NEAR(std::stod(fields.at("times_realtime")), 1e9 / (median * 44100), 0.1 + 1e-3 * 1e9 / (median * 44100));
    // Three runs listed with commas between them have exactly two commas.
    EXPECT_EQ(std::count(fields.at("runs").begin(), fields.at("runs").end(), ','), 2);
    EXPECT_EQ(fields.at("output_nonfinite"), "0");
    EXPECT_GT(std::stod(fields.at("output_rms")), 1e-3);

    int rate = 0;
    const std::vector<float> wet = readFirstChannel(out, &rate);
    EXPECT_EQ(rate, 44100);
    // One second at 44100 Hz is 44100 frames of the first channel.
    ASSERT_EQ(wet.size(), 44100u);
    double energy = 0.0;
    for (float sample : wet) energy += double(sample) * sample;
    EXPECT_GT(std::sqrt(energy / double(wet.size())), 1e-3);
    // Past the first half second the output is the reverb of a repeated
    // input, not a copy of the first half: the loop reached the plugin.
    EXPECT_NE(std::vector<float>(wet.begin(), wet.begin() + 22050), std::vector<float>(wet.begin() + 22050, wet.end()));
}

// LV2_PATH as a user often writes it, relative to where the command runs.
TEST_F(PeerBenchTest, ARelativeLv2PathFindsTheBundles) {
    // The bundle directory is split into its parent, used as the working directory, and its last
    // component, given as a relative LV2_PATH entry next to ".". `2>&1` puts any error line into
    // `ran.output` for the failure message.
    const fs::path bundles = LV2_BUNDLES_DIR;
    const std::string command = "cd '" + bundles.parent_path().string() + "' && LV2_PATH='" +
                                bundles.filename().string() + ":.' '" PEER_BENCH_PATH "' " + kReverb + " -i input=" +
                                file("noise.wav") + " -s 0.1 -n 1 2>&1";
    const shell_command::Result ran = shell_command::run(command);
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(fieldsOf(ran.output).at("uri"), kReverb) << ran.output;
}

TEST_F(PeerBenchTest, ControlOutputsAreListedOnRequest) {
    // Our oscillator has no control outputs: the line is there and empty.
    const CommandResult result = runBench("urn:orlo-modules:lv2:oscillator -s 0.1 -n 1 --show-controls", scratch_);
    ASSERT_EQ(result.status, 0) << result.err;
    // The controls line must stand alone between two newlines. With no control outputs it is
    // exactly the prefix, with nothing after it.
    EXPECT_NE(result.out.find("\nlv2_peer_bench_controls\n"), std::string::npos) << result.out;
}

// Each case pairs arguments with a fragment of the expected error line. Each one must exit
// non-zero, print nothing on stdout, write exactly one line on stderr and create no output file.
TEST_F(PeerBenchTest, BadRequestsFailWithOneLineAndNoOutput) {
    struct Case {
        std::string arguments, message;
    };
    const std::string in = " -i input=" + file("noise.wav");
    const std::vector<Case> cases = {
        {"urn:orlo-modules:lv2:nothing" + in, "no LV2 plugin urn:orlo-modules:lv2:nothing"},
        {kReverb + " -i nowhere=" + file("noise.wav"), "no audio input nowhere"},
        {kReverb + " -i size=" + file("noise.wav"), "no audio input size"},
        {kReverb + in + " -c input=1", "no control input input"},
        {kReverb + in + " -c size=big", "control value 'big' is not a number"},
        {kReverb + in + " -c size", "control 'size' is not SYMBOL=VALUE"},
        {kReverb + " -i input=" + file("missing.wav"), "missing.wav"},
        {kReverb + " -i input=" + file("noise48k.wav"), "is at 48000 Hz, the run is at 44100 Hz"},
        {kReverb + " -i input=" + file("stereo.wav"), "has 2 channels, needs 1"},
        {kReverb + in + " -n 0 -s 0.1", "--repeat must be at least 1"},
        {kReverb + in + " -b 0 -s 0.1 -n 1", "--block must be at least 1"},
        {kReverb + in + " -s 0 -n 1", "--seconds must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = file("never.wav");
        // A short run unless the case sets the length itself.
        const bool shaped = c.arguments.find(" -s ") != std::string::npos;
        const CommandResult result = runBench(c.arguments + (shaped ? "" : " -s 0.1 -n 1") + " -o " + out, scratch_);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline means exactly one line on stderr.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(out));
        // Neither the output path nor that path with ".partial" appended may exist after a failed
        // run.
        EXPECT_FALSE(fs::exists(out + ".partial"));
    }
}

}  // namespace
