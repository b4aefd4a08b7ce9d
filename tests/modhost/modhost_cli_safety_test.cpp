// modhost with hostile and unusual input: samples no file format holds, outputs
// that would overwrite inputs, damaged libraries, paths that are not files,
// standard input and output, tails, and changes past the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "modhost_cli.h"

namespace {

using namespace modhost_test;
using ::testing::HasSubstr;

// Quiet NaN and infinity, used to plant non-finite samples in the test signal and to compare float
// output exactly.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 441 samples of 0.25 with a NaN at 100, +inf at 200 and 300, -inf at 250 and 1.5 at 400.
std::vector<float> faultySignal() {
    // 441 frames at 44100 Hz make 0.01 s, and the report's times are index / 44100 rounded to
    // three places: 100 gives 0.00227 → 0.002 s, 200 gives 0.00454 → 0.005 s, 250 gives 0.00567 →
    // 0.006 s.
    std::vector<float> samples(441, 0.25f);
    samples[100] = kNaN;
    samples[200] = samples[300] = kInf;
    samples[250] = -kInf;
    // The only finite value past full scale, so the clipping report counts 1 sample with peak
    // 1.500; the infinities are counted separately and not as clipping.
    samples[400] = 1.5f;
    return samples;
}

// Counts newline characters, so for stderr made of newline-ended messages it gives the number of
// messages.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(Modhost, NonFiniteSamplesAreReportedApartFromClipping) {
    writeAudio(dir / "faulty.wav", 44100, 1, faultySignal());
    struct Case {
        const char* file;
        const char* format;
        const char* written;  // how the report says they were written
    };
    // Only float WAV can hold NaN and infinity; 24-bit FLAC and 16-bit WAV cannot, so their report
    // says the faulty samples were written as 0.
    const Case cases[] = {
        {"out.wav", "float", "kept in the float file"},
        {"out.flac", "24", "written as 0"},
        {"out16.wav", "16", "written as 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Every run reads the same faulty file and differs only in output name and sample format;
        // the checks below expect Out to carry In's samples unchanged.
        const Result result = run({"render", "test_module", "-o", c.file, "--format", c.format, "--in", "In=faulty.wav"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string(c.file) + ": 1 samples beyond +-1.0, peak 1.500"));
        EXPECT_THAT(result.err, HasSubstr(std::string(c.file) + ": 1 NaN samples, the first at 0.002 s from test_module.Out (" +
                                          c.written + ")"));
        // Counts are per kind: 2 for +inf (indices 200 and 300), and "the first" is the earlier
        // index, 200 → 0.005 s.
        EXPECT_THAT(result.err, HasSubstr(": 2 +inf samples, the first at 0.005 s from test_module.Out"));
        EXPECT_THAT(result.err, HasSubstr(": 1 -inf samples, the first at 0.006 s from test_module.Out"));
        // Exactly four lines, for clipping, NaN, +inf and -inf, and nothing else on stderr.
        EXPECT_EQ(lineCount(result.err), 4u) << result.err;

        const Audio out = readAudio(dir / c.file);
        ASSERT_EQ(out.frames(), 441u);
        EXPECT_EQ(out.at(0), 0.25f);
        if (std::string(c.format) == "float") {
            // NaN is tested with isnan because NaN never compares equal, not even to itself.
            EXPECT_TRUE(std::isnan(out.at(100)));
            EXPECT_EQ(out.at(200), kInf);
            EXPECT_EQ(out.at(250), -kInf);
        } else {
            // In integer formats NaN becomes 0 and the infinities and 1.5 are clamped to full
            // scale; 1e-4 is wider than one 16-bit step (1/32768 ≈ 3e-5).
            EXPECT_EQ(out.at(100), 0.0f);
            EXPECT_NEAR(out.at(200), 1.0f, 1e-4f);
            EXPECT_NEAR(out.at(250), -1.0f, 1e-4f);
            EXPECT_NEAR(out.at(400), 1.0f, 1e-4f);
        }
    }
}

TEST_F(Modhost, StrictFailsOnTheFirstFaultySample) {
    writeAudio(dir / "faulty.wav", 44100, 1, faultySignal());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first case fails on the NaN at index 100; 15 V is beyond full scale from sample 0; -12 V
    // applies only from 0.005 s, so the first bad sample is there and not at 0.
    const std::vector<Case> cases = {
        {{"--in", "In=faulty.wav"}, "--strict: out.wav: a NaN sample at 0.002 s from test_module.Out"},
        {{"--set", "In=15 V", "--seconds", "0.01"}, "--strict: out.wav: a sample beyond +-1.0 at 0.000 s from test_module.Out"},
        {{"--set", "In=-12 V@0.005", "--seconds", "0.01"}, "--strict: out.wav: a sample beyond +-1.0 at 0.005 s from test_module.Out"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "test_module", "-o", "out.wav", "--strict"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        // Under --strict, stderr holds exactly the one prefixed message and out.wav does not exist
        // afterwards, so a failure leaves no partial file.
        EXPECT_EQ(result.err, "modhost: " + std::string(c.message) + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.message;
    }
    // 10 V renders as exactly 1.0, which is not beyond ±1.0, so --strict lets it through.
    const Result clean = run({"render", "test_module", "-o", "out.wav", "--strict", "--set", "In=10 V", "--seconds", "0.01"});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
}

// The same file by identity: spelt another way, or reached through a link.
TEST_F(Modhost, AnOutputThatIsAnInputIsRefused) {
    const std::vector<float> original = ramp(300);
    writeAudio(dir / "in.wav", 44100, 1, original);
    // The symlink's target is relative, so it resolves to in.wav inside the same folder.
    fs::create_symlink("in.wav", dir / "link.wav");
    // A hard link shares the file itself, so only a check by file identity, not by path text,
    // catches it.
    fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    // sub must exist for "sub/../in.wav" to resolve back to in.wav.
    fs::create_directories(dir / "sub");
    // The patch reads in.wav, so its last case, which writes link.wav, would overwrite that input.
    writeFile("patch.toml", "[instance.a]\nmodule = \"test_module\"\nin = { In = \"in.wav\" }\n"
                            "[[output]]\nfile = \"out.wav\"\nfrom = \"a.Out\"\n");
    // Each case names in.wav in another way, including an absolute path combined with an input
    // given with a ":1" channel.
    const std::vector<std::vector<std::string>> cases = {
        {"render", "test_module", "--in", "In=in.wav", "-o", "in.wav"},
        {"render", "test_module", "--in", "In=in.wav", "-o", "./in.wav"},
        {"render", "test_module", "--in", "In=in.wav", "-o", "sub/../in.wav"},
        {"render", "test_module", "--in", "In=in.wav", "-o", "link.wav"},
        {"render", "test_module", "--in", "In=in.wav", "-o", "hard.wav"},
        {"render", "test_module", "--in", "In=in.wav:1", "-o", (dir / "in.wav").string()},
        {"run", "patch.toml", "-o", "link.wav"},
    };
    for (const auto& args : cases) {
        // Traces the output path and the subcommand of the failing case.
        SCOPED_TRACE(args[args.size() - 1] + " " + args[1]);
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr("is an input file of"));
        EXPECT_EQ(lineCount(result.err), 1u);
        // After each refusal the input still holds its original samples.
        EXPECT_EQ(readAudio(dir / "in.wav").samples, original);
    }    const std::string patchBefore = readText(dir / "patch.toml");
    // Writing over the patch file itself is refused with its own message and leaves its text as it
    // was.
    const Result self = run({"run", "patch.toml", "-o", "./patch.toml"});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_THAT(self.err, HasSubstr("is the patch file"));
    EXPECT_EQ(readText(dir / "patch.toml"), patchBefore);
}

TEST_F(Modhost, ChangesAfterTheEndAreSkippedWithOneNote) {
    // Only 1 V at 0.005 s lies inside the 0.01 s render; 2 V at 6 s and 3 V at 5 s lie past the
    // end, and the note names the earliest of these in time (5 s), not the first one given.
    const Result result = run({"render", "test_module", "-o", "out.wav", "--seconds", "0.01", "--set", "In=1V@0.005",
                               "--set", "In=2V@6", "--set", "In=3V@5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "modhost: note: 2 timed changes at or after the end (0.01 s) skipped, the first test_module.In at 5 s\n");
    const Audio out = readAudio(dir / "out.wav");
    ASSERT_EQ(out.frames(), 441u);
    // The last frame holds 0.1, which is 1 V at 10 V to full scale, so only the in-range change
    // took effect.
    EXPECT_EQ(out.at(440), 0.1f);

    // Still checked: a bad value after the end is an error, not skipped.
    const Result bad = run({"render", "test_module", "-o", "out2.wav", "--seconds", "0.01", "--set", "In=loud@6"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, HasSubstr("'loud' is not a number of volts"));
}

// A truncated copy of a real library: named in one line, never loaded, and
// the folder's other modules still listed and found.
TEST_F(Modhost, ADamagedLibraryIsNamedAndTheRestStillWork) {
    const fs::path modules = dir / "modules";
    fs::create_directories(modules);
    // The folder holds an intact copy of the test module next to the damaged library.
    const fs::path good = modules / fs::path(TEST_MODULE_PATH).filename();
    fs::copy_file(TEST_MODULE_PATH, good);
    const std::string suffix = fs::path(TEST_MODULE_PATH).extension().string();
    const fs::path damaged = modules / ("Kestrin" + suffix);  // a deliverable's name, so listed by default
    fs::copy_file(TEST_MODULE_PATH, damaged);
    // Cut to half its size, so some segment the library declares lies past its new end.
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    // Points the runs below at this folder instead of the default modules folder.
    modulesDir = modules.string();

    const Result list = run({"list", "--all"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_THAT(list.out, HasSubstr("Framework Test"));
    // Exactly one warning line, ending with the truncated size; the segment number is not fixed,
    // so it is matched as any digits.
    EXPECT_THAT(list.err, ::testing::MatchesRegex("modhost: warning: '" + damaged.string() +
                                                  "' is damaged or unusable: segment [0-9]+ lies beyond its end \\(" +
                                                  std::to_string(fs::file_size(damaged)) + " bytes\\)\n"));
    // A lookup by display name still finds the intact module while the damaged one sits beside it.
    const Result byName = run({"info", "Framework Test"});
    EXPECT_EQ(byName.exitCode, 0) << byName.err;

    // Both a name that no usable module answers to and the damaged file's own path fail, and in
    // each case the single error line names the damaged file.
    for (const std::string& name : {std::string("logic"), damaged.string()}) {
        const Result render = run({"render", name, "-o", "out.wav"});
        EXPECT_EQ(render.exitCode, 1) << name;
        EXPECT_THAT(render.err, HasSubstr(std::string("'").append(damaged.string()).append("' is damaged or unusable")))
            << name;
        EXPECT_EQ(lineCount(render.err), 1u);
    }
}

// Converted to 44.1 kHz, an input lasts its exact length, rounded.
TEST_F(Modhost, ConvertedInputsLastTheirExactLength) {
    struct Case {
        int rate;
        size_t frames;
        size_t expected;
    };
    // Expected frames are frames × 44100 / rate, rounded: 2205 at 22050 gives 4410, 1001 at 96000
    // gives 459.83 → 460, 8001 at 8000 gives 44105.51 → 44106, and 3 at 44000 gives 3.007 → 3.
    const Case cases[] = {{48000, 48000, 44100}, {22050, 2205, 4410}, {96000, 1001, 460}, {8000, 8001, 44106}, {44000, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate));
        std::vector<float> samples(c.frames);
        // A 100 Hz sine at amplitude 0.5, computed at the source rate.
        for (size_t i = 0; i < c.frames; ++i) samples[i] = 0.5f * float(std::sin(2.0 * M_PI * 100.0 * double(i) / c.rate));
        writeAudio(dir / "in.wav", c.rate, 1, samples);
        const Result result = run({"render", "test_module", "-o", "out.wav", "--in", "In=in.wav"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Audio out = readAudio(dir / "out.wav");
        EXPECT_EQ(out.frames(), c.expected);
        // Up to its last sample the converted sine is the sine.
        if (c.frames > 1000) {
            for (size_t i = out.frames() - 100; i < out.frames() - 10; ++i)
                ASSERT_NEAR(out.at(i), 0.5 * std::sin(2.0 * M_PI * 100.0 * double(i) / 44100.0), 0.01) << i;
        }
    }
}

TEST_F(Modhost, PathsThatAreNotFilesAreNamedForWhatTheyAre) {
    fs::create_directories(dir / "folder");
    // A directory whose name carries a library suffix, for the module-path case.
    fs::create_directories(dir / "folder.so");
    writeFile("plain.txt", "text");
    // A snapshot of the folder's files; no case may create or remove any.
    const std::set<std::string> before = files();
    struct Case {
        std::vector<std::string> args;
        std::string modules;
        const char* message;
    };
    // Input, patch, module and modules-folder paths are each tried as a directory, a device, or a
    // plain file or missing path where a folder is expected; each case expects its own exact
    // message.
    const std::vector<Case> cases = {
        {{"render", "test_module", "-o", "out.wav", "--in", "In=folder"}, MODULES_DIR, "input file 'folder' is a directory"},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=/dev/null"}, MODULES_DIR, "input file '/dev/null' is a device, not a regular file"},
        {{"run", "folder"}, MODULES_DIR, "patch file 'folder' is a directory"},
        {{"run", "/dev/zero"}, MODULES_DIR, "patch file '/dev/zero' is a device, not a regular file"},
        {{"render", "./folder.so", "-o", "out.wav"}, MODULES_DIR, "module file './folder.so' is a directory"},
        {{"list"}, "nowhere", "modules folder 'nowhere' does not exist"},
        {{"render", "test_module", "-o", "out.wav"}, "nowhere", "modules folder 'nowhere' does not exist"},
        {{"list"}, "plain.txt", "modules folder 'plain.txt' is a file, not a directory"},
        {{"list"}, "/dev/null", "modules folder '/dev/null' is a device, not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // MODULES_DIR is the working modules folder; the last four cases replace it with a bad
        // one.
        modulesDir = c.modules;
        const Result result = run(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "modhost: " + std::string(c.message) + "\n");
        EXPECT_EQ(files(), before);
    }
}

TEST_F(Modhost, VersionIsTheProjectsOwn) {
    const Result result = run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // PROJECT_VERSION_TEXT is a string literal joined to the surrounding text at compile time.
    EXPECT_EQ(result.out, "modhost " PROJECT_VERSION_TEXT "\n");
}

TEST_F(Modhost, StandardInputAndOutput) {
    const std::vector<float> in = ramp(500);
    writeAudio(dir / "in.wav", 44100, 1, in);
    // seconds = 0.005 is 220.5 frames at 44100 Hz, and the patch render below yields 221.
    writeFile("patch.toml", "seconds = 0.005\n[instance.a]\nmodule = \"test_module\"\nin = { In = \"in.wav\" }\n"
                            "[[output]]\nfile = \"out.wav\"\nfrom = \"a.Out\"\n");

    // The render to standard output: a whole WAV file, and nothing else there.
    const Result piped = run({"render", "test_module", "--in", "In=in.wav", "-o", "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // Writes the captured stdout bytes to a file so they can be read back as audio.
    std::ofstream(dir / "piped.wav", std::ios::binary) << piped.out;
    EXPECT_EQ(readAudio(dir / "piped.wav").samples, in);

    // run's second argument names the file given as standard input, as the checks here rely on;
    // "In=-" reads the input audio from it.
    const Result fromStdin = run({"render", "test_module", "--in", "In=-", "-o", "copy.wav"}, "in.wav");
    ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_EQ(readAudio(dir / "copy.wav").samples, in);

    // The patch itself comes from standard input while its audio input in.wav is still read from
    // disk; -o replaces the patch's output name.
    const Result patch = run({"run", "-", "-o", "patched.wav"}, "patch.toml");
    ASSERT_EQ(patch.exitCode, 0) << patch.err;
    EXPECT_EQ(readAudio(dir / "patched.wav").frames(), 221u);

    // A patch whose input is "-", so if it is also read from standard input both would need the
    // same stream.
    writeFile("both.toml", "[instance.a]\nmodule = \"test_module\"\nin = { In = \"-\" }\n"
                           "[[output]]\nfile = \"out.wav\"\nfrom = \"a.Out\"\n");
    const Result twice = run({"run", "-"}, "both.toml");
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(twice.err, "modhost: an input file and the patch both read standard input\n");
    // The refusal happens before any output file is created.
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(Modhost, NoClobberKeepsAnExistingFile) {
    // Not audio; compared as text to show the bytes are untouched.
    writeFile("out.wav", "precious");
    for (const char* flag : {"-n", "--no-clobber"}) {
        const Result result = run({"render", "test_module", "-o", "out.wav", flag, "--seconds", "0.01"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "modhost: output file 'out.wav' exists (--no-clobber)\n");
        EXPECT_EQ(readText(dir / "out.wav"), "precious");
    }
    // -n only refuses an existing file; 0.01 s renders 441 frames.
    const Result fresh = run({"render", "test_module", "-o", "new.wav", "-n", "--seconds", "0.01"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(readAudio(dir / "new.wav").frames(), 441u);
    // Without the flag an existing file is replaced.
    const Result replaced = run({"render", "test_module", "-o", "out.wav", "--seconds", "0.01"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 441u);
}

TEST_F(Modhost, FixedTailsFollowTheLength) {
    writeAudio(dir / "in.wav", 44100, 1, std::vector<float>(441, 0.5f));
    writeFile("tail.toml", "tail = 0.02\n[instance.a]\nmodule = \"test_module\"\nin = { In = \"in.wav\" }\n"
                           "[[output]]\nfile = \"out.wav\"\nfrom = \"a.Out\"\n");
    struct Case {
        std::vector<std::string> args;
        size_t frames;
    };
    // Frames are the length plus the tail at 44100 Hz: 441 + 441 = 882, 882 + 441 = 1323 for
    // --seconds 0.02, 441 + 882 = 1323 from the patch's tail of 0.02, and --tail 0.005 overrides
    // it with 220.5 → 221, giving 662.
    const std::vector<Case> cases = {
        {{"render", "test_module", "-o", "out.wav", "--in", "In=in.wav", "--tail", "0.01"}, 882},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=in.wav", "--tail", "0"}, 441},
        {{"render", "test_module", "-o", "out.wav", "--seconds", "0.02", "--tail", "0.01"}, 1323},
        {{"run", "tail.toml"}, 1323},
        {{"run", "tail.toml", "--tail", "0.005"}, 441 + 221},
        // Silent from the input's end on: half a second of silence (in whole blocks).
        {{"render", "test_module", "-o", "out.wav", "--in", "In=in.wav", "--tail", "auto", "--block", "441"}, 441 + 22050},
        {{"render", "test_module", "-o", "out.wav", "--in", "In=in.wav", "--tail", "auto:0.1"}, 441 + 4410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result result = run(c.args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Audio out = readAudio(dir / "out.wav");
        EXPECT_EQ(out.frames(), c.frames);
    }
    // An unreadable tail value is rejected with a message naming the option and the value.
    const Result bad = run({"render", "test_module", "-o", "out.wav", "--tail", "later"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, HasSubstr("--tail 'later'"));
}

#if defined(HAVE_REVERB_PATH)
// The reverb rings on after a short input; the automatic tail ends once it has
// been silent for half a second, well before its upper bound.
TEST_F(Modhost, AutomaticTailLetsTheReverbRingOut) {
    std::vector<float> burst(4410);
    uint32_t seed = 3;
    // A linear congruential generator scaled so the int32 range, about ±2.1e9, becomes about
    // ±0.43.
    for (float& sample : burst) sample = float(int32_t(seed = seed * 1664525u + 1013904223u)) * 2.0e-10f;
    writeAudio(dir / "burst.wav", 44100, 1, burst);
    // Without --tail the render lasts exactly as long as its input, 4410 frames.
    const Result cut = run({"render", "reverb", "-o", "cut.wav", "--in", "Input=burst.wav", "--set", "Size=8V"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(readAudio(dir / "cut.wav").frames(), 4410u);

    const Result rung = run({"render", "reverb", "-o", "rung.wav", "--in", "Input=burst.wav", "--set", "Size=8V", "--tail", "auto"});
    ASSERT_EQ(rung.exitCode, 0) << rung.err;
    const Audio out = readAudio(dir / "rung.wav");
    ASSERT_GT(out.frames(), 4410u + 22050u);
    // At least half a second beyond the input, but less than 60 s beyond it.
    EXPECT_LT(out.frames(), 4410u + 60u * 44100u);
    // It ends with at least half a second below -96 dBFS, and sound before that.
    size_t lastLoud = 0;
    for (size_t i = 0; i < out.frames(); ++i)
        if (std::fabs(out.at(i)) >= 1.0f / 65536.0f) lastLoud = i;
    // Sound must last at least 0.1 s past the end of the 0.1 s burst.
    EXPECT_GT(lastLoud, 4410u + 4410u) << "the tail holds sound";
    EXPECT_GE(out.frames() - lastLoud - 1, 22050u);
    // The trailing silence is at least 22050 frames and falls short of that by less than two
    // blocks of 256.
    EXPECT_LT(out.frames() - lastLoud - 1, 22050u + 2u * 256u) << "silence is counted in whole blocks";
}
#endif

// ------------------------------------------------------------ README claims

std::string readme() { return readText(README_PATH); }

// The README's first TOML block after `heading`.
std::string readmeToml(const std::string& heading) {
    const std::string text = readme();
    // If the heading is missing, find from npos also returns npos, and the check below returns an
    // empty string for either miss.
    const size_t section = text.find(heading);
    const size_t open = text.find("```toml\n", section);
    if (section == std::string::npos || open == std::string::npos) return {};
    // 8 is the length of "```toml\n"; if no closing fence is found, substr's count is huge and the
    // rest of the text is returned.
    const size_t close = text.find("```", open + 8);
    return text.substr(open + 8, close - open - 8);
}

#if defined(HAVE_VOCODER_PATH)
// The README gives the Bands choices as `info` shows them.
TEST_F(Modhost, ReadmeShowsTheVocodersBandsAsInfoDoes) {
    const Result info = run({"info", "vocoder"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const size_t bands = info.out.find("Bands");
    ASSERT_NE(bands, std::string::npos);
    const size_t choices = info.out.find("4=3", bands);
    // The shown choices run from "4=3" to the end of that line of info output.
    const std::string shown = info.out.substr(choices, info.out.find('\n', choices) - choices);
    EXPECT_EQ(shown, "4=3, 6=5, 8=7, 12=11, 16=15, 24=23, 32=31, 64=63, 128=127");
    // The README must quote exactly that line between backticks.
    EXPECT_THAT(readme(), HasSubstr("`" + shown + "`"));
}
#endif

#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_REVERB_PATH)
// The README's outputs, as written there: a stereo file and a second file.
TEST_F(Modhost, ReadmeOutputsRenderAsDescribed) {
    const std::string outputs = readmeToml("### Outputs");
    ASSERT_THAT(outputs, HasSubstr("[[output]]"));
    // A header that defines instances osc and room and connects them, followed by the README's
    // output tables; 0.1 s gives 4410 frames.
    writeFile("outputs.toml", "seconds = 0.1\nconnect = [[\"osc.Output\", \"room.Input\"]]\n"
                              "[instance.osc]\nmodule = \"oscillator\"\n[instance.room]\nmodule = \"reverb\"\n" + outputs);
    const Result result = run({"run", "outputs.toml"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio both = readAudio(dir / "both.wav");
    const Audio room = readAudio(dir / "room.flac");
    EXPECT_EQ(both.channels, 2);
    EXPECT_EQ(room.channels, 1);
    // room.flac must come out as 24-bit FLAC.
    EXPECT_EQ(room.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    ASSERT_EQ(both.frames(), 4410u);
    ASSERT_EQ(room.frames(), 4410u);
    double difference = 0.0;
    for (size_t i = 0; i < room.frames(); ++i) {
        // 1/8388608 is 2^-23, one 24-bit step, so both.wav's right channel must be the reverb
        // output written to room.flac.
        EXPECT_NEAR(room.at(i), both.at(i, 1), 1.0 / 8388608.0) << i;
        difference += std::fabs(double(both.at(i, 0)) - double(both.at(i, 1)));
    }
    // A summed difference over 1.0 shows the two channels of both.wav carry different signals.
    EXPECT_GT(difference, 1.0) << "the left channel is the dry oscillator";
}
#endif

#if defined(HAVE_REVERB_PATH)
// The README's example: a burst shorter than the shortest delay line, in exact
// silence, never leaves the reverb; a longer one rings.
TEST_F(Modhost, AShortSoundInSilenceNeverLeavesTheReverb) {
    struct Case {
        double burstSeconds;
        bool heard;
    };
    // 0.003 s is 132 frames and 0.02 s is 882 frames of noise.
    for (const Case c : {Case{0.003, false}, Case{0.02, true}}) {
        SCOPED_TRACE(c.burstSeconds);
        // Half a second of exact zeros before the burst and 2.5 s after it.
        std::vector<float> hit(size_t(0.5 * 44100), 0.0f);
        uint32_t seed = 11;
        for (size_t i = 0; i < size_t(c.burstSeconds * 44100); ++i)
            hit.push_back(float(int32_t(seed = seed * 1664525u + 1013904223u)) * 2.0e-10f);
        hit.resize(hit.size() + size_t(2.5 * 44100), 0.0f);
        writeAudio(dir / "hit.wav", 44100, 1, hit);
        const Result result = run({"render", "reverb", "-o", "wet.wav", "--in", "Input=hit.wav", "--set", "Size=8V"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        float peak = 0.0f;
        for (float sample : readAudio(dir / "wet.wav").samples) peak = std::max(peak, std::fabs(sample));
        // Exactly zero output everywhere is expected for the short burst, and some sound for the
        // long one.
        EXPECT_EQ(peak > 0.0f, c.heard) << peak;
    }
}
#endif

}  // namespace
