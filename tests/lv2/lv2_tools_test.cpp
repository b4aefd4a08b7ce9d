// The LV2 plugins through the LV2 project's own tools and a real host: lv2ls
// lists them, lv2info shows every port as the modules' pin tables say,
// lv2apply renders what modhost renders bit for bit, lv2bench runs them, and
// jalv plays each under a JACK server with no sound card.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_command.h"
#include "test_signals.h"
#include "wav_files.h"

namespace {

namespace fs = std::filesystem;

// The same prefix as the host's kUriPrefix, without the dependency.
const std::string kUri = "urn:orlo-modules:lv2:";

using CommandResult = shell_command::Result;

// Runs a shell command with this build's bundles on LV2_PATH; stdout and stderr together.
CommandResult run(const std::string& command) {
    // The braces group the whole command, so 2>&1 also covers every part of a pipeline such as
    // "sleep 1 | jalv ...".
    return shell_command::run("export LV2_PATH='" LV2_BUNDLES_DIR "'; { " + command + "; } 2>&1");
}

class ScratchDir {
public:
    // The process id in the name keeps test processes that run at the same time apart.
    ScratchDir() : path_(fs::temp_directory_path() / ("orlo-lv2-test-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Created on first use and destroyed at program exit, which removes the directory and every render
// in it.
const ScratchDir& scratch() {
    static const ScratchDir dir;
    return dir;
}

// One second of noise at half scale, the input of every render.
const std::string& noiseWav() {
    // Built once per process. Seed 99 gives the same file on every run, and 44100 samples is one
    // second at 44100 Hz. A write failure is recorded against whichever test first asks for the
    // file.
    static const std::string path = [] {
        std::vector<float> samples(44100);
        signals::Noise(99).fill(samples, 0.5f);
        const std::string file = scratch().file("noise.wav");
        EXPECT_TRUE(wav_files::writeMonoFloat(file, samples, 44100)) << file;
        return file;
    }();
    return path;
}

// Only lines starting with kUri are kept, and the set must equal exactly these four: a missing or
// an extra plugin fails.
TEST(Lv2Tools, Lv2lsListsTheFourPlugins) {
    const CommandResult result = run("lv2ls");
    ASSERT_EQ(result.status, 0) << result.output;
    std::set<std::string> listed;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(kUri, 0) == 0) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{kUri + "logic", kUri + "oscillator", kUri + "reverb", kUri + "vocoder"}));
}

// A port as lv2info prints it.
struct InfoPort {
    std::set<std::string> types;  // "AudioPort", "InputPort", ...
    std::string symbol, name, minimum, maximum, defaultValue;
    std::set<std::string> properties;  // "integer", "enumeration", "toggled", "connectionOptional"
};

// Keeps the text after the last '#' or '/', so ".../lv2core#AudioPort" gives "AudioPort". With
// neither character, npos + 1 wraps to 0 and the whole string is kept.
std::string lastPart(const std::string& uri) { return uri.substr(uri.find_last_of("#/") + 1); }

// A "Port N" line opens a new entry, numbered with stoi, so "Port 3:" gives 3. Lines before the
// first port are skipped. A line without a key colon continues the previous key, which collects
// multi-line Type and Properties lists. Clearing the key at each port means orphan lines match no
// field.
std::map<int, InfoPort> parseInfo(const std::string& text) {
    std::map<int, InfoPort> ports;
    InfoPort* port = nullptr;
    std::string key;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line.rfind("Port ", 0) == 0) {
            // std::map never moves its nodes on insert, so this pointer stays valid as later ports
            // are added.
            port = &ports[std::stoi(line.substr(5))];
            key.clear();
            continue;
        }
        if (port == nullptr) continue;
        const size_t colon = line.find(':');
        std::string value = line;
        // A colon that starts "://" belongs to a bare URI, so that line is kept as a continuation
        // value, not split into key "http".
        if (colon != std::string::npos && line.find("://") != colon) {
            key = line.substr(0, colon);
            value = line.substr(colon + 1);
            // min() covers a value that is all blanks: find gives npos, substr(size) gives "", and
            // the line is skipped.
            value = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
        }
        if (value.empty()) continue;
        if (key == "Type") port->types.insert(lastPart(value));
        else if (key == "Properties") port->properties.insert(lastPart(value));
        else if (key == "Symbol") port->symbol = value;
        else if (key == "Name") port->name = value;
        else if (key == "Minimum") port->minimum = value;
        else if (key == "Maximum") port->maximum = value;
        else if (key == "Default") port->defaultValue = value;
    }
    return ports;
}

// The expected port: kind ("audio in", "audio out", "knob", "cv"), symbol,
// name and, for knobs, range, default and properties.
struct ExpectedPort {
    const char* kind;
    const char* symbol;
    const char* name;
    // Empty strings match the empty InfoPort fields of ports where lv2info prints no such line.
    const char* minimum = "";
    const char* maximum = "";
    const char* defaultValue = "";
    std::set<std::string> properties = {};
};

const std::map<std::string, std::vector<ExpectedPort>>& expectedPorts() {
    static const std::set<std::string> choice{"integer", "enumeration"}, toggle{"integer", "toggled"};
    static const std::set<std::string> optional{"connectionOptional"};
    // Each vector position is the port index that lv2info reports.
    static const std::map<std::string, std::vector<ExpectedPort>> table = {
        {"oscillator",
         {{"knob", "pitch", "Pitch", "-10.000000", "10.000000", "5.000000"},
          {"knob", "wave", "Wave", "1.000000", "32.000000", "1.000000", choice},
          {"audio in", "sync", "Sync"},
          {"knob", "detune", "Detune", "-10.000000", "10.000000", "1.000000"},
          {"knob", "unison", "Unison", "0.000000", "1.000000", "0.000000", toggle},
          {"knob", "on_off", "On/Off", "0.000000", "1.000000", "1.000000", toggle},
          {"audio out", "output", "Output"},
          {"cv", "pitch_cv", "Pitch CV", "", "", "", optional},
          {"cv", "detune_cv", "Detune CV", "", "", "", optional}}},
        {"reverb",
         {{"audio in", "input", "Input"},
          {"knob", "size", "Size", "-10.000000", "10.000000", "5.000000"},
          {"knob", "damp", "Damp", "-10.000000", "10.000000", "5.000000"},
          {"knob", "mode", "Mode", "1.000000", "2.000000", "1.000000", choice},
          {"audio out", "output", "Output"},
          {"cv", "size_cv", "Size CV", "", "", "", optional},
          {"cv", "damp_cv", "Damp CV", "", "", "", optional}}},
        {"vocoder",
         {{"audio in", "carrier", "Carrier"},
          {"audio in", "modulator", "Modulator"},
          {"knob", "bands", "Bands", "3.000000", "127.000000", "7.000000", choice},
          {"knob", "freeze", "Freeze", "0.000000", "1.000000", "0.000000", toggle},
          {"knob", "frequency", "Frequency", "-10.000000", "10.000000", "2.500000"},
          {"knob", "separation", "Separation", "-10.000000", "10.000000", "0.000000"},
          {"knob", "attack", "Attack", "-10.000000", "10.000000", "2.000000"},
          {"knob", "decay", "Decay", "-10.000000", "10.000000", "7.000000"},
          {"knob", "peak_rms", "Peak RMS", "-10.000000", "10.000000", "8.000000"},
          {"audio out", "output", "Output"},
          {"cv", "frequency_cv", "Frequency CV", "", "", "", optional},
          {"cv", "separation_cv", "Separation CV", "", "", "", optional},
          {"cv", "attack_cv", "Attack CV", "", "", "", optional},
          {"cv", "decay_cv", "Decay CV", "", "", "", optional},
          {"cv", "peak_rms_cv", "Peak RMS CV", "", "", "", optional}}},
        {"logic",
         {{"audio in", "input_1", "Input"},
          {"audio in", "input_2", "Input"},
          {"audio out", "output", "Output"},
          {"knob", "mode", "Mode", "0.000000", "33.000000", "0.000000", choice},
          {"audio in", "gate", "Gate"}}},
    };
    return table;
}

// Any kind other than the first three counts as "cv", an input CVPort.
std::set<std::string> typesOf(const std::string& kind) {
    if (kind == "audio in") return {"AudioPort", "InputPort"};
    if (kind == "audio out") return {"AudioPort", "OutputPort"};
    if (kind == "knob") return {"ControlPort", "InputPort"};
    return {"CVPort", "InputPort"};
}

TEST(Lv2Tools, Lv2infoShowsEveryPortAsThePinTableSays) {
    for (const auto& [alias, expected] : expectedPorts()) {
        const CommandResult result = run("lv2info " + kUri + alias);
        ASSERT_EQ(result.status, 0) << result.output;
        const std::map<int, InfoPort> ports = parseInfo(result.output);
        // Equal sizes alone don't prove the indices run 0..n-1: a gap makes ports.at throw, which
        // also fails the test.
        ASSERT_EQ(ports.size(), expected.size()) << alias;
        for (size_t i = 0; i < expected.size(); ++i) {
            const InfoPort& port = ports.at(int(i));
            const ExpectedPort& want = expected[i];
            SCOPED_TRACE(alias + " port " + std::to_string(i));
            EXPECT_EQ(port.types, typesOf(want.kind));
            EXPECT_EQ(port.symbol, want.symbol);
            EXPECT_EQ(port.name, want.name);
            EXPECT_EQ(port.minimum, want.minimum);
            EXPECT_EQ(port.maximum, want.maximum);
            EXPECT_EQ(port.defaultValue, want.defaultValue);
            EXPECT_EQ(port.properties, want.properties);
        }
    }
}

TEST(Lv2Tools, Lv2infoShowsTheModulesTextsAndLicence) {
    const std::map<std::string, std::string> names = {
        {"oscillator", "Orlo Tessel SE"}, {"reverb", "Orlo Morvane"}, {"vocoder", "Orlo Vocoder"}, {"logic", "Kestrin"}};
    for (const auto& [alias, name] : names) {
        const CommandResult result = run("lv2info " + kUri + alias);
        // The column padding and the newline make the match exact, so a name that only starts with
        // the expected one fails.
        EXPECT_NE(result.output.find("Name:              " + name + "\n"), std::string::npos) << result.output;
        const std::string data = run("cat " LV2_BUNDLES_DIR "/orlo-" + alias + ".lv2/*.ttl").output;
        EXPECT_NE(data.find("doap:license <https://spdx.org/licenses/MIT>"), std::string::npos) << alias;
    }
}

// A missing file yields an empty string.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each bundle carries the deliverable itself: the same file, so the same exports.
TEST(Lv2Tools, BundlesCarryTheDeliverablesUnchanged) {
    const std::pair<const char*, const char*> deliverables[] = {
        {"oscillator", OSCILLATOR_PATH}, {"reverb", REVERB_PATH}, {"vocoder", VOCODER_PATH}, {"logic", LOGIC_PATH}};
    for (const auto& [alias, path] : deliverables) {
        const std::string copy = std::string(LV2_BUNDLES_DIR) + "/orlo-" + alias + ".lv2/" + fs::path(path).filename().string();
        ASSERT_TRUE(fs::exists(copy)) << copy;
        // EXPECT_TRUE reports only the alias, not the files' bytes.
        EXPECT_TRUE(contents(copy) == contents(path)) << alias;
    }
}

// lv2apply runs a plugin one frame per call over a file; modhost told to
// call the module one frame at a time gives the same file.
struct ApplyCase {
    const char* name;
    std::string alias;
    std::string controls;  // lv2apply's -c options
    std::string modhost;   // the same settings for modhost render
};

class Lv2applyMatchesModhost : public ::testing::TestWithParam<ApplyCase> {};

// "--block 1" matches lv2apply's one frame per call, and "--rate 44100" matches the noise file.
// The output must also contain a non-zero sample, so two silent files can't pass.
TEST_P(Lv2applyMatchesModhost, BitForBit) {
    const ApplyCase& c = GetParam();
    const std::string lv2Out = scratch().file(std::string(c.name) + "-lv2.wav");
    const std::string modhostOut = scratch().file(std::string(c.name) + "-modhost.wav");
    const CommandResult applied = run("lv2apply -i " + noiseWav() + " -o " + lv2Out + " " + c.controls + " " + kUri + c.alias);
    ASSERT_EQ(applied.status, 0) << applied.output;
    const CommandResult rendered = run(std::string(MODHOST_PATH) + " render " + c.alias + " -q --block 1 --rate 44100 " +
                                       c.modhost + " -o " + modhostOut);
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    const std::vector<float> lv2 = wav_files::read(lv2Out), modhost = wav_files::read(modhostOut);
    // The same length as the one-second input noise.
    ASSERT_EQ(lv2.size(), 44100u);
    EXPECT_EQ(signals::firstDifference(lv2, modhost), -1);
    bool sounds = false;
    for (float sample : lv2) sounds = sounds || sample != 0.0f;
    EXPECT_TRUE(sounds);
}

// Feeds the shared noise file to the named modhost input pin.
std::string in(const std::string& pin) { return " --in " + pin + "=" + noiseWav(); }

// lv2apply takes bare numbers while modhost writes volt knobs as "4V" and choices as plain
// numbers. Each case name must be unique, since gtest builds the test name from it.
INSTANTIATE_TEST_SUITE_P(
    EachPlugin, Lv2applyMatchesModhost,
    ::testing::Values(
        ApplyCase{"oscillator", "oscillator", "-c pitch 4 -c wave 3", in("Sync") + " --set Pitch=4V --set Wave=3"},
        ApplyCase{"oscillator_unison", "oscillator", "-c unison 1 -c detune 2", in("Sync") + " --set Unison=1 --set Detune=2V"},
        ApplyCase{"reverb", "reverb", "-c size 8 -c mode 2", in("Input") + " --set Size=8V --set Mode=2"},
        ApplyCase{"vocoder", "vocoder", "-c bands 31 -c frequency 3", in("Carrier") + in("Modulator") + " --set Bands=31 --set Frequency=3V"},
        ApplyCase{"logic", "logic", "-c mode 24", in("0") + in("1") + in("Gate") + " --set Mode=24"}),
    [](const auto& param) { return std::string(param.param.name); });

// Each URI is searched with a leading space and a trailing newline, so it matches the "SECONDS
// URI" line and not a longer URI.
TEST(Lv2Tools, Lv2benchRunsEachPlugin) {
    const CommandResult result = run("lv2bench -n 44100");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* alias : {"oscillator", "reverb", "vocoder", "logic"}) {
        // "SECONDS URI" for each plugin it ran; a skipped plugin gets a message instead.
        const size_t at = result.output.find(" " + kUri + alias + "\n");
        EXPECT_NE(at, std::string::npos) << result.output;
    }
    EXPECT_EQ(result.output.find("skipping"), std::string::npos) << result.output;
}

// A JACK server with the dummy driver, started for these tests and stopped
// however they end (it dies with this process too).
class JackServer {
public:
    // The child sets PDEATHSIG first, so jackd also gets SIGTERM if this process dies without
    // running the destructor.
    JackServer() : name_("orlo-test-" + std::to_string(getpid())) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Period 256 at 48000 Hz is what jalv must report as "Block length: 256 frames" below.
            execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr);
            // execlp only returns on failure. _exit skips the inherited static destructors, such
            // as ScratchDir removing the scratch directory.
            _exit(127);
        }
        // Ready once a client can see its ports.
        for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
            ready_ = run("JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name_ + " jack_lsp").status == 0;
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~JackServer() {
        // A failed fork leaves pid_ at -1. waitpid reaps the server so it doesn't linger as a
        // zombie.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(Lv2Host, JalvPlaysEachPluginForASecondAndStopsCleanly) {
    const JackServer server;
    ASSERT_TRUE(server.ready()) << "the JACK server did not start";
    const std::map<std::string, std::string> knobs = {{"oscillator", "-c pitch=4 -c wave=3"},
                                                      {"reverb", "-c size=8 -c mode=2"},
                                                      {"vocoder", "-c bands=31 -c freeze=1"},
                                                      {"logic", "-c mode=5"}};
    for (const auto& [alias, controls] : knobs) {
        // Headless jalv reads commands from its input and leaves at its end.
        const CommandResult result = run("sleep 1 | JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + server.name() +
                                         " timeout 20 jalv " + controls + " " + kUri + alias);
        EXPECT_EQ(result.status, 0) << alias << ": " << result.output;
        EXPECT_NE(result.output.find("Block length: 256 frames"), std::string::npos) << result.output;
        // "rror" catches both "Error" and "error".
        EXPECT_EQ(result.output.find("rror"), std::string::npos) << result.output;
    }
}

}  // namespace
