#include "combine_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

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

// From 2^53 on adding 1 no longer changes a double: a walk that gets there
// would never end.
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

// The turns of w = w + 1 starting at v that are all exact: up to 0 from v ≤ −1,
// and up to the end of v's binade from v ≥ 1 (one is then a multiple of the
// spacing there). Between −1 and 1 every turn may round.
double exactTurnsFrom(double v) {
    if (v <= -1.0) return std::floor(-v);
    if (v < 1.0) return 0.0;
    const double binadeEnd = std::ldexp(1.0, std::ilogb(v) + 1);
    return std::ceil(binadeEnd - v) - 1.0;  // binadeEnd − v is exact (Sterbenz)
}

// The last value below b of v, v + 1, v + 1 + 1, ..., each sum rounded; v < b.
// Each pass takes the exact turns of a stretch in one addition and then the
// one turn that may round, so a walk takes at most about 60 passes; nullopt
// when it reaches 2^53 before b and would turn forever.
std::optional<double> stepUpwards(double v, double b) {
    for (;;) {
        if (!(std::fabs(v) < kExactWhole)) return std::nullopt;
        const double room = exactTurnsFrom(v);
        if (room > 0.0) {
            // Turns that stay below b: b − v is close, and the sums v + k are exact.
            double turns = std::min(room, std::max(0.0, std::ceil(b - v) - 1.0));
            while (turns < room && v + (turns + 1.0) < b) turns += 1.0;
            while (turns > 0.0 && !(v + turns < b)) turns -= 1.0;
            v = v + turns;
            if (turns < room) return v;  // the next turn reaches b
        }
        const double next = v + 1.0;
        if (!(next < b)) return v;
        v = next;
    }
}

// Where a walk would never end, the closed form with one correcting step.
double stepRuleClosedForm(double a, double b) {
    if (a > b) {
        const double k = stepCount(a - b) - 1.0;
        double v = k > 0.0 ? a - k : a;
        if (!(v > b)) v = v + 1.0;
        else if (v - 1.0 > b) v = v - 1.0;
        return v;
    }
    const double k = stepCount(b - a) - 1.0;
    double v = k > 0.0 ? a + k : a;
    if (!(v < b)) v = v - 1.0;
    else if (v + 1.0 < b) v = v + 1.0;
    return v;
}

}  // namespace

double stepRule(double a, double b) {
    if (!(a > b) && !(a < b)) return a;  // equal, or a NaN
    // Downwards is upwards mirrored, as rounding to nearest is symmetric; only
    // a turn that lands on zero gives +0 both ways, which the mirror would flip.
    const std::optional<double> walked = a < b ? stepUpwards(a, b) : stepUpwards(-a, -b);
    if (!walked) return stepRuleClosedForm(a, b);
    if (a < b) return *walked;
    if (*walked == -a) return a;  // no turn taken: A itself, a zero keeping its sign
    return *walked == 0.0 ? 0.0 : -*walked;
}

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
