// Audio files through libsndfile: one channel of an input file, converted to
// the render's rate with libsamplerate; output files written under a temporary
// name and renamed only when the whole render succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace modhost {

// "speech.wav" or "stereo.flac:2" (channels counted from 1).
struct FileReference {
    std::string path;
    std::optional<int> channel;
};
FileReference parseFileReference(const std::string& text);

// One channel of `file` at `rate`; throws ModhostError for a missing or
// unreadable file, a bad channel, or a conversion that fails.
std::vector<float> readAudioChannel(const FileReference& file, int rate);

enum class SampleFormat { float32, pcm24, pcm16 };
// "float", "24" or "16" (also "pcm24", "pcm16"); throws ModhostError otherwise.
SampleFormat parseSampleFormat(const std::string& text);

class OutputFile {
public:
    // Opens a temporary file beside `path`; the container follows the suffix
    // (.wav or .flac). Without a format: float for WAV, 24-bit for FLAC.
    OutputFile(std::string path, int channels, int rate, std::optional<SampleFormat> format);
    ~OutputFile();  // removes the temporary file unless commit() ran
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends interleaved frames and keeps the clipping count and peak.
    void write(const float* interleaved, int64_t frames);
    // Closes the file; throws if any write failed. The file keeps its temporary name.
    void finish();
    // Gives the finished file its real name; throws if it cannot.
    void commit();

    const std::string& path() const { return path_; }
    int64_t clippedSamples() const { return clipped_; }
    float peak() const { return peak_; }

private:
    std::string path_;
    std::string temporaryPath_;
    sf_private_tag* file_ = nullptr;
    int channels_;
    bool writeFailed_ = false;
    bool committed_ = false;
    int64_t clipped_ = 0;
    float peak_ = 0.0f;
};

}  // namespace modhost
