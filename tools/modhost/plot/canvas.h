// A picture drawn with cairo: a white image surface, a few drawing helpers
// the plots share (text, axis ticks, the colour scale) and a PNG written under
// a temporary name that takes its real name only once it is complete.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modhost::plot {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};

class Canvas {
public:
    // Throws ModhostError when cairo cannot make a surface of that size.
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Copies `pixels` (0xRRGGBB, `rect.width` per row) into `rect`.
    void blit(const Rect& rect, const std::vector<uint32_t>& pixels);
    // Writes the picture to `path`; on failure throws ModhostError and leaves no file.
    void savePng(const std::string& path);

private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

enum class Align { start, centre, end };

// Text in the plots' one font; (x, y) is the anchor the alignments refer to.
void drawText(cairo_t* cr, double x, double y, const std::string& text, Align horizontal, Align vertical,
              double size = 11.0);
void strokeFrame(cairo_t* cr, const Rect& rect);

// Perceptual dark-to-bright colour scale: 0 is black, 1 near white, and the
// brightness rises all the way, so the loudest part of a picture is its brightest.
uint32_t heatColour(double position);

// Tick values for a linear axis: multiples of 1, 2 or 5 times a power of ten,
// about `wanted` of them between `low` and `high`.
std::vector<double> linearTicks(double low, double high, int wanted);
// 20, 50, 100, 200, 500, 1k ... within [low, high].
std::vector<double> frequencyTicks(double low, double high);
// "1k", "2.5k", "500".
std::string frequencyLabel(double hz);
// A number with as few decimals as `step` needs.
std::string tickLabel(double value, double step);

}  // namespace modhost::plot
