// The filter bank across bands: one vector lane per band, so every band's
// recursion runs exactly as in the plain kernel, for one level's `Ops` from
// vocoder_lane_ops.h. Level code: included only inside a level's region
// (kernel_choice.h), after the headers it needs, and instantiated only with
// those Ops, whose anonymous namespace keeps every instance in its own file.
//
// The output sum must add the bands of each sample from k = B down to 1. So
// the bank first runs a tile of samples and keeps each band's product per
// sample; a transpose then puts one band's products of W samples in a vector,
// and the sum runs over the bands with one sample per lane, in band order.
#pragma once

#include "bank_input.h"
#include "vocoder_bank_state.h"

namespace wide_bank {

// Runs chunks `chunk` … chunk + G − 1 (chunk c holds storage indices c·W …
// c·W + W − 1) over n samples, with their state in registers; G chunks are
// interleaved so that their independent recursions overlap.
template <class Ops, int G>
inline void runChunks(VocoderBankState& s, int chunk, int bands, const float* carrier,
                      const float* modulator, int n, typename Ops::V attack,
                      typename Ops::V decay) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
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
    for (int i = 0; i < n; ++i) {
        const V m = Ops::broadcast(modulator[i]);
        const V c = Ops::broadcast(carrier[i]);
        float* products = s.productsBySample + i * kBandStorage + chunk * W;
        for (int j = 0; j < G; ++j) {
            const V y = Ops::add(Ops::add(Ops::mul(gain[j], m), Ops::mul(fb1[j], modP1[j])),
                                 Ops::mul(fb2[j], modP2[j]));
            modP2[j] = modP1[j];
            modP1[j] = y;
            const V rectified = Ops::abs(y);
            // Branch-free: the coefficient is chosen per lane.
            const V coef = Ops::select(rectified, env[j], attack, decay);
            env[j] = Ops::add(rectified, Ops::mul(Ops::sub(env[j], rectified), coef));
            const V z = Ops::add(Ops::add(Ops::mul(gain[j], c), Ops::mul(fb1[j], carP1[j])),
                                 Ops::mul(fb2[j], carP2[j]));
            carP2[j] = carP1[j];
            carP1[j] = z;
            Ops::store(products + j * W, Ops::mul(z, env[j]));
        }
    }
    // Only the running bands keep what the lanes computed: index 0 and the
    // indices above B belong to no running band and stay as they were.
    for (int j = 0; j < G; ++j) {
        const int base = (chunk + j) * W;
        const int first = base == 0 ? 1 : 0;
        const int end = bands - base + 1 < W ? bands - base + 1 : W;
        Ops::storeLanes(s.modPrev1 + base, modP1[j], first, end);
        Ops::storeLanes(s.modPrev2 + base, modP2[j], first, end);
        Ops::storeLanes(s.envelope + base, env[j], first, end);
        Ops::storeLanes(s.carPrev1 + base, carP1[j], first, end);
        Ops::storeLanes(s.carPrev2 + base, carP2[j], first, end);
    }
}

template <class Ops, int G>
void runBank(VocoderBankState& s, int bands, const float* carrier, const float* modulator,
             float* output, int frames) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    constexpr int kLanesPerRow = kBankTile / W;
    static_assert(kBankTile % W == 0 && kBandStorage % W == 0);

    const int chunks = bands / W + 1;  // the chunk holding k = bands is the last one run
    const V attack = Ops::broadcast(s.attackCoef);
    const V decay = Ops::broadcast(s.decayCoef);
    const V divisor = Ops::broadcast(float(bands));
    const V scale = Ops::broadcast(kOutputScale);

    for (int start = 0; start < frames; start += kBankTile) {
        const int n = frames - start < kBankTile ? frames - start : kBankTile;
        // Each chunk reads the tile's inputs again, so they are made safe once here.
        float tileCarrier[kBankTile];
        float tileModulator[kBankTile];
        for (int i = 0; i < n; ++i) {
            tileCarrier[i] = bankInput(carrier[start + i]);
            tileModulator[i] = bankInput(modulator[start + i]);
        }

        // G chunks at once while they last, then single ones.
        int chunk = 0;
        for (; chunk + G <= chunks; chunk += G)
            runChunks<Ops, G>(s, chunk, bands, tileCarrier, tileModulator, n, attack, decay);
        for (; chunk < chunks; ++chunk)
            runChunks<Ops, 1>(s, chunk, bands, tileCarrier, tileModulator, n, attack, decay);

        for (chunk = 0; chunk < chunks; ++chunk)
            for (int first = 0; first < n; first += W)
                Ops::transpose(s.productsBySample + first * kBandStorage + chunk * W, kBandStorage,
                               s.productsByBand + chunk * W * kBankTile + first, kBankTile);

        // One sample per lane, bands added from k = B down to 1 as in the plain kernel.
        V sum[kLanesPerRow];
        for (int l = 0; l < kLanesPerRow; ++l) sum[l] = Ops::broadcast(0.0f);
        for (int k = bands; k >= 1; --k) {
            const float* row = s.productsByBand + k * kBankTile;
            for (int l = 0; l < kLanesPerRow; ++l) sum[l] = Ops::add(sum[l], Ops::load(row + l * W));
        }
        float* tileOutput = output + start;
        for (int l = 0; l < kLanesPerRow && l * W < n; ++l) {
            const V out = Ops::mul(Ops::div(sum[l], divisor), scale);
            Ops::storeLanes(tileOutput + l * W, out, 0, n - l * W < W ? n - l * W : W);
        }
    }
}

}  // namespace wide_bank
