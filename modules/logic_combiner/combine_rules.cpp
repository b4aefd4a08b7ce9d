#include "combine_rules.h"

#include <cstring>
#include <limits>

namespace combine {

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// w ← w² + w, with the square from pow as the rule defines it.
double squareStep(double w) { return std::pow(w, 2.0) + w; }

// Exact turns of rule 25 run in batches. Any start from 1/100 upwards
// overflows within the first batch. A jump ahead stops where the reciprocal
// 1/w is kSettleReciprocal, from where fewer than 280 turns reach infinity, so
// the second batch always settles.
constexpr int kFirstTurns = 128;
constexpr int kLastTurns = 320;
constexpr double kSettleReciprocal = 256.0;

// Runs up to `limit` turns exactly. Stops early once the value is fixed
// (0, infinity, NaN, or a w so small that w² no longer changes it) or has gone
// negative: a w between −1 and 0 stays negative under every further turn, and
// the square root of any negative value is the same NaN.
double exactTurns(double w, double& turns, int limit) {
    for (int i = 0; i < limit && turns > 0.0; ++i) {
        const double next = squareStep(w);
        turns = turns - 1.0;
        if (sameBits(next, w) || std::isnan(next)) {
            turns = 0.0;
            return next;
        }
        w = next;
        if (w < 0.0) {
            turns = 0.0;
            return w;
        }
    }
    return w;
}

// For small positive w the reciprocal u = 1/w loses 1 − 1/(u + 1) per turn, so
// m turns take u to about u − m + ln((u + 1.5)/(u − m + 1.5)) (the sum of
// 1/(u − j + 1) by the midpoint rule). Its error in w is about
// ln(u/u_end)/u_end², a few parts in 10^5 while u stays above kSettleReciprocal.
double reciprocalAfter(double u, double m) { return u - m + std::log((u + 1.5) / (u - m + 1.5)); }

}  // namespace

double steppedProductLong(double x) {
    // Here x > 3, so the factor exceeds 2 and the product at least doubles per
    // turn: it is infinite after at most 1100 turns, and stays so.
    const double factor = x - 1.0;
    double turns = stepCount(x);
    double r = x;
    for (int i = 0; i < 1100 && turns > 0.0 && r < std::numeric_limits<double>::infinity(); ++i) {
        r = r * factor;
        turns = turns - 1.0;
    }
    return r;
}

// w = A, then n(B) turns of w = w² + w; v = √w. Exact turn by turn for the first
// 128 turns and whenever the value settles; a small positive w that would
// need more turns (A below about 1/100 with B above 128) jumps ahead
// through its reciprocal and finishes with exact turns, so the work is bounded
// for every input, infinities, NaN and counts beyond 2^53 included.
double iteratedSquare(double a, double b) {
    double turns = stepCount(b);
    double w = exactTurns(a, turns, kFirstTurns);
    if (turns > 0.0 && w > 0.0 && w < std::numeric_limits<double>::infinity()) {
        const double u = 1.0 / w;
        if (u - turns >= kSettleReciprocal) return std::sqrt(1.0 / reciprocalAfter(u, turns));
        const double jump = std::floor(u - kSettleReciprocal);
        if (jump > 0.0) {
            w = 1.0 / reciprocalAfter(u, jump);
            turns = turns - jump;
        }
        w = exactTurns(w, turns, kLastTurns);
    }
    return std::sqrt(w);
}

}  // namespace combine
