#include "reverb_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kernel_choice.h"

namespace reverb {
namespace {

// The bodies below are written once and compiled into each level's kernel, so
// that the compiler vectorises them for that level's instruction set. All
// arithmetic is element-wise or a serial recurrence, so every width gives the
// same bits.

// An infinite or NaN sample adds nothing to the lines: inside the feedback loop
// it would turn the instance's output into NaN for the rest of its life.
KERNEL_BODY float finiteOrZero(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}

// Where a line is written at each step of a run: positions pos, pos + 1, ... up to
// its length, then 0, 1, ... (a position left beyond a shortened length is
// written once and then returns to 0). A run is shorter than any line's cycle,
// so it wraps at most once.
struct LineRun {
    int32_t pos;         // written at step 0
    int32_t firstPiece;  // steps before the return to 0

    KERNEL_BODY static LineRun start(int32_t pos, int32_t length) {
        return {pos, pos <= length ? length - pos + 1 : 1};
    }
    // Step t writes here; the tap of step t reads where step t + 1 writes.
    KERNEL_BODY int32_t at(int32_t t) const { return t < firstPiece ? pos + t : t - firstPiece; }
};

// Adds one line's taps for steps 0 to n − 1 to the sums (the first line of the
// sum copies them). Runs before any line is written: within a run every tap
// still holds its old value.
template <bool FirstLine>
KERNEL_BODY void tapLine(const float* __restrict line, LineRun run, float* __restrict sums, int32_t n) {
    const int32_t beforeWrap = std::min(n, run.firstPiece - 1);
    const float* tap = line + run.pos + 1;
    if constexpr (FirstLine) {
        std::memcpy(sums, tap, sizeof(float) * size_t(beforeWrap));
        std::memcpy(sums + beforeWrap, line, sizeof(float) * size_t(n - beforeWrap));
    } else {
        int32_t t = 0;
        for (; t < beforeWrap; ++t) sums[t] = sums[t] + tap[t];
        for (; t < n; ++t) sums[t] = sums[t] + line[t - beforeWrap];
    }
}

// line[w] = feedback × (x + line[w]): the sum in float, the product in double,
// stored as float.
KERNEL_BODY float written(double feedback, float x, float old) { return float(feedback * double(x + old)); }

// Writes steps t to t + 7 of one line, as one vector where they are contiguous.
KERNEL_BODY void writeGroup(float* __restrict line, LineRun run, const float* __restrict input, int32_t t,
                            double feedback) {
    constexpr int32_t kGroup = 8;
    if (t + kGroup <= run.firstPiece || t >= run.firstPiece) {
        // Spelt out as vectors: element-wise, so the same bits as written() per sample.
        using Floats = float __attribute__((vector_size(kGroup * sizeof(float))));
        using Doubles = double __attribute__((vector_size(kGroup * sizeof(double))));
        float* cell = line + run.at(t);
        Floats x, old;
        std::memcpy(&x, input + t, sizeof x);
        std::memcpy(&old, cell, sizeof old);
        const Doubles product = __builtin_convertvector(x + old, Doubles) * feedback;
        const Floats result = __builtin_convertvector(product, Floats);
        std::memcpy(cell, &result, sizeof result);
    } else {
        for (int32_t j = 0; j < kGroup; ++j) line[run.at(t + j)] = written(feedback, input[t + j], line[run.at(t + j)]);
    }
}

// One step of the recurrence (y stored unflushed: the history keeps it so).
KERNEL_BODY void lowpassStep(const LowpassCoefficients& c, float forward, float& y1, float& y2, float& y) {
    y = forward - c.b1 * y1 - c.b2 * y2;
    y2 = y1;
    y1 = y;
}

KERNEL_BODY void runActive(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    float input[kRunLength];
    float mix[kRunLength + 2];  // the two older lowpass inputs, then this run's sums
    float forward[kRunLength];
    for (int32_t t = 0; t < n; ++t) input[t] = finiteOrZero(in[t]);

    LineRun runs[kLineCount];
    for (int k = 0; k < kLineCount; ++k) runs[k] = LineRun::start(s.delayPos[k], s.delayLength[k]);

    // Lines 7 down to 0, so that every sum adds them in that order.
    float* sums = mix + 2;
    tapLine<true>(s.delayLine[7], runs[7], sums, n);
    for (int k = kLineCount - 2; k >= 0; --k) tapLine<false>(s.delayLine[k], runs[k], sums, n);
    for (int32_t t = 0; t < n; ++t) sums[t] = 0.1f * sums[t];

    // y = a0·x0 + a1·x1 + a2·x2 − b1·y1 − b2·y2, left to right in float. The
    // feed-forward part does not depend on earlier outputs, so it is done for
    // the whole run first; only the two feedback terms remain serial.
    const LowpassCoefficients c = s.lowpass;
    mix[0] = s.x1;
    mix[1] = s.x0;
    for (int32_t t = 0; t < n; ++t) forward[t] = c.a0 * mix[t + 2] + c.a1 * mix[t + 1] + c.a2 * mix[t];

    // The serial recurrence, with the line writes (independent of it) woven in
    // so that they run while it waits on its own results.
    float y1 = s.y1;
    float y2 = s.y2;
    int32_t step = 0;
    for (; step + 8 <= n; step += 8) {
        for (int32_t j = 0; j < 8; ++j) lowpassStep(c, forward[step + j], y1, y2, out[step + j]);
        for (int k = 0; k < kLineCount; ++k) writeGroup(s.delayLine[k], runs[k], input, step, feedback);
    }
    for (; step < n; ++step) {
        lowpassStep(c, forward[step], y1, y2, out[step]);
        for (int k = 0; k < kLineCount; ++k) {
            float& cell = s.delayLine[k][runs[k].at(step)];
            cell = written(feedback, input[step], cell);
        }
    }
    for (int k = 0; k < kLineCount; ++k) s.delayPos[k] = int16_t(runs[k].at(n));

    s.y1 = y1;
    s.y2 = y2;
    // Flushed apart from the recurrence, so that it vectorises.
    for (int32_t t = 0; t < n; ++t) out[t] = flushTiny(out[t]);
    s.x0 = mix[n + 1];
    s.x1 = mix[n];
    s.heldOut = out[n - 1];
}

void runActivePlain(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    runActive(s, feedback, in, out, n);
}

}  // namespace

#if KERNELS_WIDE
KERNELS_AVX2_BEGIN
namespace {
void runActiveAvx2(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    runActive(s, feedback, in, out, n);
}
}  // namespace
KERNELS_END
#endif

// An AVX-512 build of the same kernel measured slower than the AVX2 one (the
// run's time goes to the serial lowpass, and eight-sample groups gain nothing
// from wider registers), so the AVX2 kernel serves the AVX-512 level as well.
const kernels::Table<ActiveRunKernel> kActiveRunKernels = {
    &runActivePlain,
#if KERNELS_WIDE
    &runActiveAvx2,
#else
    nullptr,
#endif
    nullptr,
};

}  // namespace reverb
