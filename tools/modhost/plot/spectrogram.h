// Spectrograms on a log-frequency axis, through FFTW's single-precision
// real transform: one Hann-windowed transform per picture column, each bin's
// power gathered into the pixel rows it falls in.
#pragma once

#include <cstdint>
#include <vector>

namespace modhost::plot {

// Pixel rows against frequency, logarithmic: row 0 (the top) is `highHz`,
// row `rows` is `lowHz`.
struct LogFrequencyAxis {
    double lowHz = 20.0;
    double highHz = 22050.0;
    int rows = 1;

    double rowOf(double hz) const;           // fractional; rows grow downwards
    double frequencyAt(double row) const;
};

// The transform length and the distance between transforms for a signal of
// `frames` samples drawn in `columns` columns: at least 40 ms of window for
// low notes, longer when columns are far apart so that nothing between them
// goes unseen, never longer than the signal.
struct SpectrogramWindow {
    int length = 0;    // samples, a power of two
    double hop = 0.0;  // samples between column centres
};
SpectrogramWindow chooseSpectrogramWindow(int64_t frames, int rate, int columns);

// Level in dB relative to a full-scale sine (amplitude 1.0) for each column
// and row, column by column (`rows` values each).
std::vector<float> computeSpectrogram(const float* samples, int64_t frames, int rate, int columns,
                                      const LogFrequencyAxis& axis);

// One period of `length` samples holding a cosine of `amplitude` at each of
// `bins` (from 1 to length/2 - 1), phases from a seeded generator. Played
// periodically it measures a response exactly at those bins; every bin
// makes a flat periodic noise.
std::vector<float> periodicTones(int length, const std::vector<int>& bins, uint32_t seed, double amplitude);

// The power spectrum of one whole stretch, |X[k]|^2 for k = 0 .. length/2,
// unwindowed, with `samples` exactly one period of length `length`.
std::vector<double> periodPowerSpectrum(const float* samples, int length);

}  // namespace modhost::plot
