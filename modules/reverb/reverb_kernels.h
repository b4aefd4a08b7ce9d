// The network's work on a run of consecutive samples at which it runs. Wider
// kernels give the same bits as the plain one; which one runs is chosen once.
#pragma once

#include <cstdint>

#include "kernel_choice.h"
#include "reverb_state.h"

namespace reverb {

// Samples per run. A run never exceeds the shortest line, so every tap it reads
// still holds the value from before the run and all reads can precede all writes.
inline constexpr int32_t kRunLength = 256;
static_assert(kRunLength <= kShortestLength);

// Runs the network for n samples (1 ≤ n ≤ kRunLength), all of which pass the
// activity test: write, advance, read and mix each line, lowpass, flush; out[t]
// receives the flushed output. in and out may be the same buffer.
using ActiveRunKernel = void (*)(ReverbState& state, double feedback, const float* in, float* out,
                                 int32_t n);

// The kernel of each level this build has, for kernels::choose. The AVX2 one
// is built in the target region of its own file (kernel_choice.h), so the
// inline functions it shares with the plain one stay baseline code.
extern const kernels::Table<ActiveRunKernel> kActiveRunKernels;

#if KERNELS_WIDE
void runActiveAvx2(ReverbState& state, double feedback, const float* in, float* out, int32_t n);
#endif

}  // namespace reverb
