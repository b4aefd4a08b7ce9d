// The vocoder bank's arithmetic bound: per band and sample the same
// multiplications, additions, subtraction, absolute value and comparison
// with its selection as the wide bank kernels make (two resonators, a peak
// follower, the carrier-envelope product and its place in the output sum), in
// the same vector width over the same 128 lanes the bank runs at 127 bands,
// but with every recurrence broken: the previous samples' values are opaque
// registers that never change, so no operation waits on another's latency
// and only the execution ports limit the speed. Measurement only: the
// results mean nothing.
#pragma once

#include <cstdint>

namespace vocoder_bound {

inline constexpr int kLanes = 128;

struct BoundState {
    alignas(64) float gain[kLanes], feedback1[kLanes], feedback2[kLanes];
    alignas(64) float modPrev1[kLanes], modPrev2[kLanes], envelope[kLanes], carPrev1[kLanes], carPrev2[kLanes];
    alignas(64) float sums[kLanes];  // each lane's sum of products, so that nothing is dead
    float attack = 0.0f, decay = 0.0f;
};

// 16 lanes per vector (AVX-512) and 8 (AVX2); each is compiled in its
// level's region and may run only where the CPU runs that level.
void runBoundAvx512(BoundState& state, const float* carrier, const float* modulator, int32_t frames);
void runBoundAvx2(BoundState& state, const float* carrier, const float* modulator, int32_t frames);

}  // namespace vocoder_bound
