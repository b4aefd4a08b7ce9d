#include "band_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "canvas.h"
#include "modhost_error.h"
#include "module_probe.h"
#include "spectrogram.h"

namespace modhost::plot {

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 8192;         // 5.4 Hz bins; a band is about 69 Hz wide at this rate
constexpr int kSettlingPeriods = 4;   // 0.74 s: four times the default decay of 175 ms
constexpr int kMeasuredPeriods = 2;
constexpr int kToneSpacing = 64;      // bins between the tones of one run: 345 Hz, five band widths
constexpr double kToneAmplitude = 0.02;  // 0.2 V each
constexpr double kNoiseRms = 0.05;    // 0.5 V
constexpr float kSineAmplitude = 0.1f;
constexpr uint32_t kSeed = 20240611u;
constexpr double kPeakProminenceDb = 0.2;
constexpr double kPeakRangeDb = 20.0;  // peaks further below the strongest are not bands
constexpr size_t kCentreToleranceBins = 3;
constexpr size_t kMostBandCurves = 32;
constexpr double kFloorDb = -60.0;

std::vector<float> repeated(const std::vector<float>& period, int times) {
    std::vector<float> samples;
    samples.reserve(period.size() * size_t(times));
    for (int i = 0; i < times; ++i) samples.insert(samples.end(), period.begin(), period.end());
    return samples;
}

// Output power per bin from 0 to kPeriod/2, averaged over the settled periods.
std::vector<double> settledPower(const std::vector<float>& output) {
    std::vector<double> power(size_t(kPeriod / 2 + 1), 0.0);
    for (int period = kSettlingPeriods; period < kSettlingPeriods + kMeasuredPeriods; ++period) {
        const std::vector<double> spectrum = periodPowerSpectrum(output.data() + size_t(period) * kPeriod, kPeriod);
        for (size_t bin = 0; bin < power.size(); ++bin) power[bin] += spectrum[bin] / kMeasuredPeriods;
    }
    return power;
}

double decibels(double outputPower, double inputPower) { return 10.0 * std::log10(outputPower / inputPower + 1e-30); }

void normalise(std::vector<std::vector<double>*> curves) {
    double top = -1e300;
    for (const auto* curve : curves) top = std::max(top, *std::max_element(curve->begin(), curve->end()));
    for (auto* curve : curves)
        for (double& value : *curve) value -= top;
}

// Indexes of the peaks that stand out from their surroundings by the
// prominence on both sides.
std::vector<size_t> findPeaks(const std::vector<double>& db) {
    const double top = *std::max_element(db.begin(), db.end());
    std::vector<size_t> peaks;
    for (size_t i = 1; i + 1 < db.size(); ++i) {
        if (db[i] < db[i - 1] || db[i] <= db[i + 1] || db[i] < top - kPeakRangeDb) continue;
        double leftLow = db[i], rightLow = db[i];
        for (size_t j = i; j-- > 0 && db[j] <= db[i];) leftLow = std::min(leftLow, db[j]);
        for (size_t j = i + 1; j < db.size() && db[j] <= db[i]; ++j) rightLow = std::min(rightLow, db[j]);
        if (db[i] - std::max(leftLow, rightLow) >= kPeakProminenceDb) peaks.push_back(i);
    }
    return peaks;
}

// Where a curve peaks between bins, from a parabola through its top three.
double interpolatedPeak(const std::vector<double>& db, size_t top) {
    if (top == 0 || top + 1 >= db.size()) return double(top);
    const double a = db[top - 1], b = db[top], c = db[top + 1];
    const double denominator = a - 2.0 * b + c;
    return double(top) + (denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

}  // namespace

BandLayout measureBandLayout(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    probeInput(library, name, "Carrier", PinDataType::audio);
    probeInput(library, name, "Modulator", PinDataType::audio);
    const int periods = kSettlingPeriods + kMeasuredPeriods;
    const int64_t frames = int64_t(periods) * kPeriod;
    const int topBin = kPeriod / 2 - 1;

    BandLayout layout;
    layout.rate = kRate;
    layout.binHz = double(kRate) / kPeriod;
    for (const auto& [pin, value] : values) layout.settings += (layout.settings.empty() ? "" : ", ") + pin + "=" + value;
    if (layout.settings.empty()) layout.settings = "default values";

    // The same tones on both inputs, far enough apart that each band follows
    // the one nearest it; run after run the comb moves up by one bin.
    layout.toneDb.assign(size_t(topBin), 0.0);
    for (int offset = 1; offset <= kToneSpacing; ++offset) {
        std::vector<int> bins;
        for (int bin = offset; bin <= topBin; bin += kToneSpacing) bins.push_back(bin);
        const std::vector<float> tones = repeated(periodicTones(kPeriod, bins, kSeed + uint32_t(offset), kToneAmplitude), periods);
        ProbeSetup setup;
        setup.values = values;
        setup.inputs = {{"Carrier", tones}, {"Modulator", tones}};
        const std::vector<double> power = settledPower(renderProbe(library, name, setup, frames, kRate));
        const double inputPower = std::pow(kToneAmplitude * kPeriod / 2.0, 2.0);
        for (int bin : bins) layout.toneDb[size_t(bin - 1)] = decibels(power[size_t(bin)], inputPower);
    }
    normalise({&layout.toneDb});

    // A candidate is a band centre when a sine there on the Modulator opens a
    // band whose own curve peaks right there too: the tone curve also rises
    // where many band skirts add up, and between its combs' tones far above
    // the bands, and a sine on such a place opens no band of its own.
    std::vector<int> every(static_cast<size_t>(topBin));
    for (int bin = 1; bin <= topBin; ++bin) every[size_t(bin - 1)] = bin;
    const std::vector<float> noise =
        repeated(periodicTones(kPeriod, every, kSeed, kNoiseRms * std::sqrt(2.0 / topBin)), periods);
    const std::vector<double> noisePower = periodPowerSpectrum(noise.data(), kPeriod);
    std::vector<std::vector<double>> curves;
    for (size_t peak : findPeaks(layout.toneDb)) {
        // The sine on the peak's own bin, so that it too repeats every period.
        const double bin = double(peak + 1);
        std::vector<float> sine(kPeriod);
        for (int n = 0; n < kPeriod; ++n)
            sine[size_t(n)] = kSineAmplitude * float(std::sin(2.0 * std::numbers::pi * bin * n / kPeriod));
        ProbeSetup alone;
        alone.values = values;
        alone.inputs = {{"Carrier", noise}, {"Modulator", repeated(sine, periods)}};
        const std::vector<double> power = settledPower(renderProbe(library, name, alone, frames, kRate));
        std::vector<double> curve(static_cast<size_t>(topBin));
        for (int b = 1; b <= topBin; ++b) curve[size_t(b - 1)] = decibels(power[size_t(b)], noisePower[size_t(b)]);
        const auto curvePeak = size_t(std::max_element(curve.begin(), curve.end()) - curve.begin());
        if (curvePeak + kCentreToleranceBins < peak || curvePeak > peak + kCentreToleranceBins) continue;
        // The centre where the band's own curve peaks: on the tone curve the
        // other bands' skirts pull the lowest and highest peaks outwards.
        layout.centresHz.push_back((interpolatedPeak(curve, curvePeak) + 1.0) * layout.binHz);
        curves.push_back(std::move(curve));
    }

    // Every band's curve, or kMostBandCurves spread over them all.
    const size_t count = curves.size();
    const size_t drawn = std::min(count, kMostBandCurves);
    for (size_t i = 0; i < drawn; ++i) {
        const size_t band = drawn > 1 ? (i * (count - 1) + (drawn - 1) / 2) / (drawn - 1) : 0;
        layout.bandCurves.push_back({band, std::move(curves[band])});
    }
    std::vector<std::vector<double>*> drawnCurves;
    for (auto& curve : layout.bandCurves) drawnCurves.push_back(&curve.db);
    if (!drawnCurves.empty()) normalise(drawnCurves);
    return layout;
}

void plotBandLayout(const BandLayout& layout, const std::string& title, const std::string& pngPath) {
    constexpr int width = 1200, height = 560;
    const Rect plot{64, 44, width - 64 - 24, height - 44 - 84};
    Canvas canvas(width, height);
    cairo_t* cr = canvas.cr();

    // Show the stretch the bands occupy, with some room on either side.
    double low = 20.0, high = layout.rate / 2.0;
    if (!layout.centresHz.empty()) {
        low = std::max(low, layout.centresHz.front() / 3.0);
        high = std::min(high, layout.centresHz.back() * 3.0);
    }
    const auto xOf = [&](double hz) { return plot.x + plot.width * std::log(hz / low) / std::log(high / low); };
    const auto yOf = [&](double db) {
        return plot.y + plot.height * (3.0 - std::clamp(db, kFloorDb, 3.0)) / (3.0 - kFloorDb);
    };

    cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
    drawText(cr, plot.x, 22, title + ": band layout measured at " + layout.settings, Align::start, Align::centre, 13);
    cairo_set_source_rgb(cr, 0.957, 0.965, 0.973);
    cairo_rectangle(cr, plot.x, plot.y, plot.width, plot.height);
    cairo_fill(cr);

    cairo_set_line_width(cr, 1.0);
    for (double db : linearTicks(kFloorDb, 0.0, 6)) {
        const double y = std::round(yOf(db)) + 0.5;
        cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
        cairo_move_to(cr, plot.x, y);
        cairo_line_to(cr, plot.right(), y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        drawText(cr, plot.x - 6, y, tickLabel(db, 10) + " dB", Align::end, Align::centre, 10);
    }
    for (double hz : frequencyTicks(low, high)) {
        const double x = std::round(xOf(hz)) + 0.5;
        cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
        cairo_move_to(cr, x, plot.y);
        cairo_line_to(cr, x, plot.bottom());
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        drawText(cr, x, plot.bottom() + 6, frequencyLabel(hz), Align::centre, Align::start, 10);
    }
    drawText(cr, plot.right(), plot.bottom() + 20, "Hz", Align::end, Align::start, 10);

    cairo_save(cr);
    cairo_rectangle(cr, plot.x, plot.y, plot.width, plot.height);
    cairo_clip(cr);
    // One point per pixel column: the mean power of the bins in it, so the
    // noise's fine ripple does not smear the lines.
    const auto drawCurve = [&](const std::vector<double>& db) {
        std::vector<double> power(size_t(plot.width), 0.0);
        std::vector<int> count(size_t(plot.width), 0);
        for (size_t i = 0; i < db.size(); ++i) {
            const double x = xOf(double(i + 1) * layout.binHz) - plot.x;
            if (x < 0.0 || x >= plot.width) continue;
            power[size_t(x)] += std::pow(10.0, db[i] / 10.0);
            ++count[size_t(x)];
        }
        bool started = false;
        for (int x = 0; x < plot.width; ++x) {
            if (count[size_t(x)] == 0) continue;
            const double y = yOf(10.0 * std::log10(power[size_t(x)] / count[size_t(x)]));
            if (!started) cairo_move_to(cr, plot.x + x + 0.5, y);
            else cairo_line_to(cr, plot.x + x + 0.5, y);
            started = true;
        }
        cairo_stroke(cr);
    };
    cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 0.45);
    cairo_set_line_width(cr, 2.5);
    drawCurve(layout.toneDb);
    cairo_set_line_width(cr, 1.3);
    for (size_t curve = 0; curve < layout.bandCurves.size(); ++curve) {
        // Hues around the circle, so neighbouring bands differ.
        const double hue = std::fmod(double(curve) * 0.38196601, 1.0) * 2.0 * std::numbers::pi;
        cairo_set_source_rgb(cr, 0.45 + 0.4 * std::cos(hue), 0.45 + 0.4 * std::cos(hue - 2.094), 0.45 + 0.4 * std::cos(hue + 2.094));
        drawCurve(layout.bandCurves[curve].db);
    }
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.33, 0.33, 0.33);
    strokeFrame(cr, plot);

    // Centre marks under the axis, each band's frequency in Hz where there is room.
    const bool labelled = layout.centresHz.size() <= 16;
    for (size_t band = 0; band < layout.centresHz.size(); ++band) {
        const double x = std::round(xOf(layout.centresHz[band])) + 0.5;
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
        cairo_move_to(cr, x, plot.bottom() - 8);
        cairo_line_to(cr, x, plot.bottom());
        cairo_stroke(cr);
        if (labelled) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", layout.centresHz[band]);
            drawText(cr, x, plot.bottom() + 36 + 14 * double(band % 2), text, Align::centre, Align::start, 10);
        }
    }
    char caption[200];
    std::snprintf(caption, sizeof caption,
                  "%zu band centres (red marks%s). Grey: a tone on both inputs; colours: %s on its own.",
                  layout.centresHz.size(), labelled ? ", in Hz below" : "",
                  layout.bandCurves.size() == layout.centresHz.size() ? "each band" : "every few bands, each");
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    drawText(cr, plot.x, height - 10, caption, Align::start, Align::end, 11);
    canvas.savePng(pngPath);
}

}  // namespace modhost::plot
