// The filter bank across bands: one vector lane per band, so every band's
// recursion runs exactly as in the plain kernel, for one level's `Ops` from
// vocoder_lane_ops.h. Level code: included only inside a level's region
// (kernel_choice.h), after the headers it needs, and instantiated only with
// those Ops, whose anonymous namespace keeps every instance in its own file.
//
// The output sum must add the bands of each sample from k = B down to 1, so
// it runs with one sample per lane and needs each band's products of W
// samples in one vector: a transpose. Half of it costs no shuffle: each
// product vector is stored as 128-bit blocks of four bands, each block to
// where it belongs (slotOffset), and a store takes any 128-bit lane out of a
// vector by itself. Four loads then hold four bands of W samples, and a
// transpose of 4 × 4 inside each 128-bit lane leaves one band's W samples per
// vector: two shuffles per W products, where a whole W × W transpose takes
// log2(W).
//
// A sum with no transpose at all was tried and measured no faster: lanes
// holding runs of bands, each adding its own to the sum it holds and handing
// it one lane down per step. Lanes then run samples up to W − 1 apart, so a
// block takes W − 1 extra steps with lanes idle at both ends, the inputs are
// unaligned vector loads, and the bands need a lane order of their own.
//
// The bank runs a tile of kBankTile samples for a group of chunks (bands in
// registers), from the top chunk down, and while it runs one group it adds
// up the products of the group before, in the order the sum needs: the
// shuffles and additions of the sum share the execution ports with the
// resonators' arithmetic instead of running in a phase of their own.
#pragma once

#include "bank_input.h"
#include "vocoder_bank_state.h"

namespace wide_bank {

// Floats of one block of four bands over a tile.
inline constexpr int kBlockFloats = 4 * kBankTile;

// Where sample i's four bands go in a block: vector row j = i mod 4 of the
// sample group i / W, 128-bit lane (i mod W) / 4. The in-lane transpose of
// rows 0 … 3 then puts sample i of the group in lane i mod W.
template <int W>
constexpr int slotOffset(int i) {
    return ((i / W) * 4 + i % 4) * W + (i % W) / 4 * 4;
}

// A group of chunks whose products wait to be added: their blocks in `products`.
struct PendingSum {
    const float* products = nullptr;
    int firstBlock = 0;  // the group's blocks are firstBlock … endBlock − 1
    int endBlock = 0;
    int start = 0;       // the tile's first sample in the call
    int frames = 0;      // the tile's samples
    bool lastOfTile = false;
};

// The output sums of a tile's samples, W to a vector.
template <class Ops>
struct SumLanes {
    static constexpr int kGroups = kBankTile / Ops::W;
    typename Ops::V sum[kGroups];
};

// Adds block `block` of sample group g to the sum: its four bands from the
// highest down, those outside 1 … B left out.
template <class Ops, bool kWhole>
[[gnu::always_inline]] inline void addBlock(const float* products, int block, int g, int bands,
                                            typename Ops::V& sum) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    const float* rows = products + block * kBlockFloats + g * 4 * W;
    V b0 = Ops::load(rows), b1 = Ops::load(rows + W), b2 = Ops::load(rows + 2 * W), b3 = Ops::load(rows + 3 * W);
    Ops::transposeInLanes(b0, b1, b2, b3);
    if constexpr (kWhole) {
        sum = Ops::add(Ops::add(Ops::add(Ops::add(sum, b3), b2), b1), b0);
    } else {
        const V bandRows[4] = {b0, b1, b2, b3};
        const int lowest = block * 4;
        for (int t = 3; t >= 0; --t)
            if (lowest + t >= 1 && lowest + t <= bands) sum = Ops::add(sum, bandRows[t]);
    }
}

// Adding up a pending group, one block of four bands for one sample group a
// step: its blocks from the top down, each for every sample group of the
// tile. Steps first … whole − 1 are blocks of four running bands, which need
// no test; the others are the block holding B (unless B ends a block) and
// block 0 (storage index 0 never runs).
template <class Ops>
struct SumSteps {
    static constexpr int kGroups = SumLanes<Ops>::kGroups;
    const float* products = nullptr;
    int topBlock = 0;
    int bands;
    int count = 0;  // steps in all
    int first = 0;  // steps before the whole blocks
    int whole = 0;  // the step after them

    SumSteps(const PendingSum* pending, int bandCount) : bands(bandCount) {
        if (pending == nullptr) return;
        products = pending->products;
        // Blocks above the one holding B have no running band.
        topBlock = pending->endBlock - 1 < bands / 4 ? pending->endBlock - 1 : bands / 4;
        count = (topBlock - pending->firstBlock + 1) * kGroups;
        const int highestWhole = bands % 4 == 3 ? bands / 4 : bands / 4 - 1;
        const int top = highestWhole < topBlock ? highestWhole : topBlock;
        const int bottom = pending->firstBlock > 1 ? pending->firstBlock : 1;
        if (top >= bottom) {
            first = (topBlock - top) * kGroups;
            whole = first + (top - bottom + 1) * kGroups;
        }
    }

    template <bool kWhole>
    [[gnu::always_inline]] void run(int step, SumLanes<Ops>& lanes) const {
        const int g = step % kGroups;
        addBlock<Ops, kWhole>(products, topBlock - step / kGroups, g, bands, lanes.sum[g]);
    }
};

// One resonator step with the last two outputs y[n−1], y[n−2]:
// y = g·x + f1·y[n−1] + f2·y[n−2], added left to right as in the plain
// kernel; they move on by one.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V resonate(typename Ops::V gain, typename Ops::V fb1,
                                                       typename Ops::V fb2, typename Ops::V x,
                                                       typename Ops::V& previous1, typename Ops::V& previous2) {
    const typename Ops::V y =
        Ops::add(Ops::add(Ops::mul(gain, x), Ops::mul(fb1, previous1)), Ops::mul(fb2, previous2));
    previous2 = previous1;
    previous1 = y;
    return y;
}

// Stores the lanes of chunk storage indices base … base + W − 1 that belong to
// a running band: index 0 and the indices above B keep what they hold.
template <class Ops>
[[gnu::always_inline]] inline void storeRunning(float* array, int base, int bands, typename Ops::V v) {
    constexpr int W = Ops::W;
    const int first = base == 0 ? 1 : 0;
    const int end = bands - base + 1 < W ? bands - base + 1 : W;
    Ops::storeLanes(array + base, v, first, end);
}

// Runs chunks `chunk` … chunk + G − 1 (chunk c holds storage indices c·W …
// c·W + W − 1) over n samples, with their state in registers; G chunks are
// interleaved so that their independent recursions overlap, and between
// samples the steps of the pending sum.
template <class Ops, int G>
inline void runChunks(VocoderBankState& s, int chunk, int bands, const float* carrier, const float* modulator,
                      int n, typename Ops::V attack, typename Ops::V decay, float* products,
                      const PendingSum* pending, SumLanes<Ops>& lanes) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    constexpr int kBlocksPerChunk = W / 4;
    V gain[G], fb1[G], fb2[G], modP1[G], modP2[G], env[G], carP1[G], carP2[G];
    for (int j = 0; j < G; ++j) {
        const int base = (chunk + j) * W;
        gain[j] = Ops::load(s.bandGain + base);
        fb1[j] = Ops::load(s.feedback1 + base);
        fb2[j] = Ops::load(s.feedback2 + base);
        modP1[j] = Ops::load(s.modPrev1 + base);
        modP2[j] = Ops::load(s.modPrev2 + base);
        env[j] = Ops::load(s.envelope + base);
        carP1[j] = Ops::load(s.carPrev1 + base);
        carP2[j] = Ops::load(s.carPrev2 + base);
    }
    float* const chunkBlocks = products + chunk * kBlocksPerChunk * kBlockFloats;
    auto sample = [&](int i) __attribute__((always_inline)) {
        const V m = Ops::broadcast(modulator[i]);
        const V c = Ops::broadcast(carrier[i]);
        float* const slot = chunkBlocks + slotOffset<W>(i);
        for (int j = 0; j < G; ++j) {
            const V y = resonate<Ops>(gain[j], fb1[j], fb2[j], m, modP1[j], modP2[j]);
            const V rectified = Ops::abs(y);
            // Branch-free: the coefficient is chosen per lane.
            const V coef = Ops::select(rectified, env[j], attack, decay);
            env[j] = Ops::add(rectified, Ops::mul(Ops::sub(env[j], rectified), coef));
            const V z = resonate<Ops>(gain[j], fb1[j], fb2[j], c, carP1[j], carP2[j]);
            Ops::storeBlocks(slot + j * kBlocksPerChunk * kBlockFloats, kBlockFloats, Ops::mul(z, env[j]));
        }
    };

    // The pending steps: any partial block at the top before the samples, the
    // whole blocks spread over the sample pairs, the rest after them.
    const SumSteps<Ops> steps(pending, bands);
    int step = 0;
    for (; step < steps.first; ++step) steps.template run<false>(step, lanes);
    const int pairs = n / 2;
    const int wholePerPair = pairs > 0 ? (steps.whole - step + pairs - 1) / pairs : 0;
    int i = 0;
    if (n == kBankTile && wholePerPair <= 1) {
        // The usual case, with the tile's length known to the compiler.
#pragma GCC unroll 16
        for (i = 0; i < kBankTile; i += 2) {
            sample(i);
            sample(i + 1);
            if (step < steps.whole) steps.template run<true>(step++, lanes);
        }
    } else {
        for (; i + 1 < n; i += 2) {
            sample(i);
            sample(i + 1);
            for (int k = 0; k < wholePerPair && step < steps.whole; ++k) steps.template run<true>(step++, lanes);
        }
        if (i < n) sample(i);
    }
    for (; step < steps.whole; ++step) steps.template run<true>(step, lanes);
    for (; step < steps.count; ++step) steps.template run<false>(step, lanes);

    for (int j = 0; j < G; ++j) {
        const int base = (chunk + j) * W;
        storeRunning<Ops>(s.modPrev1, base, bands, modP1[j]);
        storeRunning<Ops>(s.modPrev2, base, bands, modP2[j]);
        storeRunning<Ops>(s.envelope, base, bands, env[j]);
        storeRunning<Ops>(s.carPrev1, base, bands, carP1[j]);
        storeRunning<Ops>(s.carPrev2, base, bands, carP2[j]);
    }
}

// The finished sums of a tile, as output: (sum / B) × 15.
template <class Ops>
inline void writeTile(SumLanes<Ops>& lanes, const PendingSum& pending, typename Ops::V divisor,
                      typename Ops::V scale, float* output) {
    constexpr int W = Ops::W;
    float* tileOutput = output + pending.start;
    for (int g = 0; g < SumLanes<Ops>::kGroups && g * W < pending.frames; ++g) {
        const typename Ops::V out = Ops::mul(Ops::div(lanes.sum[g], divisor), scale);
        const int left = pending.frames - g * W;
        Ops::storeLanes(tileOutput + g * W, out, 0, left < W ? left : W);
        lanes.sum[g] = Ops::broadcast(0.0f);
    }
}

template <class Ops, int G>
void runBank(VocoderBankState& s, int bands, const float* carrier, const float* modulator, float* output,
             int frames) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    constexpr int kBlocksPerChunk = W / 4;
    static_assert(kBankTile % W == 0 && kBandStorage % W == 0 && W % 4 == 0);

    const int chunks = bands / W + 1;  // the chunk holding k = bands is the last one run
    const V attack = Ops::broadcast(s.attackCoef);
    const V decay = Ops::broadcast(s.decayCoef);
    const V divisor = Ops::broadcast(float(bands));
    const V scale = Ops::broadcast(kOutputScale);

    SumLanes<Ops> lanes;
    for (V& sum : lanes.sum) sum = Ops::broadcast(0.0f);
    // The group of chunks that ran last: its products are added up while the
    // next group runs, in the next tile if it was the tile's lowest.
    PendingSum pending;
    bool havePending = false;

    for (int start = 0, tile = 0; start < frames; start += kBankTile, ++tile) {
        const int n = frames - start < kBankTile ? frames - start : kBankTile;
        // Each chunk reads the tile's inputs again, so they are made safe once here.
        float tileCarrier[kBankTile];
        float tileModulator[kBankTile];
        for (int i = 0; i < n; ++i) {
            tileCarrier[i] = bankInput(carrier[start + i]);
            tileModulator[i] = bankInput(modulator[start + i]);
        }
        // With one group of chunks, tiles alternate between two areas, so
        // that the group never writes the blocks it left pending in the tile
        // before; with more, the pending group's blocks are another group's.
        float* const products = s.products[chunks > G ? 0 : tile & 1];

        // The top chunks first, as the sum needs them: any odd one alone, then G at once.
        for (int top = chunks; top > 0;) {
            const int count = top % G != 0 ? 1 : G;
            const int chunk = top - count;
            const PendingSum* waiting = havePending ? &pending : nullptr;
            if (count == G)
                runChunks<Ops, G>(s, chunk, bands, tileCarrier, tileModulator, n, attack, decay, products, waiting,
                                  lanes);
            else
                runChunks<Ops, 1>(s, chunk, bands, tileCarrier, tileModulator, n, attack, decay, products, waiting,
                                  lanes);
            if (havePending && pending.lastOfTile) writeTile<Ops>(lanes, pending, divisor, scale, output);
            pending = {products, chunk * kBlocksPerChunk, top * kBlocksPerChunk, start, n, chunk == 0};
            havePending = true;
            top = chunk;
        }
    }
    if (havePending) {
        const SumSteps<Ops> steps(&pending, bands);
        for (int step = 0; step < steps.count; ++step) steps.template run<false>(step, lanes);
        writeTile<Ops>(lanes, pending, divisor, scale, output);
    }
}

// The carrier resonators alone: chunks of W bands, G at once with their
// state in registers, over all the samples in turn.
template <class Ops, int G>
void runCarrier(VocoderBankState& s, int bands, const float* carrier, int frames) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    constexpr int kSpan = 256;
    const int chunks = bands / W + 1;
    for (int start = 0; start < frames; start += kSpan) {
        const int n = frames - start < kSpan ? frames - start : kSpan;
        float safe[kSpan];
        for (int i = 0; i < n; ++i) safe[i] = bankInput(carrier[start + i]);
        for (int chunk = 0; chunk < chunks; chunk += G) {
            V gain[G], fb1[G], fb2[G], carP1[G], carP2[G];
            for (int j = 0; j < G; ++j) {
                // Chunks past the last run as copies of it and store nothing.
                const int base = (chunk + j < chunks ? chunk + j : chunks - 1) * W;
                gain[j] = Ops::load(s.bandGain + base);
                fb1[j] = Ops::load(s.feedback1 + base);
                fb2[j] = Ops::load(s.feedback2 + base);
                carP1[j] = Ops::load(s.carPrev1 + base);
                carP2[j] = Ops::load(s.carPrev2 + base);
            }
            for (int i = 0; i < n; ++i) {
                const V c = Ops::broadcast(safe[i]);
                for (int j = 0; j < G; ++j) resonate<Ops>(gain[j], fb1[j], fb2[j], c, carP1[j], carP2[j]);
            }
            for (int j = 0; j < G && chunk + j < chunks; ++j) {
                storeRunning<Ops>(s.carPrev1, (chunk + j) * W, bands, carP1[j]);
                storeRunning<Ops>(s.carPrev2, (chunk + j) * W, bands, carP2[j]);
            }
        }
    }
}

}  // namespace wide_bank
