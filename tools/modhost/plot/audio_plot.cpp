/*
 * Reads an audio file through libsndfile into one float vector per channel and draws it into a
 * PNG: a heading, then for each channel a waveform panel above a spectrogram with a time axis
 * beneath, and one dB colour bar. layoutAudioPlot fixes every rectangle and the frequency axis
 * before anything is drawn. plotAudio then walks the channels in order and computes the time ticks
 * once per strip, so the waveform's grid lines and the axis labels fall on the same pixels.
 * Samples stay in file units, 1.0 standing for 10 V, and become volts only where they are drawn.
 */
#include "audio_plot.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "modhost_error.h"

namespace modhost::plot {

namespace {

// The left margin holds the volt and Hz labels; of the right one, 28 pixels go to the gap and the
// colour bar, leaving 56 for the dB labels.
constexpr int kMarginLeft = 64;
constexpr int kMarginRight = 84;
constexpr int kTitleHeight = 30;
constexpr int kTimeAxisHeight = 30;
constexpr int kPanelGap = 6;
constexpr int kBottomMargin = 6;
constexpr int kDefaultHeightPerChannel = 400;
constexpr double kVoltsFullScale = 10.0;  // the sample value 1.0
// Bottom of the frequency axis; plotAudio refuses rates whose Nyquist frequency is not above it.
constexpr double kLowestFrequency = 20.0;
constexpr int kLargest = 8000;  // pixels a side: a picture of at most 256 MB while it is drawn

// Takes 0xRRGGBB, so 0x1f5f9f sets red 31/255, green 95/255 and blue 159/255.
void setColour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

// Volts at the top of the waveform panel: 10 V, or the peak rounded up to 5 V steps.
double levelScale(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float sample : samples)
        if (std::isfinite(sample)) peak = std::max(peak, std::abs(sample));
    const double volts = double(peak) * kVoltsFullScale;
    // A peak of 0.4 (4 V) keeps 10 V; a peak of 1.23 (12.3 V) rounds up to 15 V.
    return volts <= kVoltsFullScale ? kVoltsFullScale : std::ceil(volts / 5.0) * 5.0;
}

void drawWaveform(cairo_t* cr, const Rect& rect, const std::vector<float>& samples, const std::vector<double>& timeTicks,
                  double seconds) {
    const double scale = levelScale(samples);
    const auto frames = int64_t(samples.size());
    const double middle = rect.y + rect.height / 2.0;
    // Maps -scale to +scale onto the panel height: 100 pixels at 10 V gives 5 pixels per volt.
    const double pixelsPerVolt = rect.height / (2.0 * scale);

    setColour(cr, 0xf4f6f8);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, 0xdde2e7);
    for (double t : timeTicks) {
        // Rounding then adding half a pixel centres the one-pixel line on a pixel, so it is drawn
        // sharp.
        const double x = std::round(rect.x + t / seconds * rect.width) + 0.5;
        cairo_move_to(cr, x, rect.y);
        cairo_line_to(cr, x, rect.bottom());
        cairo_stroke(cr);
    }
    for (double volts : linearTicks(-scale, scale, 4)) {
        const double y = std::round(middle - volts * pixelsPerVolt) + 0.5;
        setColour(cr, volts == 0.0 ? 0x9aa4ae : 0xdde2e7);
        cairo_move_to(cr, rect.x, y);
        cairo_line_to(cr, rect.right(), y);
        cairo_stroke(cr);
        setColour(cr, 0x333333);
        // The lowest label would sit on the spectrogram's top one.
        if (volts > -scale) drawText(cr, rect.x - 6, y, tickLabel(volts, scale / 2) + " V", Align::end, Align::centre, 10);
    }

    // One vertical stroke per column from its lowest to its highest sample;
    // a column that holds no sample of its own shows the one it falls on.
    setColour(cr, 0x1f5f9f);
    for (int column = 0; column < rect.width; ++column) {
        // With 1000 frames over 400 columns, column 1 covers samples 2 to 4; with 100 frames,
        // columns 0 to 3 all cover sample 0, since last is at least first + 1.
        const int64_t first = std::min(frames - 1, column * frames / rect.width);
        const int64_t last = std::max(first + 1, (column + 1) * frames / rect.width);
        float low = std::numeric_limits<float>::infinity(), high = -low;
        // The min keeps the last column's range inside the samples.
        for (int64_t n = first; n < std::min(last, frames); ++n)
            if (std::isfinite(samples[size_t(n)])) {
                low = std::min(low, samples[size_t(n)]);
                high = std::max(high, samples[size_t(n)]);
            }
        if (low > high) continue;  // nothing but NaN and infinities under this column
        // Samples are scaled to volts and then to pixels; the clamp keeps each rectangle inside
        // the panel.
        const double top = std::clamp(middle - high * kVoltsFullScale * pixelsPerVolt, double(rect.y), double(rect.bottom()));
        const double bottom = std::clamp(middle - low * kVoltsFullScale * pixelsPerVolt, double(rect.y), double(rect.bottom()));
        // At least one pixel tall, so a flat stretch still shows as a line.
        cairo_rectangle(cr, rect.x + column, top, 1.0, std::max(1.0, bottom - top));
    }
    // The rectangles build up one path, filled in a single call.
    cairo_fill(cr);
    setColour(cr, 0x555555);
    strokeFrame(cr, rect);
}

void drawSpectrogram(Canvas& canvas, const AudioPlotLayout& layout, const Rect& rect, const AudioClip& clip,
                     const std::vector<float>& samples) {
    // Levels come back column by column, rect.height rows per pixel column, going by the indexing
    // below.
    const std::vector<float> levels =
        computeSpectrogram(samples.data(), clip.frames(), clip.rate, rect.width, layout.frequencyAxis);
    const double span = layout.loudestDb - layout.quietestDb;
    std::vector<uint32_t> pixels(size_t(rect.width) * size_t(rect.height));
    // Transposes into the row-major order blit takes, mapping levels onto 0..1 across the dB
    // range: -50 dB with -100 to 0 dB gives 0.5.
    for (int column = 0; column < rect.width; ++column)
        for (int row = 0; row < rect.height; ++row)
            pixels[size_t(row) * size_t(rect.width) + size_t(column)] =
                heatColour((levels[size_t(column) * size_t(rect.height) + size_t(row)] - layout.quietestDb) / span);
    canvas.blit(rect, pixels);

    cairo_t* cr = canvas.cr();
    setColour(cr, 0x333333);
    cairo_set_line_width(cr, 1.0);
    const LogFrequencyAxis& axis = layout.frequencyAxis;
    for (double hz : frequencyTicks(axis.lowHz, axis.highHz)) {
        // rowOf counts from the spectrogram's top, so the panel's y is added.
        const double y = std::round(rect.y + axis.rowOf(hz)) + 0.5;
        cairo_move_to(cr, rect.x - 4, y);
        cairo_line_to(cr, rect.x, y);
        cairo_stroke(cr);
        drawText(cr, rect.x - 6, y, frequencyLabel(hz), Align::end, Align::centre, 10);
    }
    drawText(cr, rect.x - 14, rect.bottom() + 7, "Hz", Align::end, Align::start, 10);
    strokeFrame(cr, rect);
}

std::vector<double> timeTicks(const ChannelStrip& strip, double seconds) {
    // About one tick per 110 pixels and never fewer than two: the default 1052-pixel plot asks
    // linearTicks for 9.
    return linearTicks(0.0, seconds, std::max(2, strip.spectrogram.width / 110));
}

void drawTimeAxis(cairo_t* cr, const ChannelStrip& strip, const std::vector<double>& ticks, double seconds) {
    const Rect& below = strip.spectrogram;
    // The tick spacing sets tickLabel's precision; with only one tick the whole length is used.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : seconds;
    cairo_set_line_width(cr, 1.0);
    setColour(cr, 0x333333);
    for (double t : ticks) {
        const double x = std::round(below.x + t / seconds * below.width) + 0.5;
        cairo_move_to(cr, x, below.bottom());
        cairo_line_to(cr, x, below.bottom() + 4);
        cairo_stroke(cr);
        drawText(cr, x, below.bottom() + 7, tickLabel(t, step), Align::centre, Align::start, 10);
    }
    drawText(cr, below.right(), below.bottom() + 19, "seconds", Align::end, Align::start, 10);
}

void drawColourBar(Canvas& canvas, const AudioPlotLayout& layout) {
    const Rect& bar = layout.colourBar;
    std::vector<uint32_t> pixels(size_t(bar.width) * size_t(bar.height));
    for (int row = 0; row < bar.height; ++row)
        std::fill_n(pixels.begin() + size_t(row) * size_t(bar.width), bar.width,
                    heatColour(1.0 - (row + 0.5) / bar.height));
    canvas.blit(bar, pixels);
    cairo_t* cr = canvas.cr();
    setColour(cr, 0x333333);
    strokeFrame(cr, bar);
    const double span = layout.loudestDb - layout.quietestDb;
    for (double db : linearTicks(layout.quietestDb, layout.loudestDb, 5)) {
        // loudestDb lands on bar.y and quietestDb on the bar's bottom.
        const double y = bar.y + (layout.loudestDb - db) / span * bar.height;
        drawText(cr, bar.right() + 4, y, tickLabel(db, 10), Align::start, Align::centre, 10);
    }
    drawText(cr, bar.x, bar.y - 6, "dB", Align::start, Align::end, 10);
}

}  // namespace

AudioClip readAudioClip(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With a null handle, sf_strerror reports why the last open failed.
    if (file == nullptr) throw ModhostError("cannot read '" + path + "': " + sf_strerror(nullptr));
    // Room for every frame the header announces; only the frames actually read are kept below.
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // Checked after sf_close so the file is closed on every path.
    if (read <= 0 || info.channels < 1) throw ModhostError("'" + path + "' holds no samples");

    AudioClip clip;
    clip.rate = info.samplerate;
    clip.channels.assign(size_t(info.channels), std::vector<float>(size_t(read)));
    // Frame f of channel c sits at f * channels + c: in a stereo file, frame 3 of the right
    // channel is at 7.
    for (sf_count_t frame = 0; frame < read; ++frame)
        for (int channel = 0; channel < info.channels; ++channel)
            clip.channels[size_t(channel)][size_t(frame)] = interleaved[size_t(frame) * size_t(info.channels) + size_t(channel)];
    clip.title = std::filesystem::path(path).filename().string();
    return clip;
}

AudioPlotLayout layoutAudioPlot(int channels, int rate, const AudioPlotSize& size) {
    AudioPlotLayout layout;
    layout.width = size.width;
    // Without a given height, 400 pixels per channel: two channels make 800.
    layout.height = size.height.value_or(kDefaultHeightPerChannel * channels);
    // With 1200 by 400 and one channel, the strip is 364, panels 328, waveform 109 and spectrogram
    // 213 pixels high.
    const int stripHeight = channels > 0 ? (layout.height - kTitleHeight - kBottomMargin) / channels : 0;
    const int plotWidth = layout.width - kMarginLeft - kMarginRight;
    const int panels = stripHeight - kTimeAxisHeight - kPanelGap;
    // The plot must be at least 200 pixels wide (a total width of 348) and the two panels together
    // at least 120 high.
    if (channels < 1 || plotWidth < 200 || panels < 120 || layout.width > kLargest || layout.height > kLargest)
        throw ModhostError("a picture of " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                           " is too small or too large for " + std::to_string(channels) + " channel(s)");
    const int waveformHeight = panels / 3;
    for (int channel = 0; channel < channels; ++channel) {
        // Strips stack below the title; the remainder of the integer division stays unused at the
        // bottom.
        const int top = kTitleHeight + channel * stripHeight;
        ChannelStrip strip;
        strip.waveform = {kMarginLeft, top, plotWidth, waveformHeight};
        strip.spectrogram = {kMarginLeft, top + waveformHeight + kPanelGap, plotWidth, panels - waveformHeight - kPanelGap};
        layout.strips.push_back(strip);
    }
    // Every strip has the same size, so the first spectrogram's rows serve as the frequency axis
    // and colour bar for all of them.
    const Rect& first = layout.strips.front().spectrogram;
    layout.colourBar = {first.right() + 14, first.y, 14, first.height};
    // From 20 Hz up to the Nyquist frequency: 22050 Hz at 44100 Hz.
    layout.frequencyAxis = {kLowestFrequency, rate / 2.0, first.height};
    return layout;
}

void plotAudio(const AudioClip& clip, const AudioPlotSize& size, const std::string& pngPath) {
    // At 40 Hz or below the Nyquist frequency would not be above the axis's 20 Hz floor.
    if (clip.rate <= 2.0 * kLowestFrequency)
        throw ModhostError("'" + clip.title + "' has a sample rate of " + std::to_string(clip.rate) + " Hz, too low to plot");
    const AudioPlotLayout layout = layoutAudioPlot(int(clip.channels.size()), clip.rate, size);
    Canvas canvas(layout.width, layout.height);
    cairo_t* cr = canvas.cr();

    // Length taken from the first channel's frame count.
    const double seconds = double(clip.frames()) / clip.rate;
    char heading[256];
    // A very long title is cut off to fit the 256-byte heading.
    std::snprintf(heading, sizeof heading, "%s   %zu channel%s, %d Hz, %.3f s", clip.title.c_str(),
                  clip.channels.size(), clip.channels.size() == 1 ? "" : "s", clip.rate, seconds);
    setColour(cr, 0x111111);
    drawText(cr, kMarginLeft, kTitleHeight / 2.0, heading, Align::start, Align::centre, 13);

    for (size_t channel = 0; channel < clip.channels.size(); ++channel) {
        const ChannelStrip& strip = layout.strips[channel];
        const std::vector<double> ticks = timeTicks(strip, seconds);
        drawWaveform(cr, strip.waveform, clip.channels[channel], ticks, seconds);
        drawSpectrogram(canvas, layout, strip.spectrogram, clip, clip.channels[channel]);
        drawTimeAxis(cr, strip, ticks, seconds);
        // Channels are labelled, counting from 1, only when there are several.
        if (clip.channels.size() > 1) {
            setColour(cr, 0x111111);
            drawText(cr, strip.waveform.x + 6, strip.waveform.y + 5, "channel " + std::to_string(channel + 1),
                     Align::start, Align::start, 11);
        }
    }
    drawColourBar(canvas, layout);
    // Written last, so an error thrown before this point leaves no file.
    canvas.savePng(pngPath);
}

void plotAudioFile(const std::string& audioPath, const std::string& pngPath, const AudioPlotSize& size) {
    // The whole file is read into memory before any drawing starts.
    plotAudio(readAudioClip(audioPath), size, pngPath);
}

}  // namespace modhost::plot
