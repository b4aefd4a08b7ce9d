// The bound's loop, for one level's `Ops` (the bank kernels' operations from
// vocoder_lane_ops.h, and opaque(v): an empty asm that makes v unknown to the
// compiler without any instruction, so nothing is hoisted out of the loop yet
// nothing waits). Level code: included only inside a level's region
// (kernel_choice.h) and instantiated only with that file's own Ops.
#pragma once

#include "vocoder_bound.h"

namespace vocoder_bound {

template <class Ops>
void runBound(BoundState& s, const float* carrier, const float* modulator, int frames) {
    using V = typename Ops::V;
    constexpr int W = Ops::W;
    const V attack = Ops::broadcast(s.attack);
    const V decay = Ops::broadcast(s.decay);
    for (int base = 0; base < kLanes; base += W) {
        const V gain = Ops::load(s.gain + base), fb1 = Ops::load(s.feedback1 + base),
                fb2 = Ops::load(s.feedback2 + base);
        V modP1 = Ops::load(s.modPrev1 + base), modP2 = Ops::load(s.modPrev2 + base);
        V env = Ops::load(s.envelope + base);
        V carP1 = Ops::load(s.carPrev1 + base), carP2 = Ops::load(s.carPrev2 + base);
        V sum = Ops::broadcast(0.0f);
        for (int i = 0; i < frames; ++i) {
            // The recurrences, broken: last sample's values are never this sample's results.
            Ops::opaque(modP1), Ops::opaque(modP2), Ops::opaque(env), Ops::opaque(carP1), Ops::opaque(carP2);
            const V m = Ops::broadcast(modulator[i]);
            const V c = Ops::broadcast(carrier[i]);
            const V y = Ops::add(Ops::add(Ops::mul(gain, m), Ops::mul(fb1, modP1)), Ops::mul(fb2, modP2));
            const V rectified = Ops::abs(y);
            const V coef = Ops::select(rectified, env, attack, decay);
            const V followed = Ops::add(rectified, Ops::mul(Ops::sub(env, rectified), coef));
            const V z = Ops::add(Ops::add(Ops::mul(gain, c), Ops::mul(fb1, carP1)), Ops::mul(fb2, carP2));
            // One addition per band and sample, as the output sum makes; its
            // chain (one addition a sample per vector) is far shorter than a sample's work.
            sum = Ops::add(sum, Ops::mul(z, followed));
        }
        Ops::store(s.sums + base, sum);
    }
}

}  // namespace vocoder_bound
