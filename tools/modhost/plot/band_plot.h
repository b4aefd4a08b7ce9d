// The vocoder's band layout, measured through the deliverable: where its
// bands sit and how each one passes the carrier, at the Bands and Frequency
// (and any other pin values) the user chose.
//
// Measured with periodic signals of 8192 samples, so that once the instance
// has settled, its output over whole periods gives the response exactly at
// those bins. First the same tones go into Carrier and Modulator, 64 bins
// apart so that each band follows the tone nearest it, moved up a bin per run
// until every bin has had one: the output level of a tone across the spectrum,
// which peaks at each band centre (where one band passes it and follows it
// alone). Then, for each peak, a sine there on the Modulator opens mostly
// that one band, and noise with the same level in every bin on the Carrier
// traces the band's gain curve; the peak is a band centre when that curve
// peaks there too. The instance settles for 0.74 s: an Attack or Decay set
// above about 3 V (envelopes slower than 0.75 s) would need longer.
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
    std::vector<double> toneDb;     // a tone on both inputs, per bin from 1; 0 dB at the strongest
    std::vector<double> centresHz;  // measured band centres, lowest first
    struct BandCurve {
        size_t band;             // index into centresHz
        std::vector<double> db;  // per bin from 1; 0 dB at the strongest band
    };
    std::vector<BandCurve> bandCurves;  // every band, or at most 32 spread over them
    std::string settings;                      // the pin values it was measured at, for captions
};

// Throws ModhostError when the module lacks the vocoder's inputs or a value is wrong.
BandLayout measureBandLayout(const std::shared_ptr<host::ModuleLibrary>& library, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& values);

void plotBandLayout(const BandLayout& layout, const std::string& title, const std::string& pngPath);

}  // namespace modhost::plot
