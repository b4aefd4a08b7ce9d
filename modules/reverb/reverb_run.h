// The network's work on one run of active samples, written once and compiled
// into each level's kernel. Included by the plain kernel's file outside any
// region and by each wider level's file inside its region (kernel_choice.h),
// so everything here stays in an anonymous namespace of the including file.
//
// `LineOps` holds what each level spells out in its own instructions (the
// portable vector forms of comparisons test lane by lane in a baseline build):
// write8(cell, second, x, feedback), the write of eight consecutive cells of
// one line, cell[j] = float(feedback × double(x[j] + cell[j])), the sum in
// float, the product in double, each value stored at cell[j] and at second[j];
// finiteOrZero8(x), finiteOrZero on eight samples; flushLeaves8(y), whether
// flushTiny leaves all eight unchanged (magnitudes from kFlushLeavesFrom up to
// infinity); and allAudible(in, out, n), whether at every i < n in[i] or
// out[i] is audible. All other arithmetic here is element-wise or a serial
// recurrence, so every level gives the same bits.
//
// Only for inclusion by the reverb's kernel files.

namespace reverb {
namespace {

// An infinite or NaN sample adds nothing to the lines: inside the feedback loop
// it would turn the instance's output into NaN for the rest of its life.
inline float finiteOrZero(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}

// line[w] = feedback × (x + line[w]): the sum in float, the product in double,
// stored as float.
inline float written(double feedback, float x, float old) { return float(feedback * double(x + old)); }

constexpr int32_t kGroup = 8;  // steps taken together
static_assert(kLineLead >= kGroup - 1, "a group crossing the end of the first cycle lays the second place of its first cells in the lead");
// A run reads positions past the end of the first cycle through their second
// place, fewer than kRunLength of them; a group crossing that end keeps no
// second place for the up to seven positions it writes before it, and no run
// may read those there.
static_assert(kRunLength + kGroup <= kShortestLength, "a run reads only second places that are kept");

using Floats = float __attribute__((vector_size(kGroup * sizeof(float))));
using Doubles = double __attribute__((vector_size(kGroup * sizeof(double))));

// Vectors of eight are passed only between always-inline functions and
// reinterpreted with __builtin_bit_cast, not std::bit_cast: a real call with a
// 256-bit vector in a function built without AVX is one clang refuses.
[[gnu::always_inline]] inline Floats loadGroup(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void storeGroup(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }

// flushTiny on eight samples.
[[gnu::always_inline]] inline Floats flushTinyGroup(Floats y) {
    return __builtin_convertvector((__builtin_convertvector(y, Doubles) + kFlushOffset) - kFlushOffset, Floats);
}

// A run of the network, one group of eight steps at a time. Every group's
// work but the lowpass recurrence is independent of it, so each group's
// recurrence is woven with the taps and mix of the group two ahead, its own
// line writes and the flush of the group two behind, which run while it waits
// on its own results.
//
// Step s of a run writes line k at its position start + s counted on past the
// line's last position (the cycle held twice makes that one run of cells, see
// ReverbState), and its tap reads the cell step s + 1 writes. Each write goes
// to both places of its positions: a group of eight cells with its second
// place after it, or, for a group crossing the end of the first cycle or lying
// beyond it, before it.
template <class LineOps>
class ActiveRun {
public:
    ActiveRun(ReverbState& s, double feedback, const float* in, float* out, int32_t n)
        : s_(s), c_(s.lowpass), feedback_(feedback), in_(in), out_(out), n_(n), grouped_(n / kGroup * kGroup) {
        for (int k = 0; k < kLineCount; ++k) {
            cycle_[k] = s.delayLength[k] + 1;
            cells_[k] = lineCells(s, k);
            // Left beyond a shortened length: step 0 writes there, and from step 1
            // on the line runs from position 0, so its taps start there too.
            start_[k] = s.delayPos[k] < cycle_[k] ? s.delayPos[k] : -1;
            restartsBeyondLength_ = restartsBeyondLength_ || start_[k] < 0;
            runCells_[k] = cells_[k] + start_[k];
            twoCycles_[k] = 2 * cycle_[k];
            flipAt_[k] = cycle_[k] - (kGroup - 1) - start_[k];
        }
        forward_ = s.runRows + rowsOffset(s.runRows, in, out);
        mix_ = forward_ + kRunRowGap;
        mix_[0] = s.x1;
        mix_[1] = s.x0;
    }

    void run() {
        // The recurrence's history stays in locals: as members it went through
        // memory between groups, on the recurrence's path.
        float y1 = s_.y1, y2 = s_.y2;
        int32_t t = 0;
        if (grouped_ > 0) {
            for (int32_t u = 0; u < kAhead && u < grouped_; u += kGroup) prepare(u);
            if (grouped_ == kGroup) feedForward(0);
            if (restartsBeyondLength_) {
                group<true>(0, y1, y2);
                t = kGroup;
            }
        }
        for (; t < grouped_; t += kGroup) group<false>(t, y1, y2);
        for (int32_t u = std::max(0, grouped_ - kAhead); u < grouped_; u += kGroup) flushGroup(u);
        for (; t < n_; ++t) singleStep(t, y1, y2);
        s_.y1 = y1;
        s_.y2 = y2;
        finish();
    }

private:
    // Where in runRows the outputs' row starts, in floats. Its accesses and
    // the sums' row's move in step with those of the input and output buffers,
    // so each pair keeps its distance modulo 4096 bytes for the whole run: the
    // rows go round the midpoint of the longer arc between the input and the
    // output buffer on that circle, which keeps every pair at least 480 bytes
    // apart there (a step's accesses span some 100).
    static intptr_t rowsOffset(const float* rows, const float* in, const float* out) {
        constexpr uintptr_t kCircle = 4096;
        const uintptr_t a = reinterpret_cast<uintptr_t>(in) % kCircle, b = reinterpret_cast<uintptr_t>(out) % kCircle;
        const uintptr_t fromAToB = (b - a) % kCircle;
        const uintptr_t middle = fromAToB >= kCircle / 2 ? a + fromAToB / 2 : b + (kCircle - fromAToB) / 2;
        const uintptr_t start = (middle - sizeof(float) * kRunRowGap / 2) % kCircle;
        return intptr_t((start - reinterpret_cast<uintptr_t>(rows)) % kCircle / sizeof(float));
    }

    // How far ahead of the recurrence the taps and mix run, and how far behind
    // it the flush: two groups, so that no load waits for a store still in flight
    // (a vector stored and read back as scalars, or the reverse).
    static constexpr int32_t kAhead = 2 * kGroup;

    // The taps of steps u .. u + 7 summed from line 7 down to line 0 and scaled
    // into mix_; then the feed-forward lowpass terms of the group before, whose
    // three inputs a step (this group's sums among them would be read back while
    // still being stored).
    void prepare(int32_t u) {
        Floats sum = taps(kLineCount - 1, u);
        for (int k = kLineCount - 2; k >= 0; --k) sum = sum + taps(k, u);
        storeGroup(mix_ + 2 + u, 0.1f * sum);
        if (u >= kGroup) feedForward(u - kGroup);
    }

    // forward_ of steps v .. v + 7 from their inputs in mix_: a0·x0 + a1·x1 + a2·x2.
    void feedForward(int32_t v) {
        const Floats x0 = loadGroup(mix_ + 2 + v), x1 = loadGroup(mix_ + 1 + v), x2 = loadGroup(mix_ + v);
        storeGroup(forward_ + v, c_.a0 * x0 + c_.a1 * x1 + c_.a2 * x2);
    }

    Floats taps(int k, int32_t u) { return loadGroup(runCells_[k] + (u + 1)); }

    // FirstGroup: group 0 of a run in which a line restarts from beyond its length;
    // that line's group is written cell by cell.
    template <bool FirstGroup>
    void group(int32_t t, float& y1, float& y2) {
        const Floats x = LineOps::finiteOrZero8(loadGroup(in_ + t));
        if (t + kAhead < grouped_) prepare(t + kAhead);
        else if (t + kAhead == grouped_) feedForward(t + kGroup);  // the last group's, with no taps after it
        // Each output goes where its feed-forward term was: the recurrence then
        // stores only where nothing it loads can seem to lie (a store 4096 bytes
        // from a later load, in a host's buffer, held that load up to the store).
        for (int32_t j = 0; j < kGroup; ++j) lowpassStep(forward_[t + j], y1, y2, forward_[t + j]);
        for (int k = 0; k < kLineCount; ++k) {
            if (FirstGroup && start_[k] < 0) {
                float xs[kGroup];
                storeGroup(xs, x);
                for (int32_t j = 0; j < kGroup; ++j) writeCell(k, t + j, xs[j]);
                continue;
            }
            // Branch-free: a line's second place moves once a run, at a step no
            // predictor could know. Up to seven cells before the end of the first
            // cycle it follows the first place; from there on it lies a cycle before.
            const intptr_t before = (intptr_t(t) - flipAt_[k]) >> (sizeof(intptr_t) * 8 - 1);
            const intptr_t second = (twoCycles_[k] & before) - cycle_[k];
            float* const cell = runCells_[k] + t;
            LineOps::write8(cell, cell + second, x, feedback_);
        }
        if (t >= kAhead) flushGroup(t - kAhead);
    }

    // The outputs of steps t .. t + 7, flushed, to the output buffer.
    void flushGroup(int32_t t) {
        const Floats y = loadGroup(forward_ + t);
        storeGroup(out_ + t, LineOps::flushLeaves8(y) ? y : flushTinyGroup(y));
    }

    // The steps after the last whole group, one at a time.
    void singleStep(int32_t t, float& y1, float& y2) {
        const float x = finiteOrZero(in_[t]);
        float sum = tap(kLineCount - 1, t);
        for (int k = kLineCount - 2; k >= 0; --k) sum = sum + tap(k, t);
        mix_[t + 2] = 0.1f * sum;
        forward_[t] = c_.a0 * mix_[t + 2] + c_.a1 * mix_[t + 1] + c_.a2 * mix_[t];
        lowpassStep(forward_[t], y1, y2, out_[t]);
        for (int k = 0; k < kLineCount; ++k) writeCell(k, t, x);
        out_[t] = flushTiny(out_[t]);
    }

    float tap(int k, int32_t t) const { return cells_[k][start_[k] + t + 1]; }

    // Step t's write of line k, at both places of its position.
    void writeCell(int k, int32_t t, float x) {
        if (start_[k] < 0 && t == 0) {
            float& cell = s_.pastCycle[k][s_.delayPos[k]];
            cell = written(feedback_, x, cell);
            return;
        }
        const intptr_t at = start_[k] + t;
        const intptr_t position = at < cycle_[k] ? at : at - cycle_[k];
        const float value = written(feedback_, x, cells_[k][position]);
        cells_[k][position] = value;
        cells_[k][position + cycle_[k]] = value;
    }

    // y = a0·x0 + a1·x1 + a2·x2 − b1·y1 − b2·y2, left to right in float, the
    // feed-forward part already in `forward`; y is stored unflushed (the history keeps it so).
    void lowpassStep(float forward, float& y1, float& y2, float& y) {
        y = forward - c_.b1 * y1 - c_.b2 * y2;
        y2 = y1;
        y1 = y;
    }

    void finish() {
        for (int k = 0; k < kLineCount; ++k) {
            const intptr_t at = start_[k] + n_;  // below two cycles: a run is shorter than any cycle
            s_.delayPos[k] = int16_t(at < cycle_[k] ? at : at - cycle_[k]);
        }
        s_.x0 = mix_[n_ + 1];
        s_.x1 = mix_[n_];
        s_.heldOut = out_[n_ - 1];
    }

    ReverbState& s_;
    const LowpassCoefficients c_;
    const double feedback_;
    const float* const in_;
    float* const out_;
    const int32_t n_;
    const int32_t grouped_;
    bool restartsBeyondLength_ = false;
    float* cells_[kLineCount];  // position 0
    intptr_t cycle_[kLineCount];  // address-sized, as are the others, so that they add to a step as they are
    // The position of step 0, or −1 for a line restarting from beyond its length
    // (step 0 writes there, step s ≥ 1 at position s − 1).
    int32_t start_[kLineCount];
    float* runCells_[kLineCount];  // the cell of step 0 (step t writes runCells_ + t)
    intptr_t twoCycles_[kLineCount];
    intptr_t flipAt_[kLineCount];  // groups from this step on have their second place a cycle before
    float* mix_;      // the two older lowpass inputs, then this run's sums
    float* forward_;  // the feed-forward terms, each replaced by its step's output
};

// A sample counts as sound when it is neither zero nor NaN: one ordered comparison.
inline bool audible(float sample) { return std::fabs(sample) > 0.0f; }

// flags[i] = 1 where the network runs: the input or the output buffer holds sound.
// A branch-free pass, so that it vectorises; silence then costs little more than this.
inline void markActive(const float* in, const float* out, uint8_t* flags, int32_t n) {
    for (int32_t i = 0; i < n; ++i) flags[i] = uint8_t(int(audible(in[i])) | int(audible(out[i])));
}

// The first index in [from, to) whose flag is not `flag`, or `to`; eight flags at a time.
inline int32_t firstNot(const uint8_t* flags, uint8_t flag, int32_t from, int32_t to) {
    const uint64_t all = flag != 0 ? 0x0101010101010101ull : 0;
    int32_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t group;
        std::memcpy(&group, flags + i, sizeof group);
        if (group != all) break;
    }
    while (i < to && flags[i] == flag) ++i;
    return i;
}

// Out of line: the stretch kernel calls it from two places.
template <class LineOps>
[[gnu::noinline]] void runActive(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    ActiveRun<LineOps>(s, feedback, in, out, n).run();
}

// The stretch kernel's body. The activity is settled before any output of the
// stretch is written: the test reads the output buffer as the block found it.
template <class LineOps>
inline void runStretchWith(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    // A quiet first sample sends silence straight to the flags; while sound plays,
    // one pass that keeps no flags finds every sample active.
    if ((audible(in[0]) || audible(out[0])) && LineOps::allAudible(in, out, n)) {
        runActive<LineOps>(s, feedback, in, out, n);
        return;
    }
    uint8_t flags[kRunLength];
    markActive(in, out, flags, n);
    int32_t i = 0;
    while (i < n) {
        // Where the network stands still, the output repeats the held output
        // (a flushed value, which flushing again leaves unchanged).
        const int32_t activeFrom = firstNot(flags, 0, i, n);
        std::fill(out + i, out + activeFrom, s.heldOut);
        if (activeFrom == n) break;
        const int32_t quietFrom = firstNot(flags, 1, activeFrom, n);
        runActive<LineOps>(s, feedback, in + activeFrom, out + activeFrom, quietFrom - activeFrom);
        i = quietFrom;
    }
}

}  // namespace
}  // namespace reverb
