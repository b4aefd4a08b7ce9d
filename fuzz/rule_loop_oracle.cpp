#include "rule_loop_oracle.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "combine_rules.h"
#include "literal_rule_loops.h"

namespace fuzz {

namespace {

// The longest literal loop the check runs.
constexpr int64_t kTurnLimit = 1 << 14;
// Rule 25 takes its turns exactly up to here, and jumps ahead past it (close,
// not exact: see its tests).
constexpr int64_t kExactSquareTurns = 128;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True where the literal loop would give up. Its counter moves by 1 a turn
// while that is exact, and by 0 or 2 where steps of 1 round (from 2^53 on), so
// a distance to travel beyond twice the limit (with a margin for the rounding
// of that distance) takes more turns than the limit allows. Read off the loops
// themselves, so no turn is run to learn it.
bool loopGivesUp(int mode, double a, double b, int64_t limit) {
    const double beyond = 2.0 * double(limit) + 4.0;
    switch (mode) {
    case 17:
    case 18: return a + b > beyond;
    case 25: return b > beyond;
    case 32: return a - b > beyond || b - a > beyond;
    default: return false;
    }
}

[[noreturn]] void mismatch(int mode, float a, float b, float bounded, double literal) {
    std::fprintf(stderr, "FINDING: rule %d at A = %a, B = %a gives %a, its literal loop %a (as float %a)\n", mode,
                 double(a), double(b), double(bounded), literal, double(combine::flushTiny(float(literal))));
    std::abort();
}

}  // namespace

void checkIteratedRules(float a, float b) {
    using Literal = std::optional<double> (*)(double, double, int64_t);
    const struct { int mode; Literal literal; } rules[] = {
        {17, &literal_rules::steppedSum}, {18, &literal_rules::steppedProduct},
        {25, &literal_rules::iteratedSquare}, {32, &literal_rules::stepRule}};
    for (const auto& rule : rules) {
        const int64_t limit = rule.mode == 25 ? kTurnLimit / 64 : kTurnLimit;  // pow per turn
        if (loopGivesUp(rule.mode, a, b, limit)) continue;
        const std::optional<double> literal = rule.literal(a, b, limit);
        if (!literal) continue;
        const float bounded = combine::combineSample(rule.mode, a, b);
        // Both sides leave through flushTiny, so a NaN is the one output NaN on each.
        const float expected = combine::flushTiny(static_cast<float>(*literal));
        if (sameBits(bounded, expected)) continue;
        if (rule.mode == 25 && combine::stepCount(b) > double(kExactSquareTurns) && std::isfinite(expected) &&
            std::isfinite(bounded) && std::fabs(double(bounded) / double(expected) - 1.0) <= 2e-4)
            continue;
        mismatch(rule.mode, a, b, bounded, *literal);
    }
}

}  // namespace fuzz
