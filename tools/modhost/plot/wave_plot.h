// The oscillator's waveforms as its own wave tables produce them: one period
// of each value of its Wave choice, rendered through the deliverable, drawn
// as a grid of small labelled panels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_library.h"

namespace modhost::plot {

struct WaveShape {
    std::string label;  // as the module's choice list names it
    int value = 0;
    std::vector<float> period;
};

// One period (`periodSamples` at 44100 Hz) of every Wave choice the module
// publishes, each from a fresh instance starting at phase zero.
std::vector<WaveShape> renderWaveShapes(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                                        int periodSamples = 441);

// Panels in rows of eight, on one level scale; throws ModhostError when the
// picture cannot be written (no file is left).
void plotWaveShapes(const std::vector<WaveShape>& shapes, const std::string& title, const std::string& pngPath);

}  // namespace modhost::plot
