// Audio files through libsndfile: one channel of an input file, converted to
// the render's rate with libsamplerate; output files written under a temporary
// name and renamed only when the whole render succeeded. "-" reads standard
// input or writes standard output.
#pragma once

#include <array>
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
// unreadable file, a bad channel, or a conversion that fails. A file at
// another rate lasts frames × rate / its rate samples, rounded.
std::vector<float> readAudioChannel(const FileReference& file, int rate);

enum class SampleFormat { float32, pcm24, pcm16 };
// "float", "24" or "16" (also "pcm24", "pcm16"); throws ModhostError otherwise.
SampleFormat parseSampleFormat(const std::string& text);

// Samples an output file could not hold as they are, by kind.
enum class SampleFault { clipped, nan, positiveInfinity, negativeInfinity };
inline constexpr size_t kSampleFaultKinds = 4;
struct FaultCount {
    int64_t count = 0;
    int64_t firstFrame = -1;
    int firstChannel = -1;
};

struct OutputPlan {
    int64_t maxFrames = 0;   // the most frames the render may write
    bool noClobber = false;  // refuse to replace an existing file
};

class OutputFile {
public:
    // Opens a temporary file beside `path` (for "-", in the temporary
    // directory); the container follows the suffix (.wav or .flac, WAV for
    // "-"). Without a format: float for WAV, 24-bit for FLAC. A WAV whose data
    // could pass the format's 4 GiB limit is written as RF64.
    OutputFile(std::string path, int channels, int rate, std::optional<SampleFormat> format, OutputPlan plan);
    ~OutputFile();  // removes the temporary file unless commit() ran
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends interleaved frames and counts what is clipped or not a number.
    // Integer files get NaN as 0 and infinities at full scale; float files
    // keep every value.
    void write(const float* interleaved, int64_t frames);
    // Closes the file; throws if any write failed. The file keeps its temporary name.
    void finish();
    // Gives the finished file its real name, or copies it to standard output;
    // throws if it cannot (with no-clobber, also when the name is taken).
    void commit();

    const std::string& path() const { return path_; }
    bool toStandardOutput() const;
    bool holdsFloat() const { return float_; }
    bool isRf64() const { return rf64_; }
    const FaultCount& fault(SampleFault kind) const { return faults_[size_t(kind)]; }
    bool anyFault() const;
    float peak() const { return peak_; }  // of the finite samples

private:
    void count(SampleFault kind, int64_t frame, int channel);

    std::string path_;
    std::string temporaryPath_;
    sf_private_tag* file_ = nullptr;
    int channels_;
    bool float_ = true;
    bool rf64_ = false;
    bool noClobber_ = false;
    bool writeFailed_ = false;
    bool committed_ = false;
    int64_t framesWritten_ = 0;
    std::array<FaultCount, kSampleFaultKinds> faults_{};
    float peak_ = 0.0f;
    std::vector<float> safe_;  // an integer file's copy of a block with non-finite samples
};

}  // namespace modhost
