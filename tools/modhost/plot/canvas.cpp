/*
 * Supplies the picture every plot draws on, plus the helpers they share for text, frames, colours
 * and axis labels. A Canvas owns one cairo image surface and its context for its whole life, and
 * starts it painted white. Vector drawing goes through cr(), while raster plots write whole pixel
 * rows straight into the surface with blit. savePng then writes the finished picture out.
 */
#include "canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "modhost_error.h"

namespace modhost::plot {

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr_ = cairo_create(surface_);
    // Cairo reports a failed surface through its status rather than a null pointer, so both
    // objects still exist here and have to be destroyed before throwing.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        throw ModhostError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
    }
    // A new image surface starts out black, so it is painted white before anything is drawn.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Canvas::blit(const Rect& rect, const std::vector<uint32_t>& pixels) {
    // The surface memory is written directly here. Flushing first and marking it dirty afterwards
    // keeps cairo's own drawing consistent with those writes. RGB24 stores each pixel as a 32-bit
    // word whose low 24 bits are 0xRRGGBB, which is the layout `pixels` uses.
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The rect is clipped to the canvas. Each source row is then offset by how far the rect starts
    // off the left edge or above the top edge.
    const int x0 = std::max(rect.x, 0), x1 = std::min(rect.right(), width_);
    for (int y = std::max(rect.y, 0); y < std::min(rect.bottom(), height_); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint32_t* source = pixels.data() + size_t(y - rect.y) * size_t(rect.width);
        std::memcpy(row + x0, source + (x0 - rect.x), size_t(x1 - x0) * sizeof(uint32_t));
    }
    cairo_surface_mark_dirty(surface_);
}

void Canvas::savePng(const std::string& path) {
    if (path.empty()) throw ModhostError("no picture file named");
    // The PNG goes to path.partial first and is then renamed over `path`. A failed write therefore
    // removes only the partial file and never leaves a truncated picture under the real name.
    const std::string temporary = path + ".partial";
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, temporary.c_str());
    std::error_code error;
    if (status != CAIRO_STATUS_SUCCESS) {
        std::filesystem::remove(temporary, error);
        throw ModhostError("cannot write picture '" + path + "': " + cairo_status_to_string(status));
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw ModhostError("cannot write picture '" + path + "': " + error.message());
    }
}

void drawText(cairo_t* cr, double x, double y, const std::string& text, Align horizontal, Align vertical,
              double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Indexed by Align: start, centre and end shift by 0, ½ and 1 of the text's advance width.
    // Vertically, start puts y at the top of the capitals, centre puts it at their middle, and end
    // puts it on the baseline.
    const double shift[] = {0.0, 0.5, 1.0};
    // Vertical placement by the font's cap height, so labels line up whatever letters they hold.
    const double capHeight = size * 0.72;
    cairo_move_to(cr, x - extents.x_advance * shift[int(horizontal)],
                  y + capHeight * (1.0 - shift[int(vertical)]));
    cairo_show_text(cr, text.c_str());
}

void strokeFrame(cairo_t* cr, const Rect& rect) {
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset makes a 1-pixel line cover whole pixels, hugging the outside of the
    // rect.
    cairo_rectangle(cr, rect.x - 0.5, rect.y - 0.5, rect.width + 1.0, rect.height + 1.0);
    cairo_stroke(cr);
}

uint32_t heatColour(double position) {
    // Control points of a black-purple-red-orange-yellow-white scale whose
    // brightness rises monotonically.
    static constexpr std::array<std::array<double, 3>, 7> stops = {{
        {0.00, 0.00, 0.02},
        {0.16, 0.04, 0.33},
        {0.42, 0.05, 0.50},
        {0.73, 0.17, 0.33},
        {0.94, 0.42, 0.10},
        {0.99, 0.75, 0.22},
        {0.99, 0.99, 0.75},
    }};
    // Not a number (from a file holding NaN or infinity) is drawn as silence.
    const double t = (std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0)) * double(stops.size() - 1);
    // The position is scaled to t in 0..6, and the stop pair is capped at the last one so that t =
    // 6 gives index 5 with fraction 1, which is the final stop. For example, position 0.5 gives t
    // = 3, which is exactly the fourth stop.
    const size_t index = std::min(size_t(t), stops.size() - 2);
    const double fraction = t - double(index);
    uint32_t colour = 0xff000000u;
    for (int channel = 0; channel < 3; ++channel) {
        const double value = stops[index][channel] + fraction * (stops[index + 1][channel] - stops[index][channel]);
        // Red goes to bits 16–23, green to 8–15 and blue to 0–7. The top byte is set but RGB24
        // ignores it.
        colour |= uint32_t(std::lround(value * 255.0)) << (16 - 8 * channel);
    }
    return colour;
}

std::vector<double> linearTicks(double low, double high, int wanted) {
    std::vector<double> ticks;
    if (!(high > low) || wanted < 1) return ticks;
    const double rough = (high - low) / wanted;
    // The step is the first of 1, 2, 5 or 10 × 10^k that is at least the rough step. For example,
    // 0..1 with 5 wanted gives a rough step of 0.2 and a magnitude of 0.1; 1×0.1 is too small, so
    // the step is 0.2 and the ticks are 0, 0.2, … 1.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= rough) {
            step = factor * magnitude;
            break;
        }
    // The 1e-9 tolerances stop accumulated rounding from dropping the last tick. Any tick that
    // lands a hair off zero is snapped to exactly 0.
    for (double tick = std::ceil(low / step - 1e-9) * step; tick <= high + step * 1e-9; tick += step)
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    return ticks;
}

std::vector<double> frequencyTicks(double low, double high) {
    std::vector<double> ticks;
    // Decades start at 10, so no ticks are produced below 10 Hz. With a high end of 15000, 20000
    // is excluded.
    for (double decade = 10.0; decade <= high; decade *= 10.0)
        for (double factor : {1.0, 2.0, 5.0})
            if (decade * factor >= low && decade * factor <= high) ticks.push_back(decade * factor);
    return ticks;
}

std::string frequencyLabel(double hz) {
    char text[32];
    // Values from 1 kHz up are shown in kHz to one decimal, so 2500 gives "2.5k" and 1234 gives
    // "1.2k".
    if (hz >= 1000.0) std::snprintf(text, sizeof text, "%gk", std::round(hz / 100.0) / 10.0);
    else std::snprintf(text, sizeof text, "%g", std::round(hz));
    return text;
}

std::string tickLabel(double value, double step) {
    // Decimals are ceil(-log10 step): 0.2 gives 1 and 0.05 gives 2. The 1e-9 keeps exact powers of
    // ten such as 0.1 at one decimal instead of two.
    const int decimals = step >= 1.0 ? 0 : std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace modhost::plot
