// The reverb network: eight feedback delay lines in parallel, all fed the same
// input; their taps summed from line 7 down to line 0 and scaled by 0.1; a
// second-order lowpass; a flush of tiny values. The network stands still at
// every sample at which both the input and the output buffer are silent.
#pragma once

#include <cstdint>
#include <limits>

#include "kernel_choice.h"
#include "reverb_kernels.h"
#include "reverb_state.h"

namespace reverb {

class ReverbNetwork {
public:
    // Runs the widest kernel this CPU supports.
    ReverbNetwork();

    // At open: positions to 0, the sample rate and the highest corner, the lowpass
    // coefficients and history cleared, the lines and the held output cleared.
    void reset(float sampleRate);

    // The block's parameters from the first sample of Size and Damp and from Mode:
    // the lowpass coefficients and (for mode 1 or 2) the delay lengths are stored;
    // the feedback, a per-block value, is returned.
    double updateParameters(float size, float damp, int16_t mode);

    // One block. Reads in[0, frames) and the output buffer's old content out[0, frames)
    // for the activity test, then writes out[0, frames). in and out may be the same buffer.
    void process(double feedback, const float* in, float* out, int32_t frames);

    // Chooses the kernel of `level` as kernels::choose narrows it (tests and
    // benchmarks compare them); returns the level in use.
    cpu::KernelLevel useKernels(cpu::KernelLevel level);
    cpu::KernelLevel kernelLevel() const { return runStretch_.level; }

    const ReverbState& state() const { return state_; }

private:
    ReverbState state_;
    // The cutoff the coefficients were made for; NaN (equal to nothing) when none.
    float coefficientsCutoff_ = std::numeric_limits<float>::quiet_NaN();
    kernels::Choice<StretchKernel> runStretch_;
};

}  // namespace reverb
