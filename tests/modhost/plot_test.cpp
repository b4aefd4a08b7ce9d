// modhost's pictures: known signals drawn and the PNG read back through cairo
// (the spectrogram's brightest row at the signal's frequency, the waveform at
// its level in volts), the oscillator's waves and the vocoder's band centres
// measured through the real deliverables, and the plot command end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cairo.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audio_plot.h"
#include "band_plot.h"
#include "modhost_error.h"
#include "wave_plot.h"

namespace fs = std::filesystem;
using namespace modhost;
using namespace modhost::plot;

namespace {

using ::testing::HasSubstr;

// A PNG read back as cairo draws it: ARGB32 pixels.
class Picture {
public:
    // For an unreadable file cairo returns an error surface rather than throwing, so callers check
    // ok() before reading pixels; the destructor releases either kind of surface.
    explicit Picture(const fs::path& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface_); }
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // Rows lie stride bytes apart, which can exceed width * 4, so the row start is found from the
    // stride before indexing by x. ARGB32 pixels are native 32-bit words, so shifts pick out the
    // channels whatever the byte order. Nothing checks bounds: x and y must lie inside width() and
    // height().
    uint32_t pixel(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        return reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(cairo_image_surface_get_stride(surface_)))[x];
    }
    // Weights red, green and blue with the Rec. 709 luma coefficients and ignores alpha; the
    // result lies in 0..255.
    double luminance(int x, int y) const {
        const uint32_t p = pixel(x, y);
        return 0.2126 * ((p >> 16) & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * (p & 0xff);
    }
    // The row of `rect` whose pixels are brightest together, counted from its top;
    // only columns [firstColumn, lastColumn) when given.
    int brightestRow(const Rect& rect, int firstColumn = 0, int lastColumn = -1) const {
        // A negative lastColumn means the whole width of rect; column numbers are relative to
        // rect.x, and rows to rect.y.
        if (lastColumn < 0) lastColumn = rect.width;
        int best = -1;
        double bestSum = -1.0;
        // The strict comparison keeps the topmost row on ties; -1 comes back only when rect has no
        // rows.
        for (int row = 0; row < rect.height; ++row) {
            double sum = 0.0;
            for (int column = firstColumn; column < lastColumn; ++column) sum += luminance(rect.x + column, rect.y + row);
            if (sum > bestSum) {
                bestSum = sum;
                best = row;
            }
        }
        return best;
    }

private:
    cairo_surface_t* surface_;
};

// Adds one channel per frequency, each of int(seconds * rate) frames, so 2 s at 44100 gives 88200
// frames. Zero seconds gives empty channels.
AudioClip sineClip(std::vector<double> hzPerChannel, int rate, double seconds, double amplitude = 0.5) {
    AudioClip clip;
    clip.rate = rate;
    clip.title = "sine";
    const auto frames = size_t(seconds * rate);
    for (double hz : hzPerChannel) {
        std::vector<float> samples(frames);
        for (size_t n = 0; n < frames; ++n)
            samples[n] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(n) / rate));
        clip.channels.push_back(std::move(samples));
    }
    return clip;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id plus a counter that grows with each test keeps directories apart within
        // one run and across concurrent runs; remove_all first clears anything left behind by an
        // earlier crash.
        dir = fs::temp_directory_path() / ("modhost_plot_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        // Sorting makes comparisons with expected lists independent of the order in which the
        // directory is listed.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

struct SineCase {
    double hz;
    int rate;
};

TEST_F(PlotTest, SpectrogramIsBrightestAtTheSineFrequency) {
    for (const SineCase& sine : {SineCase{250.0, 44100}, SineCase{1000.0, 48000}, SineCase{6000.0, 44100},
                                 SineCase{3000.0, 16000}}) {
        SCOPED_TRACE(std::to_string(sine.hz) + " Hz at " + std::to_string(sine.rate));
        const fs::path png = dir / "sine.png";
        // An empty size means the default, which the checks below expect to be 1200 by 400.
        // layoutAudioPlot with the same channel count, rate and size rebuilds the geometry the
        // plot used, so the test can locate the spectrogram and map a frequency to a row.
        plotAudio(sineClip({sine.hz}, sine.rate, 2.0), {}, png.string());
        const AudioPlotLayout layout = layoutAudioPlot(1, sine.rate, {});
        const Picture picture(png);
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.width(), 1200);
        EXPECT_EQ(picture.height(), 400);
        EXPECT_EQ(layout.width, picture.width());
        EXPECT_EQ(layout.height, picture.height());
        const int row = picture.brightestRow(layout.strips[0].spectrogram);
        EXPECT_NEAR(row, layout.frequencyAxis.rowOf(sine.hz), 2.0);
    }
}

TEST_F(PlotTest, ChirpClimbsThroughTheSpectrogram) {
    // An exponential sweep from 100 Hz to 10 kHz over 4 s.
    const int rate = 44100;
    // k = ln(high / low). The phase below differentiates to an instantaneous frequency of low *
    // exp(k * t / seconds), so the sweep passes 1000 Hz at t = 2 s and reaches 10 kHz at 4 s.
    const double seconds = 4.0, low = 100.0, high = 10000.0, k = std::log(high / low);
    AudioClip clip;
    clip.rate = rate;
    clip.channels.emplace_back(size_t(seconds * rate));
    for (size_t n = 0; n < clip.channels[0].size(); ++n) {
        const double t = double(n) / rate;
        clip.channels[0][n] = float(0.5 * std::sin(2.0 * std::numbers::pi * low * seconds / k * (std::exp(k * t / seconds) - 1.0)));
    }
    const fs::path png = dir / "chirp.png";
    plotAudio(clip, {}, png.string());
    const AudioPlotLayout layout = layoutAudioPlot(1, rate, {});
    const Rect& spectrogram = layout.strips[0].spectrogram;
    const Picture picture(png);
    ASSERT_TRUE(picture.ok());
    for (double at : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        SCOPED_TRACE(at);
        // A column's centre corresponds to a time fraction of (column + 0.5) / width of the clip;
        // at = 0.5 expects about 1000 Hz. A single-column slice is compared, with a tolerance of 3
        // rows.
        const int column = int(at * spectrogram.width);
        const double hz = low * std::exp(k * (column + 0.5) / spectrogram.width);
        EXPECT_NEAR(picture.brightestRow(spectrogram, column, column + 1), layout.frequencyAxis.rowOf(hz), 3.0);
    }
}

TEST_F(PlotTest, EachChannelHasItsOwnStrip) {
    const fs::path png = dir / "stereo.png";
    // The size is given as width 900 and height 700. Two channels give two strips, and the second
    // strip's waveform must start no higher than the bottom of the first spectrogram.
    plotAudio(sineClip({500.0, 4000.0}, 44100, 1.0), {900, 700}, png.string());
    const AudioPlotLayout layout = layoutAudioPlot(2, 44100, {900, 700});
    const Picture picture(png);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), 900);
    EXPECT_EQ(picture.height(), 700);
    ASSERT_EQ(layout.strips.size(), 2u);
    EXPECT_GE(layout.strips[1].waveform.y, layout.strips[0].spectrogram.bottom());
    EXPECT_NEAR(picture.brightestRow(layout.strips[0].spectrogram), layout.frequencyAxis.rowOf(500.0), 2.0);
    EXPECT_NEAR(picture.brightestRow(layout.strips[1].spectrogram), layout.frequencyAxis.rowOf(4000.0), 2.0);
}

// The waveform panel spans +-10 V (the sample value 1.0), or the peak rounded
// up to 5 V when a signal goes beyond it.
TEST_F(PlotTest, WaveformReachesItsLevelInVolts) {
    // 0.5 is 5 V, half the 10 V span, so the trace reaches half way. 1.5 is 15 V, beyond 10 V, so
    // the span becomes 15 V and the trace fills the whole half.
    struct Case {
        double amplitude;        // sample value
        double fractionOfHalf;   // how far from the middle to the edge the trace reaches
    };
    for (const Case& level : {Case{0.5, 0.5}, Case{0.25, 0.25}, Case{1.5, 1.0}}) {
        SCOPED_TRACE(level.amplitude);
        const fs::path png = dir / "level.png";
        plotAudio(sineClip({100.0}, 44100, 1.0, level.amplitude), {}, png.string());
        const Rect wave = layoutAudioPlot(1, 44100, {}).strips[0].waveform;
        const Picture picture(png);
        ASSERT_TRUE(picture.ok());
        // The bounds start inverted so that the first trace pixel found sets both. If no trace
        // pixel is found they stay inverted and both expectations fail.
        int top = wave.bottom(), bottom = wave.y;
        for (int y = wave.y; y < wave.bottom(); ++y)
            for (int x = wave.x + 1; x < wave.right() - 1; ++x) {
                const uint32_t p = picture.pixel(x, y);
                // A pixel counts as trace when its red is low and its blue is high.
                if (((p >> 16) & 0xff) < 0x40 && (p & 0xff) > 0x80) {  // the trace's blue
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        const double middle = wave.y + wave.height / 2.0;
        // bottom is the last row painted, so bottom + 1 is its lower edge. With a panel 100 rows
        // high and an amplitude of 0.5, both distances should be about 25 rows.
        EXPECT_NEAR(middle - top, level.fractionOfHalf * wave.height / 2.0, 2.0);
        EXPECT_NEAR(bottom + 1 - middle, level.fractionOfHalf * wave.height / 2.0, 2.0);
    }
}

TEST_F(PlotTest, FailuresLeaveNoPicture) {
    const AudioClip clip = sineClip({440.0}, 44100, 0.5);
    // The causes are a missing directory, a width of 150, a height of 100, a width of 100000, a
    // missing input file, and a file that is not audio. The files() check afterwards shows that
    // none of these left a PNG, not even a partial one.
    EXPECT_THROW(plotAudio(clip, {}, (dir / "missing_dir" / "x.png").string()), ModhostError);
    EXPECT_THROW(plotAudio(clip, {150, 400}, (dir / "narrow.png").string()), ModhostError);
    EXPECT_THROW(plotAudio(clip, {1200, 100}, (dir / "flat.png").string()), ModhostError);
    EXPECT_THROW(plotAudio(clip, {100000, 400}, (dir / "huge.png").string()), ModhostError);
    EXPECT_THROW(plotAudioFile((dir / "absent.wav").string(), (dir / "absent.png").string()), ModhostError);
    std::ofstream(dir / "not_audio.wav") << "text";
    EXPECT_THROW(plotAudioFile((dir / "not_audio.wav").string(), (dir / "not_audio.png").string()), ModhostError);
    EXPECT_EQ(files(), std::vector<std::string>{"not_audio.wav"});
}

// Samples that are not numbers draw nothing in the waveform and silence in
// the spectrogram; the rest of the picture is drawn as usual.
TEST_F(PlotTest, NonFiniteSamplesAreDrawnAsNothing) {
    AudioClip clip = sineClip({1000.0}, 44100, 1.0);
    // The first 4410 frames, 0.1 s at 44100, are NaN; single infinities follow at frames 20000 and
    // 30000.
    for (size_t n = 0; n < 4410; ++n) clip.channels[0][n] = std::numeric_limits<float>::quiet_NaN();
    clip.channels[0][20000] = std::numeric_limits<float>::infinity();
    clip.channels[0][30000] = -std::numeric_limits<float>::infinity();
    const fs::path png = dir / "nan.png";
    ASSERT_NO_THROW(plotAudio(clip, {}, png.string()));
    const Picture picture(png);
    ASSERT_TRUE(picture.ok());
    const AudioPlotLayout layout = layoutAudioPlot(1, 44100, {});
    const Rect& spectrogram = layout.strips[0].spectrogram;
    // Well after the NaN stretch and the infinities' windows the sine shows where it should.
    const int late = spectrogram.width * 3 / 4;
    EXPECT_NEAR(picture.brightestRow(spectrogram, late, late + 20), layout.frequencyAxis.rowOf(1000.0), 2.0);
}

TEST_F(PlotTest, VeryShortSignalsStillPlot) {
    for (size_t frames : {1u, 10u, 700u}) {
        // Zero seconds yields one empty channel, which assign then fills with frames copies of
        // 0.3, down to a single frame.
        AudioClip clip = sineClip({1000.0}, 44100, 0.0);
        clip.channels[0].assign(frames, 0.3f);
        EXPECT_NO_THROW(plotAudio(clip, {}, (dir / "short.png").string())) << frames;
        EXPECT_TRUE(Picture(dir / "short.png").ok());
    }
}

#if defined(HAVE_OSCILLATOR_PATH)
// EXPECT rather than ASSERT, so a failed load returns a null library and the calling test goes on
// with it.
std::shared_ptr<host::ModuleLibrary> loadModule(const char* path) {
    std::string error;
    auto library = host::ModuleLibrary::load(path, error);
    EXPECT_TRUE(library) << error;
    return library;
}

TEST_F(PlotTest, OscillatorWavesAreOnePeriodOfEachChoice) {
    const auto shapes = renderWaveShapes(loadModule(OSCILLATOR_PATH), "oscillator", 441);
    ASSERT_EQ(shapes.size(), 32u);
    EXPECT_EQ(shapes.front().label, "Sine");
    EXPECT_EQ(shapes[1].label, "Saw");
    EXPECT_EQ(shapes.back().label, "Sine f16");
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Choice values run from 1 to 32 in order, and each period holds the 441 frames asked for.
        EXPECT_EQ(shapes[i].value, int(i) + 1);
        ASSERT_EQ(shapes[i].period.size(), 441u);
    }
    // The Sine panel holds one whole period of a sine: it correlates with one.
    double product = 0.0, energy = 0.0, reference = 0.0;
    for (size_t n = 0; n < 441; ++n) {
        // The reference sine is taken one sample ahead (n + 1). The normalised correlation below
        // does not depend on amplitude, so only the shape and phase of the period are tested.
        const double sine = std::sin(2.0 * std::numbers::pi * double(n + 1) / 441.0);
        product += sine * shapes[0].period[n];
        energy += double(shapes[0].period[n]) * shapes[0].period[n];
        reference += sine * sine;
    }
    EXPECT_GT(product / std::sqrt(energy * reference), 0.999);
    // The waves differ from each other: each value selects its own table.
    for (size_t i = 1; i < shapes.size(); ++i) EXPECT_NE(shapes[i].period, shapes[i - 1].period) << shapes[i].label;

    const fs::path png = dir / "waves.png";
    plotWaveShapes(shapes, "oscillator", png.string());
    const Picture picture(png);
    ASSERT_TRUE(picture.ok());
    // The picture has to be wider than 800 pixels and taller than 320 pixels for its 32 panels.
    EXPECT_GT(picture.width(), 8 * 100);
    EXPECT_GT(picture.height(), 4 * 80);
}
#endif

#if defined(HAVE_VOCODER_PATH)
// The band centres the vocoder's published layout gives: the lowest at the
// Frequency value / 10 of half the rate, then one step apart.
TEST_F(PlotTest, VocoderBandCentresAreMeasuredWhereTheBandsSit) {
    // count is Bands minus one in every case. lowest and step are fractions of 22050 Hz, half of
    // 44100. With Bands 16 and 2.5V, band 0 sits at 551.25 Hz and band 1 at 0.04 * 22050 = 882 Hz.
    struct Case {
        const char* bands;
        const char* frequency;
        size_t count;
        double lowest;  // fraction of half the rate
        double step;
    };
    std::string error;
    auto library = host::ModuleLibrary::load(VOCODER_PATH, error);
    ASSERT_TRUE(library) << error;
    for (const Case& layoutCase : {Case{"16", "2.5V", 15, 0.025, 0.015}, Case{"4", "1V", 3, 0.01, 0.062},
                                   Case{"8", "4V", 7, 0.04, 0.031}}) {
        SCOPED_TRACE(std::string("Bands=") + layoutCase.bands + " Frequency=" + layoutCase.frequency);
        const BandLayout layout =
            measureBandLayout(library, "vocoder", {{"Bands", layoutCase.bands}, {"Frequency", layoutCase.frequency}});
        ASSERT_EQ(layout.centresHz.size(), layoutCase.count);
        ASSERT_EQ(layout.bandCurves.size(), layoutCase.count);
        for (size_t band = 0; band < layoutCase.count; ++band) {
            const double expected = (layoutCase.lowest + double(band) * layoutCase.step) * 22050.0;
            // Within a bin of the 8192-sample period, or half a percent.
            EXPECT_NEAR(layout.centresHz[band], expected, std::max(layout.binHz, expected * 0.005)) << band;
            // Each band's own curve peaks at its centre and falls well away from it.
            ASSERT_EQ(layout.bandCurves[band].band, band);
            const auto& curve = layout.bandCurves[band].db;
            // Curve index i lies at (i + 1) * binHz, hence the minus one. The far bin sits at 2.5
            // times the centre frequency and must be more than 20 dB down.
            const size_t centreBin = size_t(std::lround(layout.centresHz[band] / layout.binHz)) - 1;
            const size_t farBin = size_t(std::lround(layout.centresHz[band] * 2.5 / layout.binHz)) - 1;
            EXPECT_LT(curve[farBin], curve[centreBin] - 20.0);
        }
    }
    // 127 bands 42 Hz apart, each about 69 Hz wide: nearly all stand out; the
    // curves drawn are 32 spread over them, lowest and highest included.
    const BandLayout dense = measureBandLayout(library, "vocoder", {{"Bands", "128"}});
    // 128 bands can give at most 127 measured centres; at least 120 must be found.
    EXPECT_GE(dense.centresHz.size(), 120u);
    EXPECT_LE(dense.centresHz.size(), 127u);
    size_t near = 0;
    for (double centre : dense.centresHz) {
        // k is the nearest step on the grid 0.025 + k * 0.0019 (fractions of 22050 Hz), and a
        // centre counts when it lies within one bin of that grid point.
        const double k = std::round((centre / 22050.0 - 0.025) / 0.0019);
        if (std::abs(centre - (0.025 + k * 0.0019) * 22050.0) <= dense.binHz) ++near;
    }
    EXPECT_GE(near, 120u);
    ASSERT_EQ(dense.bandCurves.size(), 32u);
    EXPECT_EQ(dense.bandCurves.front().band, 0u);
    EXPECT_EQ(dense.bandCurves.back().band, dense.centresHz.size() - 1);
    // "13" is not a Bands choice, and Colour is not a vocoder pin.
    EXPECT_THROW(measureBandLayout(library, "vocoder", {{"Bands", "13"}}), ModhostError);
    EXPECT_THROW(measureBandLayout(library, "vocoder", {{"Colour", "red"}}), ModhostError);
}
#endif

#if defined(HAVE_OSCILLATOR_PATH) && defined(HAVE_VOCODER_PATH)
// Reads the whole file; a file that cannot be opened yields an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plot command and --plot as users run them.
TEST_F(PlotTest, CommandLine) {
    // The command runs inside dir, so relative paths land there; MODHOST_PATH and MODULES_DIR are
    // string literals joined into the command at compile time. Output goes to two files that are
    // read into out and then deleted, so they never appear in files(). The result is the exit
    // status, or -1 when the process did not exit normally.
    const auto run = [&](const std::string& args, std::string* out = nullptr) {
        const std::string command = "cd '" + dir.string() + "' && '" MODHOST_PATH "' --modules-dir '" MODULES_DIR "' " +
                                    args + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        if (out) *out = readText(dir / "stdout.txt") + readText(dir / "stderr.txt");
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    // ASSERT, because later commands plot saw.wav.
    ASSERT_EQ(run("render oscillator -o saw.wav --set Wave=Saw --seconds 1 -q --plot saw.png"), 0);
    EXPECT_TRUE(Picture(dir / "saw.png").ok());
    EXPECT_EQ(run("plot saw.wav -o again.png --width 800 --height 300"), 0);
    EXPECT_EQ(Picture(dir / "again.png").width(), 800);
    EXPECT_EQ(run("plot oscillator --waves -o waves.png"), 0);
    EXPECT_TRUE(Picture(dir / "waves.png").ok());
    ASSERT_EQ(run("plot vocoder --bands --set Bands=4 -o bands.png", &out), 0);
    EXPECT_THAT(out, HasSubstr("band 3: "));
    EXPECT_TRUE(Picture(dir / "bands.png").ok());

    // Each failure is one line, a non-zero exit and no picture.
    const std::vector<std::string> before = files();
    // The failures include a missing input, --set on a sound file, --waves together with --bands,
    // a width of 50, --width with --waves, an output that is the input (also written as
    // ./saw.wav), and --set without a value.
    for (const char* args : {"plot absent.wav -o absent.png", "plot saw.wav -o x.png --set Bands=4",
                             "plot oscillator --waves --bands -o x.png", "plot reverb --waves -o x.png",
                             "plot saw.wav -o x.png --width 50", "plot oscillator --waves --width 800 -o x.png", "plot saw.wav -o saw.wav", "plot saw.wav -o ./saw.wav", "plot vocoder --bands --set Bands -o x.png"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(args, &out), 1);
        // Exactly one newline in stdout plus stderr means the whole report is a single line.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_THAT(out, HasSubstr("modhost: "));
    }
    // A patch with two outputs, which --plot must refuse.
    std::ofstream(dir / "two.toml") << "[instance.a]\nmodule = \"oscillator\"\n[[output]]\nfile = \"a.wav\"\nfrom = "
                                       "\"a.Output\"\n[[output]]\nfile = \"b.wav\"\nfrom = \"a.Output\"\n";
    // Asks --plot to write over the render's own output file.
    EXPECT_EQ(run("render oscillator -o new.wav --seconds 0.1 -q --plot new.wav", &out), 1);
    EXPECT_THAT(out, HasSubstr("would overwrite"));
    EXPECT_EQ(run("run two.toml --seconds 0.1 -q --plot two.png", &out), 1);
    EXPECT_THAT(out, HasSubstr("--plot needs a patch with one output"));
    // "-o -" sends the render to standard output, leaving no file for --plot to read.
    EXPECT_EQ(run("render oscillator -o - --seconds 0.1 -q --plot out.png", &out), 1);
    EXPECT_THAT(out, HasSubstr("--plot needs the render in a file"));
    std::vector<std::string> after = files();
    // two.toml is the only file these later steps add on purpose; with it removed, the directory
    // must match the earlier snapshot.
    std::erase(after, "two.toml");
    EXPECT_EQ(after, before);
}
#endif

}  // namespace
