/*
 * Renders one period of every Wave choice that a module publishes, then draws those periods as a
 * grid of labelled panels in a PNG. renderWaveShapes sets the Pitch input so that one cycle lasts
 * exactly periodSamples at 44100 Hz, and renders each choice through renderProbe. plotWaveShapes
 * takes that list as it comes, measures one peak shared by all the panels, and lays the panels out
 * eight to a row.
 */
#include "wave_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas.h"
#include "modhost_error.h"
#include "module_probe.h"
#include "pin_values.h"

namespace modhost::plot {

namespace {
constexpr int kRate = 44100;
constexpr double kPitchReferenceHz = 440.0;  // at 5 V, one octave per volt
constexpr double kPitchReferenceVolts = 5.0;
constexpr int kColumns = 8;
constexpr int kPanelWidth = 150;
constexpr int kPanelHeight = 96;
constexpr int kGap = 10;
constexpr int kLabelHeight = 18;
constexpr int kMargin = 16;
constexpr int kTitleHeight = 34;
}  // namespace

std::vector<WaveShape> renderWaveShapes(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                                        int periodSamples) {
    const host::PinDescription wave = probeInput(library, name, "Wave", PinDataType::enumValue);
    const std::vector<ChoiceEntry> choices = parseChoiceList(wave.enumList.value_or(""));
    if (choices.empty()) throw ModhostError(name + ".Wave publishes no choices");
    probeInput(library, name, "Pitch", PinDataType::audio);

    // The target frequency is one period in periodSamples frames; with the default of 441 that
    // gives 100 Hz.
    const double hz = double(kRate) / periodSamples;
    char pitch[32];
    // Volts follow from 5 V = 440 Hz at one octave per volt. For 100 Hz, log2(100/440) ≈ -2.1375,
    // so Pitch is set to about 2.8625 V.
    std::snprintf(pitch, sizeof pitch, "%.6fV", kPitchReferenceVolts + std::log2(hz / kPitchReferenceHz));
    std::vector<WaveShape> shapes;
    for (const ChoiceEntry& choice : choices) {
        ProbeSetup setup;
        setup.values = {{"Wave", std::to_string(choice.value)}, {"Pitch", pitch}};
        shapes.push_back({choice.label, choice.value, renderProbe(library, name, setup, periodSamples, kRate)});
    }
    return shapes;
}

void plotWaveShapes(const std::vector<WaveShape>& shapes, const std::string& title, const std::string& pngPath) {
    if (shapes.empty()) throw ModhostError("no waveforms to plot");
    // Ceiling division: for example, ten shapes need two rows.
    const int rows = (int(shapes.size()) + kColumns - 1) / kColumns;
    // The width is fixed by the column count, not by how many shapes there are: 2*16 + 8*150 +
    // 7*10 = 1302 pixels.
    const int width = 2 * kMargin + kColumns * kPanelWidth + (kColumns - 1) * kGap;
    const int height = kTitleHeight + rows * (kLabelHeight + kPanelHeight + kGap) + kMargin;
    Canvas canvas(width, height);
    cairo_t* cr = canvas.cr();

    // One scale for every panel, so that levels compare across them.
    float peak = 0.0f;
    for (const WaveShape& shape : shapes)
        for (float sample : shape.period) peak = std::max(peak, std::abs(sample));
    // The 5% headroom keeps the highest peak just inside its panel. A zero or non-finite peak
    // falls back to a scale of 1.0, so the division below never uses zero.
    const double scale = peak > 0.0f && std::isfinite(peak) ? peak * 1.05 : 1.0;

    cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
    char heading[256];
    // The label reads a sample value of 1.0 as 10 V.
    std::snprintf(heading, sizeof heading, "%s: one period of each Wave (panels span +-%.1f V)", title.c_str(),
                  scale * 10.0);
    drawText(cr, kMargin, kTitleHeight / 2.0, heading, Align::start, Align::centre, 13);

    for (size_t i = 0; i < shapes.size(); ++i) {
        const WaveShape& shape = shapes[i];
        const int column = int(i) % kColumns, row = int(i) / kColumns;
        const int x = kMargin + column * (kPanelWidth + kGap);
        const int y = kTitleHeight + row * (kLabelHeight + kPanelHeight + kGap);
        const Rect panel{x, y + kLabelHeight, kPanelWidth, kPanelHeight};

        cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
        drawText(cr, x, y + kLabelHeight / 2.0, std::to_string(shape.value) + "  " + shape.label, Align::start,
                 Align::centre, 11);
        cairo_set_source_rgb(cr, 0.957, 0.965, 0.973);
        cairo_rectangle(cr, panel.x, panel.y, panel.width, panel.height);
        cairo_fill(cr);
        const double middle = panel.y + panel.height / 2.0;
        cairo_set_source_rgb(cr, 0.75, 0.78, 0.8);
        cairo_set_line_width(cr, 1.0);
        // The +0.5 puts a one-pixel line on the centre of a pixel row, so that it is drawn crisp.
        cairo_move_to(cr, panel.x, std::round(middle) + 0.5);
        cairo_line_to(cr, panel.right(), std::round(middle) + 0.5);
        cairo_stroke(cr);

        cairo_set_source_rgb(cr, 0.12, 0.37, 0.62);
        cairo_set_line_width(cr, 1.4);
        const size_t count = shape.period.size();
        for (size_t n = 0; n < count; ++n) {
            // Samples span the panel from its left edge to its right edge; a single sample sits in
            // the middle.
            const double px = panel.x + (count > 1 ? double(n) / double(count - 1) : 0.5) * panel.width;
            // Positive samples rise above the midline; a sample equal to scale would reach the
            // panel's top edge.
            const double py = middle - shape.period[n] / scale * (panel.height / 2.0);
            if (n == 0) cairo_move_to(cr, px, py);
            else cairo_line_to(cr, px, py);
        }
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.33, 0.33, 0.33);
        strokeFrame(cr, panel);
    }
    canvas.savePng(pngPath);
}

}  // namespace modhost::plot
