// The network's work on one run of active samples, written once and compiled
// into each level's kernel. Included by the plain kernel's file outside any
// region and by each wider level's file inside its region (kernel_choice.h),
// so everything here stays in an anonymous namespace of the including file.
//
// `LineOps` holds what each level spells out in its own instructions (the
// portable vector forms of comparisons test lane by lane in a baseline build):
// write8(cell, x, feedback), the write of eight consecutive cells of one line,
// cell[j] = float(feedback × double(x[j] + cell[j])), the sum in float, the
// product in double; finiteOrZero8(x), finiteOrZero on eight samples; and
// flushLeaves8(y), whether flushTiny leaves all eight unchanged (magnitudes
// from kFlushLeavesFrom up to infinity). All other arithmetic here is
// element-wise or a serial recurrence, so every level gives the same bits.
//
// Only for inclusion by the reverb's kernel files.

namespace reverb {
namespace {

// An infinite or NaN sample adds nothing to the lines: inside the feedback loop
// it would turn the instance's output into NaN for the rest of its life.
inline float finiteOrZero(float x) {
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}

// Where a line is written at each step of a run: positions pos, pos + 1, ... up to
// its length, then 0, 1, ... (a position left beyond a shortened length is
// written once and then returns to 0). A run is shorter than any line's cycle,
// so it wraps at most once.
struct LineRun {
    int32_t pos;         // written at step 0
    int32_t firstPiece;  // steps before the return to 0

    static LineRun start(int32_t pos, int32_t length) { return {pos, pos <= length ? length - pos + 1 : 1}; }
    // Step t writes here; the tap of step t reads where step t + 1 writes.
    int32_t at(int32_t t) const { return t < firstPiece ? pos + t : t - firstPiece; }
};

// line[w] = feedback × (x + line[w]): the sum in float, the product in double,
// stored as float.
inline float written(double feedback, float x, float old) { return float(feedback * double(x + old)); }

constexpr int32_t kGroup = 8;  // steps taken together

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
// A line's cell at step s is line + offset + s, with one offset before its
// return to 0 and another after; the tap of step s reads the cell of step
// s + 1. The group whose taps (writes) reach the return is the line's read
// (write) turn. So that a turn is one vector like any other group, the eight
// cells after the line's last position hold a copy of positions 0 .. 7 while
// the run lasts: a turn reads and writes them in place of those positions,
// and after the write turn the written copies go back to their positions.
// Those cells lie beyond the line's cycle and get their own values back at
// the end of the run.
template <class LineOps>
class ActiveRun {
public:
    ActiveRun(ReverbState& s, double feedback, const float* in, float* out, int32_t n)
        : s_(s), c_(s.lowpass), feedback_(feedback), in_(in), out_(out), n_(n), grouped_(n / kGroup * kGroup) {
        for (int k = 0; k < kLineCount; ++k) {
            const int32_t length = s.delayLength[k];
            runs_[k] = LineRun::start(s.delayPos[k], length);
            const int32_t returnStep = runs_[k].firstPiece;  // the first step written at position 0
            writeOffset_[k] = readOffset_[k] = runs_[k].pos;
            writeTurn_[k] = readTurn_[k] = kNever;
            if (runs_[k].pos > length) {
                // Left beyond a shortened length: step 0 writes there, and from step 1
                // on the line runs from position 0, so its taps start there too.
                readOffset_[k] = -1;
                writeTurn_[k] = 0;
                restartsBeyondLength_ = true;
            } else if (returnStep <= grouped_) {
                writeTurn_[k] = returnStep / kGroup * kGroup;
                readTurn_[k] = (returnStep - 1) / kGroup * kGroup;
                float* beyond = line(k) + length + 1;
                std::memcpy(keptBeyond_[k], beyond, sizeof keptBeyond_[k]);
                std::memcpy(beyond, line(k), sizeof keptBeyond_[k]);
            }
        }
        mix_[0] = s.x1;
        mix_[1] = s.x0;
    }

    void run() {
        // The recurrence's history stays in locals: as members it went through
        // memory between groups, on the recurrence's path.
        float y1 = s_.y1, y2 = s_.y2;
        int32_t t = 0;
        if (grouped_ > 0) {
            for (int32_t u = 0; u < kAhead && u < grouped_; u += kGroup) {
                prepare(u);
                afterReads(u);
            }
            if (grouped_ == kGroup) feedForward(0);
        }
        // Iterations with a turn to take care of, one bit per group.
        static_assert(kRunLength / kGroup <= 32);
        uint32_t turns = restartsBeyondLength_ ? 1u : 0u;
        for (int k = 0; k < kLineCount; ++k) {
            if (writeTurn_[k] >= 0 && writeTurn_[k] < grouped_) turns |= 1u << (writeTurn_[k] / kGroup);
            if (readTurn_[k] >= kAhead) turns |= 1u << ((readTurn_[k] - kAhead) / kGroup);
        }
        for (; t < grouped_; t += kGroup) {
            if (((turns >> (t / kGroup)) & 1u) == 0) {
                group<false>(t, y1, y2);
                continue;
            }
            if (t == 0 && restartsBeyondLength_) group<true>(t, y1, y2);
            else group<false>(t, y1, y2);
            afterReads(t + kAhead);
            afterWrites(t);
        }
        for (int32_t u = std::max(0, grouped_ - kAhead); u < grouped_; u += kGroup) flushGroup(u);
        for (; t < n_; ++t) singleStep(t, y1, y2);
        s_.y1 = y1;
        s_.y2 = y2;
        finish();
    }

private:
    static constexpr int32_t kNever = -kRunLength - kGroup;  // a turn no group reaches
    // How far ahead of the recurrence the taps and mix run, and how far behind
    // it the flush: two groups, so that no load waits for a store still in flight
    // (a vector stored and read back as scalars, or the reverse).
    static constexpr int32_t kAhead = 2 * kGroup;

    float* line(int k) { return s_.delayLine[k]; }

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

    Floats taps(int k, int32_t u) { return loadGroup(line(k) + (readOffset_[k] + u + 1)); }

    // After the taps of group u: lines whose read turn it was read their positions from now on.
    void afterReads(int32_t u) {
        for (int k = 0; k < kLineCount; ++k)
            if (readTurn_[k] == u) readOffset_[k] = -runs_[k].firstPiece;
    }

    // After the writes of group t: lines whose write turn it was get the cells
    // written beyond their last position back at positions 0, 1, ...
    void afterWrites(int32_t t) {
        for (int k = 0; k < kLineCount; ++k) {
            if (writeTurn_[k] != t) continue;
            const int32_t returnStep = runs_[k].firstPiece;
            if (runs_[k].pos <= s_.delayLength[k])
                std::memmove(line(k), line(k) + s_.delayLength[k] + 1, sizeof(float) * size_t(t + kGroup - returnStep));
            writeOffset_[k] = -returnStep;
        }
    }

    // FirstGroup: group 0 of a run in which a line restarts from beyond its length;
    // that line's group is written cell by cell.
    template <bool FirstGroup>
    void group(int32_t t, float& y1, float& y2) {
        const Floats x = LineOps::finiteOrZero8(loadGroup(in_ + t));
        if (t + kAhead < grouped_) prepare(t + kAhead);
        else if (t + kAhead == grouped_) feedForward(t + kGroup);  // the last group's, with no taps after it
        for (int32_t j = 0; j < kGroup; ++j) lowpassStep(forward_[t + j], y1, y2, out_[t + j]);
        for (int k = 0; k < kLineCount; ++k) {
            if (FirstGroup && runs_[k].pos > s_.delayLength[k]) {
                float xs[kGroup];
                storeGroup(xs, x);
                for (int32_t j = 0; j < kGroup; ++j) writeCell(k, t + j, xs[j]);
            } else {
                LineOps::write8(line(k) + (writeOffset_[k] + t), x, feedback_);
            }
        }
        if (t >= kAhead) flushGroup(t - kAhead);
    }

    void flushGroup(int32_t t) {
        const Floats y = loadGroup(out_ + t);
        if (!LineOps::flushLeaves8(y)) storeGroup(out_ + t, flushTinyGroup(y));
    }

    // The steps after the last whole group, one at a time.
    void singleStep(int32_t t, float& y1, float& y2) {
        const float x = finiteOrZero(in_[t]);
        float sum = line(kLineCount - 1)[runs_[kLineCount - 1].at(t + 1)];
        for (int k = kLineCount - 2; k >= 0; --k) sum = sum + line(k)[runs_[k].at(t + 1)];
        mix_[t + 2] = 0.1f * sum;
        forward_[t] = c_.a0 * mix_[t + 2] + c_.a1 * mix_[t + 1] + c_.a2 * mix_[t];
        lowpassStep(forward_[t], y1, y2, out_[t]);
        for (int k = 0; k < kLineCount; ++k) writeCell(k, t, x);
        out_[t] = flushTiny(out_[t]);
    }

    void writeCell(int k, int32_t t, float x) {
        float& cell = line(k)[runs_[k].at(t)];
        cell = written(feedback_, x, cell);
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
            // A read turn is set exactly for the lines whose first positions were copied past their end.
            if (readTurn_[k] != kNever) std::memcpy(line(k) + s_.delayLength[k] + 1, keptBeyond_[k], sizeof keptBeyond_[k]);
            s_.delayPos[k] = int16_t(runs_[k].at(n_));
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
    LineRun runs_[kLineCount];
    // The cell of step s is line + writeOffset_ + s; its tap reads line +
    // readOffset_ + s + 1. Address-sized, so that they add to a step as they are.
    intptr_t writeOffset_[kLineCount], readOffset_[kLineCount];
    int32_t writeTurn_[kLineCount], readTurn_[kLineCount];
    float keptBeyond_[kLineCount][kGroup];  // what the cells beyond a turning line held
    float mix_[kRunLength + 2];  // the two older lowpass inputs, then this run's sums
    float forward_[kRunLength];
};

template <class LineOps>
inline void runActiveWith(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    ActiveRun<LineOps>(s, feedback, in, out, n).run();
}

}  // namespace
}  // namespace reverb
