// modhost's output files on their own: the container chosen from the most
// frames a render may write.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_files.h"

namespace {

namespace fs = std::filesystem;
using modhost::OutputFile;
using modhost::OutputPlan;
using modhost::SampleFormat;

int containerOf(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.format & SF_FORMAT_TYPEMASK;
}

// WAV counts its data bytes in 32 bits: a render that may pass 4 GiB of data,
// less room for the header, is written as RF64 from the start.
TEST(OutputFiles, RF64WhenTheDataMayPassWavsLimit) {
    constexpr int64_t kLimit = 0xFFFFFFFFll - 4096;
    struct Case {
        int channels;
        SampleFormat format;
        int64_t maxFrames;
        int container;
    };
    const Case cases[] = {
        {1, SampleFormat::float32, kLimit / 4, SF_FORMAT_WAV},
        {1, SampleFormat::float32, kLimit / 4 + 1, SF_FORMAT_RF64},
        {2, SampleFormat::float32, 25000ll * 44100, SF_FORMAT_RF64},  // 25 000 s in stereo
        {1, SampleFormat::pcm24, kLimit / 3, SF_FORMAT_WAV},
        {1, SampleFormat::pcm24, kLimit / 3 + 1, SF_FORMAT_RF64},
        {2, SampleFormat::pcm16, kLimit / 4 + 1, SF_FORMAT_RF64},
        {1, SampleFormat::float32, 44100, SF_FORMAT_WAV},
    };
    const fs::path dir = fs::temp_directory_path() / ("output_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxFrames) + " frames");
        const fs::path path = dir / "out.wav";
        {
            OutputFile file(path.string(), c.channels, 44100, c.format, OutputPlan{c.maxFrames, false});
            EXPECT_EQ(file.isRf64(), c.container == SF_FORMAT_RF64);
            const std::vector<float> frames(size_t(c.channels) * 100, 0.5f);
            file.write(frames.data(), 100);
            file.commit();
        }
        EXPECT_EQ(containerOf(path), c.container);
    }
    fs::remove_all(dir);
}

}  // namespace
