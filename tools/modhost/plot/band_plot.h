// The vocoder's band layout, measured through the deliverable: where its
// bands sit and how each one passes the carrier, at the Bands and Frequency
// (and any other pin values) the user chose.
//
// Both inputs are fed periodic noise with the same level in every bin of a
// 8192-sample period; once the instance has settled, its output over whole
// periods gives the response exactly at those bins. With the same noise on
// Carrier and Modulator every band opens and the output shows all of them
// together (the combined curve), whose peaks are the band centres. Then, for
// each centre, a sine there on the Modulator opens mostly that one band, and
// the noise on the Carrier traces its gain curve.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module_library.h"

namespace modhost::plot {

struct BandLayout {
    int rate = 0;
    double binHz = 0.0;
    std::vector<double> combinedDb;            // per bin from 1; 0 dB at the strongest
    std::vector<double> centresHz;             // measured band centres, lowest first
    std::vector<std::vector<double>> bandsDb;  // per centre, per bin from 1; 0 dB at the strongest band
    std::string settings;                      // the pin values it was measured at, for captions
};

// Throws ModhostError when the module lacks the vocoder's inputs or a value is wrong.
BandLayout measureBandLayout(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& values);

void plotBandLayout(const BandLayout& layout, const std::string& title, const std::string& pngPath);

}  // namespace modhost::plot
