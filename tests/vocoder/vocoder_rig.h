// One vocoder instance loaded from the built deliverable, with a buffer bound
// to every audio pin. Control pins start at their default texts (Frequency
// 2.5 V, Attack 2 V, Decay 7 V, Peak RMS 8 V, Bands "8", Freeze Off).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_library.h"
#include "test_signals.h"
#include "vocoder_pins.h"

namespace vocoder_test {

using vocoder_pins::Pin;
using enum vocoder_pins::Pin;

// VOCODER_PATH is a build-time macro naming the deliverable. A failed load records a test failure
// with the loader's error text but still returns null, so callers must check the result.
inline std::shared_ptr<host::ModuleLibrary> loadVocoder() {
    std::string error;
    auto library = host::ModuleLibrary::load(VOCODER_PATH, error);
    EXPECT_TRUE(library) << error;
    return library;
}

struct VocoderRig {
    // Each buffer is this long, so offset plus frames of a call must stay within 8192.
    static constexpr int32_t kFrames = 8192;

    // Declared before instance, so the library is loaded before the instance is created and the
    // instance is destroyed before the library.
    std::shared_ptr<host::ModuleLibrary> library = loadVocoder();
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> carrier = std::vector<float>(kFrames, 0.0f);
    std::vector<float> modulator = std::vector<float>(kFrames, 0.0f);
    // Control buffers hold one tenth of the pin's volts: 0.25 is the 2.5 V Frequency default, and
    // 0.2, 0.7 and 0.8 are Attack, Decay and Peak RMS.
    std::vector<float> frequency = std::vector<float>(kFrames, 0.25f);
    std::vector<float> separation = std::vector<float>(kFrames, 0.0f);
    std::vector<float> attack = std::vector<float>(kFrames, 0.2f);
    std::vector<float> decay = std::vector<float>(kFrames, 0.7f);
    std::vector<float> peakRms = std::vector<float>(kFrames, 0.8f);
    // -99 marks samples that process has not written.
    std::vector<float> output = std::vector<float>(kFrames, -99.0f);

    explicit VocoderRig(float sampleRate = 44100.0f, int32_t blockSize = 1024, bool openNow = true) {
        // On failure instance stays null; every test asserts on it before use.
        if (!library) return;
        instance = library->createInstance();
        if (!instance) return;
        instance->setSampleRate(sampleRate);
        instance->setBlockSize(blockSize);
        instance->bindAudio(Carrier, carrier.data());
        instance->bindAudio(Modulator, modulator.data());
        instance->bindAudio(Frequency, frequency.data());
        instance->bindAudio(Separation, separation.data());
        instance->bindAudio(Attack, attack.data());
        instance->bindAudio(Decay, decay.data());
        instance->bindAudio(PeakRms, peakRms.data());
        instance->bindAudio(Output, output.data());
        // Enum value 7 selects the "8" bands entry; Freeze value 0 is Off.
        setBands(7);
        setFreeze(0);
        // Passing false lets a test clear requests or change the host pin count before open runs.
        if (openNow) instance->open();
    }

    void setBands(int16_t value) { instance->setEnum(Bands, value); }
    void setFreeze(int16_t value) { instance->setEnum(Freeze, value); }
    void process(int32_t offset, int32_t frames) { instance->process(offset, frames); }
    // The output of one call of `frames` samples at offset 0, copied out.
    std::vector<float> render(int32_t frames) {
        instance->process(0, frames);
        // Copied out because the next call writes over the same output buffer.
        return std::vector<float>(output.begin(), output.begin() + frames);
    }
};

using signals::Noise;

// The phase starts at sample 0, so two buffers filled with the same hz, sampleRate and amplitude
// are identical.
inline void fillSine(std::vector<float>& buffer, double hz, double sampleRate, float amplitude) {
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = amplitude * float(std::sin(2.0 * 3.141592653589793 * hz * double(i) / sampleRate));
}

// Equal bit for bit, NaNs included.
inline ::testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    // A negative index means that no sample differs.
    const long i = signals::firstDifference(a, b);
    if (i < 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << i << ": " << a[size_t(i)] << " and " << b[size_t(i)];
}

inline double rms(const std::vector<float>& buffer, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(buffer[i]) * double(buffer[i]);
    // The range is [from, to) and must not be empty: from == to divides zero by zero.
    return std::sqrt(sum / double(to - from));
}

}  // namespace vocoder_test
