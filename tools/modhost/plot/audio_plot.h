// The picture of an audio file: for each channel a waveform overview (the
// lowest and highest sample under each pixel column, in volts) above a
// spectrogram (log frequency, level in dB by colour), sharing one time axis.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "canvas.h"
#include "spectrogram.h"

namespace modhost::plot {

struct AudioClip {
    int rate = 0;
    std::vector<std::vector<float>> channels;  // samples; 1.0 is 10 V
    std::string title;
    int64_t frames() const { return channels.empty() ? 0 : int64_t(channels.front().size()); }
};

// Every channel of a WAV, FLAC or other file libsndfile reads, at its own
// rate; throws ModhostError for a missing, unreadable or empty file.
AudioClip readAudioClip(const std::string& path);

struct AudioPlotSize {
    int width = 1200;
    std::optional<int> height;  // default: 400 per channel
};

struct ChannelStrip {
    Rect waveform;
    Rect spectrogram;
};

// Where everything goes, so that tests can find the spectrogram's rows.
struct AudioPlotLayout {
    int width = 0;
    int height = 0;
    std::vector<ChannelStrip> strips;
    Rect colourBar;
    LogFrequencyAxis frequencyAxis;  // rows counted from a spectrogram's top
    double quietestDb = -100.0;      // black
    double loudestDb = 0.0;          // brightest: a full-scale sine
};

// Throws ModhostError for a size too small to draw in.
AudioPlotLayout layoutAudioPlot(int channels, int rate, const AudioPlotSize& size);

// Draws `clip` and writes it to `pngPath` (no file on failure).
void plotAudio(const AudioClip& clip, const AudioPlotSize& size, const std::string& pngPath);
void plotAudioFile(const std::string& audioPath, const std::string& pngPath, const AudioPlotSize& size = {});

}  // namespace modhost::plot
