// The oscillator's signal processing: harmonic rows, the wave table, pitch
// tracking and the voices, driven once per block. Nothing here knows the host.
#pragma once

#include <cstdint>

#include "harmonic_rows.h"
#include "kernel_choice.h"
#include "oscillator_voices.h"
#include "wave_table.h"

namespace oscillator {

// One call's inputs and output, each buffer already at the call's first sample.
struct Block {
    const float* pitch;   // read at [0] only
    const float* detune;  // read at [0] only
    const float* sync;    // read per sample
    float* out;           // written per sample
    int32_t frames;
    int16_t wave;    // 1 .. 32 select a waveform; 0 and anything else are silent
    int16_t onOff;   // 1 = On; anything else writes zeros
    int16_t unison;  // 0 = one voice, 1 = seven voices; anything else writes nothing
};

class Oscillator {
public:
    // Resets voice 1, Sync and the pitch memory, clears the table storage, builds the rows
    // and the table for `wave`. The unison voices keep their phases.
    void open(float sampleRate, int16_t wave);

    // Renders one block: Detune and Wave are taken first, then the pitch, then On/Off and
    // Unison choose what is written.
    void process(const Block& block);

    // Recomputes the table from the row of `wave` (outside 0 .. 32: the silent row).
    void buildWaveTable(int16_t wave);

    // Chooses the voice kernels of `level` as kernels::choose narrows it
    // (a new oscillator has the widest); returns the level in use.
    cpu::KernelLevel useKernels(cpu::KernelLevel level);
    cpu::KernelLevel kernelLevel() const { return kernels_.level; }

    float frequency() const { return frequency_; }
    float phaseIncrement() const { return phaseIncrement_; }
    const VoiceState& voices() const { return voices_; }
    const float* table() const { return waveTable_.entries; }

private:
    void trackPitch(float pitch);

    HarmonicRows harmonicRows_{};
    WaveTable waveTable_{};
    VoiceState voices_{};
    float lastPitch_ = -20.0f;     // the pitch the increment was last computed from
    float frequency_ = 0.0f;       // Hz
    float phaseIncrement_ = 0.0f;  // voice 1, radians per sample
    float invSampleRate_ = 0.0f;   // seconds per sample, taken at open
    int builtRow_ = -1;            // the harmonic row the table was last built from; -1: none
    kernels::Choice<const VoiceKernels*> kernels_ = kernels::choose(kVoiceKernels, cpu::widestKernels());
};

}  // namespace oscillator
