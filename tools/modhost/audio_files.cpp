/*
 * Reads one channel of an audio file or of standard input through libsndfile, resampled with
 * libsamplerate when its rate differs from the render's. It also writes renders through
 * OutputFile, which opens a hidden temporary file, counts clipped and non-finite samples on each
 * write, and on commit renames it, links it or copies it to standard output. The calls must come
 * in the order constructor, write any number of times, then commit, which calls finish itself. If
 * commit never succeeds, the destructor deletes the temporary file, so a failed render leaves no
 * partial output.
 */
#include "audio_files.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_checks.h"
#include "modhost_error.h"
#include "standard_input.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

// Lowercases the extension, so "Mix.WAV" gives ".wav". A path with no extension gives an empty
// suffix, which the output container check then rejects.
std::string lowerSuffix(const std::string& path) {
    std::string suffix = fs::path(path).extension().string();
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix;
}

}  // namespace

// Only a last colon followed by nothing but digits names a channel, so "stereo.flac:2" gives path
// "stereo.flac" and channel 2. "a:b" and "file:" are kept whole as paths, and "x:0" throws.
FileReference parseFileReference(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && colon + 1 < text.size() &&
        text.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        const int channel = std::atoi(text.c_str() + colon + 1);
        if (channel < 1) throw ModhostError("'" + text + "': channels are counted from 1");
        return {text.substr(0, colon), channel};
    }
    return {text, std::nullopt};
}

namespace {

// A file read whole into memory (standard input), for libsndfile's virtual I/O.
struct MemoryFile {
    // Holds the whole stream; position always stays within 0 to data.size().
    std::string data;
    sf_count_t position = 0;

    static MemoryFile& of(void* user) { return *static_cast<MemoryFile*>(user); }
    static sf_count_t length(void* user) { return sf_count_t(of(user).data.size()); }
    // Offsets past either end are clamped rather than refused: with 100 bytes, SEEK_END -10 gives
    // 90 and SEEK_SET 200 gives 100.
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        MemoryFile& file = of(user);
        const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? length(user) : 0;
        file.position = std::clamp<sf_count_t>(base + offset, 0, length(user));
        return file.position;
    }
    static sf_count_t read(void* to, sf_count_t count, void* user) {
        MemoryFile& file = of(user);
        // Copies at most what remains after position, so a read at the end returns 0.
        const sf_count_t taken = std::clamp<sf_count_t>(length(user) - file.position, 0, count);
        std::memcpy(to, file.data.data() + file.position, size_t(taken));
        file.position += taken;
        return taken;
    }
    // Reports that nothing was written, since the stream is opened for reading only.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }
};

// The samples of a file's channel, converted to `rate`.
std::vector<float> convertRate(std::vector<float> samples, int from, int rate, const std::string& name) {
    const double ratio = double(rate) / double(from);
    // Ratios outside the range libsamplerate accepts are refused before any buffer is allocated.
    if (src_is_valid_ratio(ratio) == 0)
        throw ModhostError("'" + name + "' is at " + std::to_string(from) + " Hz, too far from " +
                           std::to_string(rate) + " Hz to convert");
    // The converter's filter holds back its last few outputs; silence after the
    // end lets them out, and the result is cut to the exact length.
    const auto exactLength = static_cast<size_t>(std::llround(double(samples.size()) * ratio));
    // The padding is 256 input samples when upsampling, and more when downsampling: at ratio 0.5
    // it is 512, so the flushed filter tail still spans 256 outputs.
    samples.resize(samples.size() + static_cast<size_t>(std::ceil(256.0 / std::min(ratio, 1.0))), 0.0f);
    // The 16 spare frames keep the converter from running out of output room through rounding.
    std::vector<float> converted(static_cast<size_t>(std::ceil(double(samples.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.input_frames = static_cast<long>(samples.size());
    data.data_out = converted.data();
    data.output_frames = static_cast<long>(converted.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0)
        throw ModhostError("cannot convert '" + name + "' to " + std::to_string(rate) + " Hz: " + src_strerror(error));
    // Output is cut to the exact length, and if the converter produced fewer frames, the second
    // resize pads the rest with zeros.
    converted.resize(std::min(exactLength, static_cast<size_t>(data.output_frames_gen)));
    converted.resize(exactLength, 0.0f);
    return converted;
}

}  // namespace

std::vector<float> readAudioChannel(const FileReference& file, int rate) {
    // Standard input cannot seek, so it is read whole and served through the MemoryFile callbacks.
    // memory and io must outlive the handle, which is closed before this function returns.
    const bool fromStandardInput = file.path == kStandardStream;
    SF_INFO info{};
    SNDFILE* in = nullptr;
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
    const std::string name = fromStandardInput ? "standard input" : file.path;
    if (fromStandardInput) {
        memory.data = readStandardInput("an input file");
        in = sf_open_virtual(&io, SFM_READ, &info, &memory);
    } else {
        requireRegularFile(file.path, "input file");
        in = sf_open(file.path.c_str(), SFM_READ, &info);
    }
    // With a null handle, sf_strerror reports why the last open failed.
    if (in == nullptr) throw ModhostError("cannot read '" + name + "': " + sf_strerror(nullptr));
    const int channels = info.channels;
    // A multichannel file needs an explicit :N. A mono file with no channel given uses channel 1.
    if (!file.channel && channels != 1) {
        sf_close(in);
        throw ModhostError("'" + name + "' has " + std::to_string(channels) + " channels: choose one with " +
                           file.path + ":N");
    }
    const int channel = file.channel.value_or(1);
    if (channel > channels) {
        sf_close(in);
        throw ModhostError("'" + name + "' has no channel " + std::to_string(channel) + " (it has " +
                           std::to_string(channels) + ")");
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(channels));
    // sf_readf_float may return fewer frames than the header claims, so only the frames actually
    // read are deinterleaved. For channel 2 of 2, sample i is taken from index i*2+1.
    const sf_count_t read = sf_readf_float(in, interleaved.data(), info.frames);
    sf_close(in);
    std::vector<float> samples(static_cast<size_t>(read));
    for (sf_count_t i = 0; i < read; ++i)
        samples[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(channel - 1)];
    // An empty file is returned as it is rather than passed to the converter.
    if (info.samplerate == rate || samples.empty()) return samples;
    return convertRate(std::move(samples), info.samplerate, rate, name);
}

SampleFormat parseSampleFormat(const std::string& text) {
    if (text == "float" || text == "f32" || text == "32f") return SampleFormat::float32;
    if (text == "24" || text == "pcm24") return SampleFormat::pcm24;
    if (text == "16" || text == "pcm16") return SampleFormat::pcm16;
    throw ModhostError("unknown sample format '" + text + "' (use float, 24 or 16)");
}

// Every check runs before the temporary file is created, so a rejected argument leaves nothing on
// disk. symlink_status makes a dangling link count as an existing file.
OutputFile::OutputFile(std::string path, int channels, int rate, std::optional<SampleFormat> format, OutputPlan plan)
    : path_(std::move(path)), channels_(channels), noClobber_(plan.noClobber) {
    const bool toStdout = toStandardOutput();
    const std::string suffix = toStdout ? ".wav" : lowerSuffix(path_);
    int container = 0;
    if (suffix == ".wav") container = SF_FORMAT_WAV;
    else if (suffix == ".flac") container = SF_FORMAT_FLAC;
    else throw ModhostError("output file '" + path_ + "': unknown type '" + suffix + "' (use .wav or .flac)");
    const SampleFormat chosen = format.value_or(container == SF_FORMAT_FLAC ? SampleFormat::pcm24 : SampleFormat::float32);
    if (container == SF_FORMAT_FLAC && chosen == SampleFormat::float32)
        throw ModhostError("output file '" + path_ + "': FLAC holds no float samples (use --format 24)");
    float_ = chosen == SampleFormat::float32;
    if (!toStdout && noClobber_ && fs::exists(fs::symlink_status(path_)))
        throw ModhostError("output file '" + path_ + "' exists (--no-clobber)");
    if (toStdout && isatty(STDOUT_FILENO) != 0)
        throw ModhostError("will not write audio to a terminal: redirect standard output or name a file with -o");

    // A WAV file counts its data in 32 bits: a render that may pass that (by
    // its length, or by the upper bound of an automatic tail) is written as RF64.
    const int bytesPerSample = chosen == SampleFormat::float32 ? 4 : chosen == SampleFormat::pcm24 ? 3 : 2;
    constexpr int64_t kWavDataLimit = 0xFFFFFFFFll - 4096;  // less room for the header
    // With 2 channels of float, the limit of 4294963199 bytes is about 536.87 million frames,
    // roughly 3.1 hours at 48 kHz; a longer plan switches to RF64.
    if (container == SF_FORMAT_WAV && plan.maxFrames * channels * bytesPerSample > kWavDataLimit) {
        container = SF_FORMAT_RF64;
        rf64_ = true;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = container | (chosen == SampleFormat::float32 ? SF_FORMAT_FLOAT
                               : chosen == SampleFormat::pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    if (sf_format_check(&info) == 0) throw ModhostError("output file '" + path_ + "': the format is not possible");

    const fs::path target(path_);
    const fs::path directory = toStdout ? fs::temp_directory_path()
                               : target.has_parent_path() ? target.parent_path() : fs::path(".");
    // "out/mix.wav" gives "out/.mix.wav.modhost-XXXXXX". mkstemp fills in the X's and creates the
    // file, keeping it in the target's directory so that rename stays within one file system.
    const std::string stem = toStdout ? std::string("modhost-stdout") : std::string(".").append(target.filename().string());
    std::string pattern = (directory / std::string(stem).append(".modhost-XXXXXX")).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) throw ModhostError("cannot write '" + path_ + "': " + std::strerror(errno));
    close(descriptor);
    temporaryPath_ = pattern;
    file_ = sf_open(temporaryPath_.c_str(), SFM_WRITE, &info);
    // A constructor that throws never runs the destructor, so the file that mkstemp created is
    // removed here.
    if (file_ == nullptr) {
        std::remove(temporaryPath_.c_str());
        throw ModhostError("cannot write '" + path_ + "': " + sf_strerror(nullptr));
    }
    // Integer files hold what fits; the report says what did not.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Closes a file that finish did not close, and removes the temporary name unless commit completed.
OutputFile::~OutputFile() {
    if (file_ != nullptr) sf_close(file_);
    if (!committed_ && !temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

bool OutputFile::toStandardOutput() const { return path_ == kStandardStream; }

bool OutputFile::anyFault() const {
    for (const FaultCount& fault : faults_)
        if (fault.count != 0) return true;
    return false;
}

// The post-increment records the position of only the first fault of each kind.
void OutputFile::count(SampleFault kind, int64_t frame, int channel) {
    FaultCount& fault = faults_[size_t(kind)];
    if (fault.count++ == 0) {
        fault.firstFrame = frame;
        fault.firstChannel = channel;
    }
}

// NaN fails the <= 1 test, so the fast path only ever takes finite in-range samples. With 2
// channels, i = 5 is the frame framesWritten_ + 2, channel 1. Clipped samples still raise the
// peak; NaN and infinities never do. fabs drops the sign, so the infinity's direction is read from
// the original sample.
void OutputFile::write(const float* interleaved, int64_t frames) {
    const int64_t samples = frames * channels_;
    bool nonFinite = false;
    for (int64_t i = 0; i < samples; ++i) {
        const float magnitude = std::fabs(interleaved[i]);
        if (magnitude <= 1.0f) [[likely]] {
            peak_ = std::max(peak_, magnitude);
            continue;
        }
        const int64_t frame = framesWritten_ + i / channels_;
        const int channel = static_cast<int>(i % channels_);
        if (std::isnan(magnitude)) {
            count(SampleFault::nan, frame, channel);
        } else if (std::isinf(magnitude)) {
            count(interleaved[i] > 0.0f ? SampleFault::positiveInfinity : SampleFault::negativeInfinity, frame, channel);
        } else {
            count(SampleFault::clipped, frame, channel);
            peak_ = std::max(peak_, magnitude);
            continue;
        }
        nonFinite = true;
    }
    framesWritten_ += frames;
    const float* written = interleaved;
    // Float files are written unchanged. safe_ is reused between blocks to avoid a fresh
    // allocation each time.
    if (nonFinite && !float_) {
        // Left to the integer conversion a NaN becomes the most negative value
        // (and FLAC's encoder then fails): NaN as 0, infinities at full scale.
        safe_.assign(interleaved, interleaved + samples);
        for (float& sample : safe_)
            if (std::isnan(sample)) sample = 0.0f;
            else if (std::isinf(sample)) sample = sample > 0.0f ? 1.0f : -1.0f;
        written = safe_.data();
    }
    // After the first failed write, later blocks are skipped; the error surfaces in finish.
    if (!writeFailed_ && sf_writef_float(file_, written, frames) != frames) writeFailed_ = true;
}

void OutputFile::finish() {
    // A second call does nothing, because the handle is cleared once it is closed.
    if (file_ == nullptr) return;
    // On a failed write it throws before closing, leaving the handle for the destructor to close.
    if (writeFailed_) throw ModhostError("cannot write '" + path_ + "': " + sf_strerror(file_));
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) throw ModhostError("cannot write '" + path_ + "': " + sf_error_number(closed));
}

namespace {

void copyToStandardOutput(const std::string& from) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) throw ModhostError("cannot write to standard output: " + std::string(std::strerror(errno)));
    // Copies in 64 KiB chunks and stops at the first short write.
    char buffer[1 << 16];
    bool failed = false;
    for (size_t read; !failed && (read = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        failed = std::fwrite(buffer, 1, read, stdout) != read;
    failed = failed || std::ferror(in) != 0 || std::fflush(stdout) != 0;
    // errno is saved before fclose, which could overwrite it.
    const int error = errno;
    std::fclose(in);
    if (failed) throw ModhostError("cannot write to standard output: " + std::string(std::strerror(error)));
}

}  // namespace

void OutputFile::commit() {
    finish();
    if (toStandardOutput()) {
        copyToStandardOutput(temporaryPath_);
        std::remove(temporaryPath_.c_str());
        committed_ = true;
        return;
    }
    // mkstemp made the file private; give it the permissions any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporaryPath_.c_str(), 0666 & ~mask);
    // If link throws, committed_ stays false, so the destructor removes the temporary file.
    if (noClobber_) {
        // A link fails rather than replace: no window in which another file could be lost.
        if (link(temporaryPath_.c_str(), path_.c_str()) != 0)
            throw ModhostError(errno == EEXIST ? "output file '" + path_ + "' exists (--no-clobber)"
                                               : "cannot write '" + path_ + "': " + std::strerror(errno));
        // The data now lives under path_; this removes only the temporary name.
        std::remove(temporaryPath_.c_str());
    } else if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        throw ModhostError("cannot write '" + path_ + "': " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace modhost
