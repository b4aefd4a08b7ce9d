// The built modhost, run end to end as a user runs it: its errors, its
// renders against the same modules driven directly through the host library,
// patches with connections and sleeping modules, and audio files in and out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modhost_cli.h"
#include "module_library.h"
#include "test_module_protocol.h"

namespace {

using namespace modhost_test;
using ::testing::HasSubstr;
using ::testing::Not;

// A chain a → b with b written out; the other error patches are made by editing its text.
const char* const kLoopPatch = R"(
connect = [["a.Out", "b.In"]]
[instance.a]
module = "test_module"
[instance.b]
module = "test_module"
[[output]]
file = "out.wav"
from = "b.Out"
)";

TEST_F(Modhost, ErrorsAreOneLineWithNoOutputLeftBehind) {
    writeAudio(dir / "stereo.wav", 44100, 2, std::vector<float>(200, 0.1f));
    writeFile("broken.toml", "[instance.a\nmodule = \"test_module\"\n");
    writeFile("unknown_key.toml", "[instance.a]\nmodule = \"test_module\"\ncolour = \"red\"\n[[output]]\nfile = \"out.wav\"\nfrom = \"a.Out\"\n");
    // 29 is the length of the original connect line, which is replaced by a two-way connection to
    // form a loop.
    writeFile("loop.toml", std::string(kLoopPatch).replace(std::string(kLoopPatch).find("connect = [[\"a.Out\", \"b.In\"]]"), 29,
                                                           "connect = [[\"a.Out\", \"b.In\"], [\"b.Out\", \"a.In\"]]"));
    // The first "a.Out" in the text is in the connect line, so it now names a missing instance.
    writeFile("no_instance.toml", std::string(kLoopPatch).replace(std::string(kLoopPatch).find("a.Out"), 5, "zzz.Out"));
    // The first "b.In" is also in the connect line, so a now feeds itself.
    writeFile("self_loop.toml", std::string(kLoopPatch).replace(std::string(kLoopPatch).find("b.In"), 4, "a.In"));
    writeFile("chain.toml", kLoopPatch);
    writeFile("rate_0.toml", std::string("rate = 0\n") + kLoopPatch);
    writeFile("block_0.toml", std::string("block = 0\n") + kLoopPatch);
    // A snapshot of the files; every failing case must leave it unchanged.
    const std::set<std::string> before = files();

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"render", "nosuch", "-o", "out.wav"}, "unknown module 'nosuch'"},
        {{"render", "./missing.so", "-o", "out.wav"}, "module file './missing.so' does not exist"},
        {{"render", "test_module", "-o", "out.wav", "--set", "Nope=1"}, "test_module has no pin 'Nope'"},
        {{"render", "test_module", "-o", "out.wav", "--set", "12=1"}, "test_module has no pin 12"},
        {{"render", "test_module", "-o", "out.wav", "--set", "Mode=Loud"}, "test_module.Mode has no choice 'Loud'"},
        {{"render", "test_module", "-o", "out.wav", "--set", "In=five"}, "'five' is not a number of volts"},
        {{"render", "test_module", "-o", "out.wav", "--set", "In=nan"}, "'nan' is not a number of volts"},
        {{"render", "test_module", "-o", "out.wav", "--set", "Own Float=1x"}, "'1x' is not a number"},
        {{"render", "test_module", "-o", "out.wav", "--set", "Out=1"}, "test_module.Out is an output"},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=missing.wav"}, "input file 'missing.wav' does not exist"},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=stereo.wav"}, "'stereo.wav' has 2 channels"},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=stereo.wav:3"}, "'stereo.wav' has no channel 3"},
        {{"render", "test_module", "-o", "out.wav", "--in", "Out=stereo.wav:1"}, "is not an audio input"},
        {{"render", "test_module", "-o", "out.mp3"}, "unknown type '.mp3'"},
        {{"render", "test_module", "-o", "out.flac", "--format", "float"}, "FLAC holds no float samples"},
        {{"render", "test_module", "-o", "out.wav", "--format", "12"}, "unknown sample format '12'"},
        {{"render", "test_module", "-o", "out.wav", "--block", "0"}, "block size 0"},
        {{"render", "test_module", "-o", "no_such_dir/out.wav"}, "cannot write 'no_such_dir/out.wav'"},
        {{"run", "absent.toml"}, "patch file 'absent.toml' does not exist"},
        {{"run", "broken.toml"}, "broken.toml:1:"},
        {{"run", "unknown_key.toml"}, "unknown key 'colour' in instance 'a'"},
        {{"run", "loop.toml"}, "connection loop: a -> b -> a"},
        {{"run", "no_instance.toml"}, "no instance named 'zzz'"},
        {{"run", "self_loop.toml"}, "connection loop: a -> a"},
        {{"run", "rate_0.toml"}, "sample rate 0 is outside"},
        {{"run", "block_0.toml"}, "block size 0 is outside"},
        {{"run", "chain.toml", "--set", "a.In"}, "--set 'a.In' is not"},
#if defined(HAVE_LOGIC_PATH)
        {{"render", "logic", "-o", "out.wav", "--set", "Input=1"}, "several pins named 'Input': give its index (0 or 1)"},
        {{"render", "logic", "-o", "out.wav", "--set", "Mode=Zentor 99"}, "has no choice 'Zentor 99'"},
#endif
    };
    for (const Case& c : cases) {
        std::string shown;
        // Rebuilds the command line for the failure messages.
        for (const std::string& arg : c.args) shown += arg + " ";
        const Result result = run(c.args);
        EXPECT_EQ(result.exitCode, 1) << shown << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << shown;
        // Exactly one newline, so the error is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << "\n" << result.err;
        // rfind with position 0 returns 0 only when stderr starts with the "modhost: " prefix.
        EXPECT_EQ(result.err.rfind("modhost: ", 0), 0u) << shown;
        EXPECT_EQ(files(), before) << shown << ": a file was left behind";
    }
}

TEST_F(Modhost, UsageErrorsExitWithTwo) {
    // A missing -o is a usage error, exit 2 rather than 1, and the message names --output.
    const Result result = run({"render", "test_module"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("--output"));
}

// Drives the fixture as modhost does: values first, open, every input's
// starting status at sample 0, then blocks.
TEST_F(Modhost, RenderMatchesTheModuleDrivenDirectly) {
    const std::vector<float> in = ramp(3000);
    writeAudio(dir / "in.wav", 44100, 1, in);
    // --seconds 0.05 cuts the 3000-frame input to 2205 frames; -2.5 V becomes -0.25 in the direct
    // run below.
    const Result result = run({"render", "test_module", "-o", "out.wav", "--in", "In=in.wav", "--set", "Host In=-2.5 V",
                               "--block", "100", "--seconds", "0.05"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio rendered = readAudio(dir / "out.wav");

    std::string error;
    auto library = host::ModuleLibrary::load(TEST_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    auto instance = library->createInstance();
    instance->setSampleRate(44100.0f);
    instance->setBlockSize(100);
    std::vector<float> inBlock(100), outBlock(100);
    using namespace test_module;
    instance->bindAudio(In, inBlock.data());
    instance->bindAudio(Out, outBlock.data());
    instance->open();
    // The host buffer is filled after open, with -2.5 V at 10 V to full scale.
    std::fill_n(instance->hostBuffer(HostIn), 100, -0.25f);
    // Every pin except Out gets a starting status: In streams from the file and all others are
    // stopped.
    for (int32_t pin = 0; pin < PinCount; ++pin)
        if (pin != Out) instance->sendStatus(pin, pin == In ? PinStatus::streaming : PinStatus::stopped);
    std::vector<float> direct;
    // 2205 frames in blocks of 100 leave a last block of 5 frames starting at 2200.
    for (size_t start = 0; start < 2205; start += 100) {
        const size_t frames = std::min<size_t>(100, 2205 - start);
        std::copy_n(in.begin() + std::ptrdiff_t(start), frames, inBlock.begin());
        // The sample clock is set to each block's start before it is processed.
        instance->setSampleClock(int32_t(start));
        instance->process(0, int32_t(frames));
        direct.insert(direct.end(), outBlock.begin(), outBlock.begin() + std::ptrdiff_t(frames));
    }
    EXPECT_EQ(rendered.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Exact equality: the CLI render must match the direct output sample for sample.
    EXPECT_EQ(rendered.samples, direct);
}

#if defined(HAVE_OSCILLATOR_PATH)
TEST_F(Modhost, OscillatorRenderMatchesTheModuleDrivenDirectly) {
    const Result result = run({"render", "oscillator", "-o", "osc.wav", "--set", "Wave=SawSinSqr", "--set", "Pitch=3.7V",
                               "--set", "Unison=On", "--set", "Detune=2.5", "--seconds", "0.1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio rendered = readAudio(dir / "osc.wav");
    ASSERT_EQ(rendered.frames(), 4410u);

    std::string error;
    auto library = host::ModuleLibrary::load(OSCILLATOR_PATH, error);
    ASSERT_TRUE(library) << error;
    auto instance = library->createInstance();
    instance->setSampleRate(44100.0f);
    instance->setBlockSize(256);
    // 3.7 V and 2.5 V become 0.37 and 0.25; the render gave no --block, so an exact match expects
    // 256 as its block.
    std::vector<float> pitch(256, 0.37f), sync(256, 0.0f), detune(256, 0.25f), out(256);
    instance->bindAudio(0, pitch.data());
    instance->bindAudio(2, sync.data());
    instance->bindAudio(3, detune.data());
    instance->bindAudio(6, out.data());
    instance->setEnum(1, 12);
    instance->setEnum(4, 1);
    instance->setEnum(5, 1);
    instance->open();
    for (int32_t pin = 0; pin < 6; ++pin) instance->sendStatus(pin, PinStatus::stopped);
    std::vector<float> direct;
    // 4410 frames are 17 blocks of 256 (4352) and a last block of 58.
    for (int32_t start = 0; start < 4410; start += 256) {
        const int32_t frames = std::min(256, 4410 - start);
        instance->setSampleClock(start);
        instance->process(0, frames);
        direct.insert(direct.end(), out.begin(), out.begin() + frames);
    }
    EXPECT_EQ(rendered.samples, direct);
}
#endif

#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_REVERB_PATH)
TEST_F(Modhost, PatchWithAConnectionAndASleepingModule) {
    writeFile("sleep.toml", R"(
seconds = 0.5
block = 256
connect = [{ from = "osc.Output", to = "room.Input" }]
[instance.osc]
module = "oscillator"
set = { Wave = "Saw", "On/Off" = "On" }
[instance.room]
module = "reverb"
set = { Size = 9 }
[[change]]
at = 0.1
pin = "osc.On/Off"
value = "Off"
[[output]]
file = "both.wav"
from = ["osc.Output", "room.Output"]
)");
    const Result result = run({"run", "sleep.toml", "--verbose"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Off at 4410: one block size of zeros, then asleep after the call ending at 4864.
    EXPECT_THAT(result.err, HasSubstr("osc: "));
    // 22050 - 4864 = 17186 frames of the half-second render are asleep.
    EXPECT_THAT(result.err, HasSubstr(std::to_string(22050 - 4864) + " frames asleep"));
    const Audio both = readAudio(dir / "both.wav");
    ASSERT_EQ(both.channels, 2);
    ASSERT_EQ(both.frames(), 22050u);
    size_t oscBefore = 0, oscAfter = 0, roomAfter = 0;
    for (size_t i = 0; i < both.frames(); ++i) {
        (i < 4410 ? oscBefore : oscAfter) += both.at(i, 0) != 0.0f;
        // Counts the reverb's non-zero samples once the oscillator is asleep.
        roomAfter += i >= 4864 && both.at(i, 1) != 0.0f;
    }
    EXPECT_GT(oscBefore, 4000u);
    EXPECT_EQ(oscAfter, 0u);
    EXPECT_GT(roomAfter, 10000u) << "the reverb rings on after its source sleeps";
}
#endif

TEST_F(Modhost, InputFilesAtAnotherRateAreConverted) {
    // 2205 frames at 22050 Hz are 0.1 s, so conversion to 44100 Hz gives 4410 frames.
    std::vector<float> slow(2205);
    for (size_t i = 0; i < slow.size(); ++i) slow[i] = 0.5f * float(std::sin(2.0 * M_PI * 441.0 * double(i) / 22050.0));
    writeAudio(dir / "slow.wav", 22050, 1, slow);
    const Result result = run({"render", "test_module", "-o", "out.wav", "--in", "In=slow.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio out = readAudio(dir / "out.wav");
    EXPECT_EQ(out.rate, 44100);
    ASSERT_EQ(out.frames(), 4410u) << "the render lasts as long as its input file";
    double worst = 0.0;
    // Skips the first and last 200 frames; 4210 is 4410 - 200.
    for (size_t i = 200; i < 4210; ++i)
        worst = std::max(worst, std::fabs(double(out.at(i)) - 0.5 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0)));
    EXPECT_LT(worst, 0.01);
}

TEST_F(Modhost, ChannelOfAFileIsChosenFromOne) {
    std::vector<float> stereo;
    // Interleaved frames: channel 1 holds 0.1, channel 2 holds -0.3, so channels are numbered from
    // 1.
    for (int i = 0; i < 500; ++i) stereo.insert(stereo.end(), {0.1f, -0.3f});
    writeAudio(dir / "stereo.wav", 44100, 2, stereo);
    // Options may come before the module; each --in takes one value.
    const Result result = run({"render", "--in", "In=stereo.wav:2", "test_module", "-o", "out.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio out = readAudio(dir / "out.wav");
    ASSERT_EQ(out.frames(), 500u);
    // Same rate and float format, so each sample is exactly -0.3.
    for (float sample : out.samples) ASSERT_EQ(sample, -0.3f);
}

TEST_F(Modhost, ClippingIsReportedOnceWithThePeak) {
    const Result result = run({"render", "test_module", "-o", "loud.flac", "--set", "In=15 V", "--seconds", "0.01"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 15 V is 1.5 in every one of the 441 frames; 20·log10(1.5) ≈ 3.52 gives +3.5 dBFS.
    EXPECT_EQ(result.err, "modhost: warning: loud.flac: 441 samples beyond +-1.0, peak 1.500 (+3.5 dBFS)\n");
    const Audio out = readAudio(dir / "loud.flac");
    EXPECT_EQ(out.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    for (float sample : out.samples) ASSERT_NEAR(sample, 1.0f, 1e-6f) << "24-bit samples are clipped, not wrapped";

    // 10 V gives exactly 1.0, so no warning is printed and stderr stays empty.
    const Result quiet = run({"render", "test_module", "-o", "quiet.wav", "--set", "In=10 V", "--seconds", "0.01"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "") << "a full-scale sample is not beyond 1.0, and no progress bar without a terminal";
}

TEST_F(Modhost, ListAndInfoShowNamesPinsAndChoices) {
    // Only deliverables, unless every module is asked for.
    const Result list = run({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Plain list hides the test module by display name and by file name.
    EXPECT_THAT(list.out, Not(HasSubstr("Framework Test")));
    EXPECT_THAT(list.out, Not(HasSubstr("test_module")));
    const Result all = run({"list", "--all"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_THAT(all.out, HasSubstr("Framework Test"));
    const Result info = run({"info", "test_module"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("Exercises the framework"));
    EXPECT_THAT(info.out, HasSubstr("Copy=0, Silence=1"));
    EXPECT_THAT(info.out, HasSubstr("Copy (0)"));
#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_REVERB_PATH) && defined(HAVE_VOCODER_PATH) && defined(HAVE_LOGIC_PATH)
    for (const char* alias : {"oscillator", "reverb", "vocoder", "logic"}) EXPECT_THAT(list.out, HasSubstr(alias));
    const Result vocoder = run({"info", "vocoder"});
    EXPECT_THAT(vocoder.out, HasSubstr("8 (7)"));
    EXPECT_THAT(vocoder.out, HasSubstr("2.5 V"));
#endif
}

#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_REVERB_PATH) && defined(HAVE_VOCODER_PATH) && defined(HAVE_LOGIC_PATH)
// The README's main command, with a made-up modulator in place of the spoken phrase.
TEST_F(Modhost, ExamplePatchRenders) {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "vocoded_chord.toml", dir / "vocoded_chord.toml");
    // Three seconds at 22050 Hz, alternating 5000 frames of noise with 5000 of silence; the copied
    // example reads it as speech.wav.
    std::vector<float> bursts(22050 * 3);
    uint32_t seed = 7;
    for (size_t i = 0; i < bursts.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Even groups of 5000 frames get noise scaled to about ±0.21, odd groups stay zero.
        bursts[i] = (i / 5000) % 2 == 0 ? float(int32_t(seed)) * 1.0e-10f : 0.0f;
    }
    writeAudio(dir / "speech.wav", 22050, 1, bursts);
    const Result result = run({"run", "vocoded_chord.toml", "-o", "chord.flac"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio out = readAudio(dir / "chord.flac");
    // The example renders 7 s at 44100 Hz.
    ASSERT_EQ(out.frames(), size_t(7 * 44100));
    float peak = 0.0f;
    for (size_t i = 0; i < size_t(6 * 44100); ++i) peak = std::max(peak, std::fabs(out.at(i)));
    EXPECT_GT(peak, 0.01f);
    // The last half second must be exactly zero.
    for (size_t i = size_t(6.5 * 44100); i < out.frames(); ++i) ASSERT_EQ(out.at(i), 0.0f) << "the gate is closed";
}
#endif

}  // namespace
