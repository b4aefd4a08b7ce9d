// One oscillator instance loaded from the built deliverable and driven the
// way a host drives it: buffers bound to the pin members, enumeration values
// written straight in, blocks rendered through the record's process entry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "module_library.h"
#include "oscillator_pins.h"

namespace oscillator_test {

// A list of 16-bit values to loop over (enumeration pins are 16-bit).
using Values16 = std::initializer_list<int16_t>;

using oscillator_pins::Pin;
using enum oscillator_pins::Pin;

inline std::shared_ptr<host::ModuleLibrary> oscillatorLibrary() {
    static std::shared_ptr<host::ModuleLibrary> library = [] {
        std::string error;
        auto loaded = host::ModuleLibrary::load(OSCILLATOR_PATH, error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }();
    return library;
}

struct Settings {
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    float pitch = 0.5f;   // 5 V, 440 Hz
    float detune = 0.1f;  // 1 V
    float sync = 0.0f;
    int16_t wave = 1;     // Sine
    int16_t unison = 0;
    int16_t onOff = 1;
};

class OscillatorHost {
public:
    static constexpr int32_t kCapacity = 1 << 14;

    explicit OscillatorHost(const Settings& settings = {}, bool openNow = true)
        : pitch(kCapacity, settings.pitch), detune(kCapacity, settings.detune),
          sync(kCapacity, settings.sync), out(kCapacity, -99.0f) {
        auto library = oscillatorLibrary();
        if (!library) return;
        instance = library->createInstance();
        if (!instance) return;
        instance->bindAudio(Pitch, pitch.data());
        instance->bindAudio(Sync, sync.data());
        instance->bindAudio(Detune, detune.data());
        instance->bindAudio(Output, out.data());
        setWave(settings.wave);
        setUnison(settings.unison);
        setOnOff(settings.onOff);
        instance->setSampleRate(settings.sampleRate);
        instance->setBlockSize(settings.blockSize);
        if (openNow) instance->open();
    }
    ~OscillatorHost() {
        if (instance) instance->destroy();
    }

    void setWave(int16_t value) { instance->setEnum(Wave, value); }
    void setUnison(int16_t value) { instance->setEnum(Unison, value); }
    void setOnOff(int16_t value) { instance->setEnum(OnOff, value); }
    void fill(std::vector<float>& buffer, float value) { buffer.assign(buffer.size(), value); }

    // One process call over [offset, offset + frames); returns what Output holds there.
    std::vector<float> render(int32_t frames, int32_t offset = 0) {
        instance->process(offset, frames);
        return {out.begin() + offset, out.begin() + offset + frames};
    }
    // Several calls of `block` samples each, each starting at offset 0 of the buffers.
    std::vector<float> renderBlocks(int32_t calls, int32_t block) {
        std::vector<float> all;
        for (int32_t c = 0; c < calls; ++c) {
            auto part = render(block);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // A status change on an input pin, as the host reports it.
    void statusChange(int32_t pin, PinStatus status = PinStatus::changedOnce) {
        instance->sendStatus(pin, status);
    }

    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<float> pitch, detune, sync, out;
};

}  // namespace oscillator_test
