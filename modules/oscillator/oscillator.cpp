#include "oscillator.h"

#include "pitch_law.h"

namespace oscillator {

namespace {
constexpr float kDetuneScale = 0.001f;  // a Detune sample of 1.0 (10 V) is 0.001 rad/sample
}

void Oscillator::open(float sampleRate, int16_t wave) {
    invSampleRate_ = 1.0f / sampleRate;
    voices_.phase[0] = 0.0f;
    lastPitch_ = -20.0f;
    voices_.lastSync = 0.0f;
    clearWaveTable(waveTable_);
    buildHarmonicRows(harmonicRows_);
    buildWaveTable(wave);
}

cpu::KernelLevel Oscillator::useKernels(cpu::KernelLevel level) {
    kernels_ = kernels::choose(kVoiceKernels, level);
    return kernels_.level;
}

void Oscillator::buildWaveTable(int16_t wave) {
    oscillator::buildWaveTable(waveTable_, rowForWave(harmonicRows_, wave));
    builtRow_ = rowIndexForWave(wave);
}

// Only a pitch that really differs is turned into a new increment: a pitch that is not a
// number compares equal to everything, and the top is held at 9.5 V.
void Oscillator::trackPitch(float pitch) {
    if (!(pitch < lastPitch_ || pitch > lastPitch_)) return;
    if (pitch > kPitchCeiling) pitch = kPitchCeiling;
    lastPitch_ = pitch;
    frequency_ = frequencyForPitch(pitch);
    phaseIncrement_ = phaseIncrementFor(frequency_, invSampleRate_);
}

void Oscillator::process(const Block& block) {
    const float detuneOffset = block.detune[0] * kDetuneScale;
    // Told by the row, not by the Wave value last seen: the table open built
    // counts too, so a Wave changed before the first call is heard from it, and
    // values that share a row (everything outside the list is silence) share a
    // table without another 4096 sines.
    if (rowIndexForWave(block.wave) != builtRow_) buildWaveTable(block.wave);
    trackPitch(block.pitch[0]);

    if (block.onOff != 1) {
        for (int32_t n = 0; n < block.frames; ++n) block.out[n] = 0.0f;
        return;
    }
    if (block.unison == 0) {
        kernels_.run->singleVoice(waveTable_.entries, voices_, phaseIncrement_, block.sync, block.out,
                                  block.frames);
    } else if (block.unison == 1) {
        kernels_.run->sevenVoices(waveTable_.entries, voices_, unisonIncrements(phaseIncrement_, detuneOffset),
                                  block.sync, block.out, block.frames);
    }
}

}  // namespace oscillator
