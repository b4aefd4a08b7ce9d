/*
 * Turns audio into spectral levels, both for spectrogram pictures and for exact per-bin
 * measurements. computeSpectrogram takes its power-of-two window from chooseSpectrogramWindow and
 * runs one Hann-windowed transform centred on each column. It then maps bins onto log-frequency
 * rows through mapRows and stores dB relative to a full-scale sine. periodicTones builds one
 * period containing sines exactly on chosen bins, and periodPowerSpectrum reads back the
 * unwindowed power of such a period, bin by bin.
 */
#include "spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modhost_error.h"

namespace modhost::plot {

namespace {

constexpr double kShortestWindowSeconds = 0.04;
constexpr int kLongestWindow = 16384;
constexpr int kShortestWindow = 64;
// Added to the power ratio before the logarithm so that silence gives -140 dB instead of minus
// infinity.
constexpr double kFloorPower = 1e-14;  // -140 dB, far below anything drawn

// One real-to-complex plan and its buffers, released together.
class RealTransform {
public:
    explicit RealTransform(int length) : length_(length) {
        input_ = fftwf_alloc_real(size_t(length));
        output_ = fftwf_alloc_complex(size_t(length / 2 + 1));
        plan_ = input_ && output_ ? fftwf_plan_dft_r2c_1d(length, input_, output_, FFTW_ESTIMATE) : nullptr;
        // Allocation or planning failures are cleaned up here, because the destructor does not run
        // when a constructor throws.
        if (plan_ == nullptr) {
            release();
            throw ModhostError("cannot set up a transform of " + std::to_string(length) + " samples");
        }
    }
    ~RealTransform() { release(); }
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    float* input() { return input_; }
    void run() { fftwf_execute(plan_); }
    // This is the squared magnitude of the bin, computed in double.
    double power(int bin) const {
        return double(output_[bin][0]) * output_[bin][0] + double(output_[bin][1]) * output_[bin][1];
    }

private:
    void release() {
        if (plan_) fftwf_destroy_plan(plan_);
        fftwf_free(input_);
        fftwf_free(output_);
    }
    int length_;
    float* input_ = nullptr;
    fftwf_complex* output_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

// Which bins make up one pixel row: the strongest of the bins inside the row,
// or where the row is narrower than a bin, the power between the two nearest.
struct RowBins {
    int first;
    int last;         // inclusive; last < first means "interpolate"
    double fraction;  // interpolation between `first` and `first + 1`
};

// Row 0 is the top of the axis at highHz, and rows go down toward lowHz. For example, at 48 kHz
// with 2048 samples a bin is 23.4375 Hz. A row spanning 1000–1050 Hz covers bins 42.7–44.8, so it
// takes the stronger of bins 43 and 44. A row spanning 100–102 Hz falls inside one bin, so it
// interpolates at about 4.31: bin 4 with a fraction of 0.31.
std::vector<RowBins> mapRows(const LogFrequencyAxis& axis, int length, int rate) {
    const double binHz = double(rate) / length;
    const int topBin = length / 2;
    std::vector<RowBins> rows(size_t(axis.rows));
    for (int row = 0; row < axis.rows; ++row) {
        const double high = axis.frequencyAt(row) / binHz;
        const double low = axis.frequencyAt(row + 1) / binHz;
        const int first = int(std::ceil(low)), last = std::min(int(std::floor(high)), topBin);
        if (first <= last) {
            rows[size_t(row)] = {first, last, 0.0};
        } else {
            // The centre is kept below topBin so that first + 1 stays a valid index during
            // interpolation.
            const double centre = std::min(axis.frequencyAt(row + 0.5) / binHz, double(topBin) - 1e-9);
            const int below = std::clamp(int(std::floor(centre)), 0, topBin - 1);
            rows[size_t(row)] = {below, below - 1, centre - below};
        }
    }
    return rows;
}

}  // namespace

double LogFrequencyAxis::rowOf(double hz) const {
    // This is the inverse of frequencyAt: highHz maps to row 0 and lowHz to row `rows`, evenly in
    // log frequency.
    return rows * std::log(highHz / hz) / std::log(highHz / lowHz);
}

double LogFrequencyAxis::frequencyAt(double row) const {
    return highHz * std::pow(lowHz / highHz, row / rows);
}

SpectrogramWindow chooseSpectrogramWindow(int64_t frames, int rate, int columns) {
    SpectrogramWindow window;
    // Example: 480000 frames at 48 kHz over 1200 columns give a hop of 400. The wanted length is
    // max(800, 1920), so the length doubles from 64 to 2048.
    window.hop = double(frames) / std::max(columns, 1);
    const double wanted = std::max(2.0 * window.hop, kShortestWindowSeconds * rate);
    int length = kShortestWindow;
    while (length < wanted && length < kLongestWindow) length *= 2;
    while (length > kShortestWindow && length > frames) length /= 2;
    window.length = length;
    return window;
}

std::vector<float> computeSpectrogram(const float* samples, int64_t frames, int rate, int columns,
                                      const LogFrequencyAxis& axis) {
    const SpectrogramWindow window = chooseSpectrogramWindow(frames, rate, columns);
    const int length = window.length;
    RealTransform transform(length);

    std::vector<float> hann(static_cast<size_t>(length));
    double windowSum = 0.0;
    for (int i = 0; i < length; ++i) {
        hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / length));
        windowSum += hann[size_t(i)];
    }
    // A full-scale sine on a bin puts (sum of the window / 2)^2 into it: 0 dB.
    const double reference = (windowSum / 2.0) * (windowSum / 2.0);
    const std::vector<RowBins> rows = mapRows(axis, length, rate);

    std::vector<float> levels(size_t(columns) * size_t(axis.rows));
    std::vector<double> power(size_t(length / 2 + 1));
    for (int column = 0; column < columns; ++column) {
        // Each window is centred on the middle of its column. Samples before the start or past the
        // end are read as zeros.
        const auto start = static_cast<int64_t>(std::llround((column + 0.5) * window.hop)) - length / 2;
        float* input = transform.input();
        for (int i = 0; i < length; ++i) {
            const int64_t at = start + i;
            input[i] = at >= 0 && at < frames ? samples[at] * hann[size_t(i)] : 0.0f;
        }
        transform.run();
        for (int bin = 0; bin <= length / 2; ++bin) power[size_t(bin)] = transform.power(bin);

        float* out = levels.data() + size_t(column) * size_t(axis.rows);
        for (int row = 0; row < axis.rows; ++row) {
            const RowBins& bins = rows[size_t(row)];
            double value;
            if (bins.last >= bins.first) {
                // Taking the strongest bin in a wide row keeps a narrow peak visible instead of
                // averaging it away.
                value = *std::max_element(power.begin() + bins.first, power.begin() + bins.last + 1);
            } else {
                value = power[size_t(bins.first)] +
                        bins.fraction * (power[size_t(bins.first) + 1] - power[size_t(bins.first)]);
            }
            out[row] = float(10.0 * std::log10(value / reference + kFloorPower));
        }
    }
    return levels;
}

// Bins outside 1..length/2−1 are skipped, so DC and Nyquist stay empty. A bin listed twice keeps
// the phase of its later entry.
std::vector<float> periodicTones(int length, const std::vector<int>& bins, uint32_t seed, double amplitude) {
    float* samples = fftwf_alloc_real(size_t(length));
    fftwf_complex* spectrum = fftwf_alloc_complex(size_t(length / 2 + 1));
    fftwf_plan plan = samples && spectrum ? fftwf_plan_dft_c2r_1d(length, spectrum, samples, FFTW_ESTIMATE) : nullptr;
    if (plan == nullptr) {
        fftwf_free(samples);
        fftwf_free(spectrum);
        throw ModhostError("cannot set up a transform of " + std::to_string(length) + " samples");
    }
    for (int bin = 0; bin <= length / 2; ++bin) spectrum[bin][0] = spectrum[bin][1] = 0.0f;
    // The inverse transform doubles each bin's real part: half the amplitude goes in.
    uint32_t state = seed;
    for (int bin : bins) {
        if (bin < 1 || bin >= length / 2) continue;
        // A 32-bit linear congruential step seeded by `seed`, so a given seed always produces the
        // same phases.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state map to a phase in [0, 2π).
        const double phase = 2.0 * std::numbers::pi * (state >> 8) / double(1u << 24);
        spectrum[bin][0] = float(0.5 * amplitude * std::cos(phase));
        spectrum[bin][1] = float(0.5 * amplitude * std::sin(phase));
    }
    fftwf_execute(plan);
    // The samples are copied out before the FFTW buffers they live in are freed.
    std::vector<float> tones(samples, samples + length);
    fftwf_destroy_plan(plan);
    fftwf_free(samples);
    fftwf_free(spectrum);
    return tones;
}

// No window is applied. For a signal that repeats every `length` samples each tone falls on one
// bin, and a tone of amplitude A reads (A·length/2)².
std::vector<double> periodPowerSpectrum(const float* samples, int length) {
    RealTransform transform(length);
    std::copy(samples, samples + length, transform.input());
    transform.run();
    std::vector<double> power(size_t(length / 2 + 1));
    for (int bin = 0; bin <= length / 2; ++bin) power[size_t(bin)] = transform.power(bin);
    return power;
}

}  // namespace modhost::plot
