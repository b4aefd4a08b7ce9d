// The network's work on a run of consecutive samples at which it runs. Wider
// kernels give the same bits as the plain one; which one runs is chosen once.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "reverb_state.h"

namespace reverb {

// One stretch of n samples (1 ≤ n ≤ kRunLength). The network runs at every
// sample at which the input or the output buffer as the block found it holds
// sound (neither zero nor NaN): write, advance, read and mix each line,
// lowpass, flush, out[t] receiving the flushed output; where both are silent
// it stands still and out[t] repeats the held output. in and out may be the
// same buffer.
using StretchKernel = void (*)(ReverbState& state, double feedback, const float* in, float* out, int32_t n);

// The kernel of each level this build has, for kernels::choose. The AVX2 one
// is built in the target region of its own file (kernel_choice.h), so the
// inline functions it shares with the plain one stay baseline code.
extern const kernels::Table<StretchKernel> kStretchKernels;

#if KERNELS_WIDE
void runStretchAvx2(ReverbState& state, double feedback, const float* in, float* out, int32_t n);
#endif

}  // namespace reverb
