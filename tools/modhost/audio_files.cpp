#include "audio_files.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "modhost_error.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

std::string lowerSuffix(const std::string& path) {
    std::string suffix = fs::path(path).extension().string();
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix;
}

}  // namespace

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

std::vector<float> readAudioChannel(const FileReference& file, int rate) {
    if (!fs::is_regular_file(file.path)) throw ModhostError("input file '" + file.path + "' does not exist");
    SF_INFO info{};
    SNDFILE* in = sf_open(file.path.c_str(), SFM_READ, &info);
    if (in == nullptr) throw ModhostError("cannot read '" + file.path + "': " + sf_strerror(nullptr));
    const int channels = info.channels;
    if (!file.channel && channels != 1) {
        sf_close(in);
        throw ModhostError("'" + file.path + "' has " + std::to_string(channels) +
                           " channels: choose one with " + file.path + ":N");
    }
    const int channel = file.channel.value_or(1);
    if (channel > channels) {
        sf_close(in);
        throw ModhostError("'" + file.path + "' has no channel " + std::to_string(channel) + " (it has " +
                           std::to_string(channels) + ")");
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(channels));
    const sf_count_t read = sf_readf_float(in, interleaved.data(), info.frames);
    sf_close(in);
    std::vector<float> samples(static_cast<size_t>(read));
    for (sf_count_t i = 0; i < read; ++i)
        samples[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(channel - 1)];
    if (info.samplerate == rate || samples.empty()) return samples;

    const double ratio = double(rate) / double(info.samplerate);
    std::vector<float> converted(static_cast<size_t>(std::ceil(double(samples.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.input_frames = static_cast<long>(samples.size());
    data.data_out = converted.data();
    data.output_frames = static_cast<long>(converted.size());
    data.src_ratio = ratio;
    if (src_is_valid_ratio(ratio) == 0)
        throw ModhostError("'" + file.path + "' is at " + std::to_string(info.samplerate) + " Hz, too far from " +
                           std::to_string(rate) + " Hz to convert");
    if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0)
        throw ModhostError("cannot convert '" + file.path + "' to " + std::to_string(rate) + " Hz: " + src_strerror(error));
    converted.resize(static_cast<size_t>(data.output_frames_gen));
    return converted;
}

SampleFormat parseSampleFormat(const std::string& text) {
    if (text == "float" || text == "f32" || text == "32f") return SampleFormat::float32;
    if (text == "24" || text == "pcm24") return SampleFormat::pcm24;
    if (text == "16" || text == "pcm16") return SampleFormat::pcm16;
    throw ModhostError("unknown sample format '" + text + "' (use float, 24 or 16)");
}

OutputFile::OutputFile(std::string path, int channels, int rate, std::optional<SampleFormat> format)
    : path_(std::move(path)), channels_(channels) {
    const std::string suffix = lowerSuffix(path_);
    int container = 0;
    if (suffix == ".wav") container = SF_FORMAT_WAV;
    else if (suffix == ".flac") container = SF_FORMAT_FLAC;
    else throw ModhostError("output file '" + path_ + "': unknown type '" + suffix + "' (use .wav or .flac)");
    const SampleFormat chosen = format.value_or(container == SF_FORMAT_FLAC ? SampleFormat::pcm24 : SampleFormat::float32);
    if (container == SF_FORMAT_FLAC && chosen == SampleFormat::float32)
        throw ModhostError("output file '" + path_ + "': FLAC holds no float samples (use --format 24)");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = container | (chosen == SampleFormat::float32 ? SF_FORMAT_FLOAT
                               : chosen == SampleFormat::pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    if (sf_format_check(&info) == 0) throw ModhostError("output file '" + path_ + "': the format is not possible");

    const fs::path target(path_);
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (directory / (std::string(".").append(target.filename().string()).append(".modhost-XXXXXX"))).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) throw ModhostError("cannot write '" + path_ + "': " + std::strerror(errno));
    close(descriptor);
    temporaryPath_ = pattern;
    file_ = sf_open(temporaryPath_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        std::remove(temporaryPath_.c_str());
        throw ModhostError("cannot write '" + path_ + "': " + sf_strerror(nullptr));
    }
    // Integer files hold what fits; the clipping report says what did not.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) sf_close(file_);
    if (!committed_ && !temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

void OutputFile::write(const float* interleaved, int64_t frames) {
    const int64_t samples = frames * channels_;
    for (int64_t i = 0; i < samples; ++i) {
        const float magnitude = std::fabs(interleaved[i]);
        if (!(magnitude <= 1.0f)) ++clipped_;  // NaN counts as beyond too
        if (magnitude > peak_) peak_ = magnitude;
    }
    if (!writeFailed_ && sf_writef_float(file_, interleaved, frames) != frames) writeFailed_ = true;
}

void OutputFile::finish() {
    if (file_ == nullptr) return;
    if (writeFailed_) throw ModhostError("cannot write '" + path_ + "': " + sf_strerror(file_));
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) throw ModhostError("cannot write '" + path_ + "': " + sf_error_number(closed));
}

void OutputFile::commit() {
    finish();
    // mkstemp made the file private; give it the permissions any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporaryPath_.c_str(), 0666 & ~mask);
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        throw ModhostError("cannot write '" + path_ + "': " + std::strerror(errno));
    committed_ = true;
}

}  // namespace modhost
