// The rules on their own: the table at A = 0.25, B = 0.5, the iterated rules
// against their literal loops, the inputs that would stall a literal loop,
// flushTiny, and the block kernels against the per-sample rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "combine_rules.h"
#include "combine_spans.h"
#include "expected_rules.h"
#include "kernel_levels.h"
#include "literal_rule_loops.h"
#include "test_signals.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using signals::bitsOf;

// The rules exactly as written, turn by turn, for inputs whose loops end.
double literalCount(double y) {
    double n = 0.0;
    for (double t = y; t > 0.0; t = t - 1.0) n = n + 1.0;
    return n;
}
double literal17(double a, double b) {
    const double x = a + b;
    double r = x;
    for (double t = x; t > 0.0; t = t - 1.0) r = r + (x - 1.0);
    return r;
}
double literal18(double a, double b) {
    const double x = a + b;
    double r = x;
    for (double t = x; t > 0.0; t = t - 1.0) r = r * (x - 1.0);
    return r;
}
double literal25(double a, double b) {
    double w = a;
    for (double t = b; t > 0.0; t = t - 1.0) w = std::pow(w, 2.0) + w;
    return std::sqrt(w);
}
double literal32(double a, double b) {
    double r = a;
    if (a > b) {
        for (double t = a; t > b; t = t - 1.0) { r = a; a = a - 1.0; }
    } else if (a < b) {
        for (double t = a; t < b; t = t + 1.0) { r = a; a = a + 1.0; }
    }
    return r;
}

float rule(int32_t mode, double a, double b) { return static_cast<float>(combine::kRules[mode](a, b)); }

TEST(CombineRules, TableAtQuarterAndHalfMatchesToTheBit) {
    const auto expectedOutputs = expected::quarterAndHalf();
    for (int32_t mode = 0; mode < combine::kRuleCount; ++mode) {
        const float v = combine::combineSample(mode, 0.25f, 0.5f);
        EXPECT_EQ(bitsOf(v), bitsOf(expectedOutputs[size_t(mode)])) << "mode " << mode << ": " << v;
        EXPECT_NEAR(v, expected::kPrinted[size_t(mode)], 5e-7f) << "mode " << mode;
    }
}

TEST(CombineRules, StepCountIsTheNumberOfTurns) {
    for (double y : {-3.0, -0.0, 0.0, 1e-300, 0.5, 1.0, 1.0000001, 2.0, 2.3, 7.5, 1000.25, 65536.5})
        EXPECT_EQ(combine::stepCount(y), literalCount(y)) << y;
    EXPECT_EQ(combine::stepCount(kNaN), 0.0);
    EXPECT_EQ(combine::stepCount(4503599627370495.5), 4503599627370496.0);  // just below 2^52
    EXPECT_EQ(combine::stepCount(4503599627370497.0), 4503599627370497.0);
    EXPECT_EQ(combine::stepCount(1e300), 1e300);
    EXPECT_EQ(combine::stepCount(kInf), kInf);
}

struct RuleCase {
    int32_t mode;
    double a, b, v;
};

// Rule 17 and 18 take x = A + B (B = 0 here); rule 33 likewise.
TEST(CombineRules, CasesOfTheIteratedAndStepRules) {
    const RuleCase cases[] = {
        {17, 0.5, 0, 0.0}, {17, 1, 0, 1.0}, {17, 2, 0, 4.0}, {17, -1, 0, -1.0},
        {18, 0.5, 0, -0.25}, {18, 2, 0, 2.0}, {18, 3, 0, 24.0},
        {25, 1, 0, 1.0}, {25, 1, 1, std::sqrt(2.0)}, {25, 1, 2, std::sqrt(6.0)}, {25, -2, 1, std::sqrt(2.0)},
        {32, 2, 0, 1.0}, {32, 0, 2, 1.0}, {32, 1, 1, 1.0},
        {32, double(3.7f), 0, double(3.7f) - 3.0}, {32, double(-2.3f), 0, double(-2.3f) + 2.0},
        {33, 0, 0, 0.0}, {33, 1e-30, 0, 0.5}, {33, 123.0, 0, 0.5}, {33, -1e-30, 0, -0.5}, {33, -7.0, 0, -0.5},
        {3, 0.25, 0, kInf}, {10, 1, 0.5, kInf},
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(rule(c.mode, c.a, c.b), static_cast<float>(c.v)) << "rule " << c.mode << " (" << c.a << ", " << c.b << ")";
    EXPECT_NEAR(combine::stepRule(3.7, 0.0), 0.7, 1e-15);
    EXPECT_NEAR(combine::stepRule(-2.3, 0.0), -0.3, 1e-15);
    EXPECT_TRUE(std::isnan(rule(25, -0.5, 1)));
    EXPECT_TRUE(std::isnan(rule(24, 1e308, 1e308)));  // e^x overflows: infinity minus infinity
}

// The bounded forms give the literal loops' values bit for bit on ordinary inputs.
TEST(CombineRules, BoundedFormsMatchTheLiteralLoops) {
    const float values[] = {-3.5f, -1.0f, -0.75f, -0.3f, -0.0f, 0.0f, 1e-7f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f,
                            1.3f, 2.0f, 2.6f, 3.0f, 3.3f, 4.75f, 9.1f, 17.0f, 60.2f};
    for (float fa : values) {
        for (float fb : values) {
            const double a = fa, b = fb;
            EXPECT_EQ(bitsOf(rule(17, a, b)), bitsOf(float(literal17(a, b)))) << a << ", " << b;
            EXPECT_EQ(bitsOf(rule(18, a, b)), bitsOf(float(literal18(a, b)))) << a << ", " << b;
            EXPECT_EQ(bitsOf(rule(32, a, b)), bitsOf(float(literal32(a, b)))) << a << ", " << b;
            const float v25 = rule(25, a, b), literal = float(literal25(a, b));
            if (std::isnan(literal)) EXPECT_TRUE(std::isnan(v25)) << a << ", " << b;
            else EXPECT_EQ(bitsOf(v25), bitsOf(literal)) << a << ", " << b;
        }
    }
}

// Every class of float input, the non-finite ones included: wherever the
// literal loop ends within its turn limit, the rule's output sample is the
// loop's, bit for bit (any NaN for a NaN). Rule 32 matches even before the
// rounding to float. Rule 25 jumps ahead beyond 128 turns (next test), so it
// is held to its loop up to there.
TEST(CombineRules, IteratedRulesMatchTheirLoopsForEveryFloatClass) {
    constexpr float kFloatInf = std::numeric_limits<float>::infinity();
    const float classes[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-39f, 1.17549435e-38f,
                             -0x1.41105ap-47f, 0x1.071b7ep-50f, 1e-7f, 0.5f, -0.75f, 1.0f, -1.0f, 2.3f, -2.3f, 3.7f, 100.0f,
                             -100.0f, -12.0f, 1000.5f, 4096.25f, -16000.0f, 8388607.5f, 3.4e38f, -3.4e38f, kFloatInf,
                             -kFloatInf, std::numeric_limits<float>::quiet_NaN()};
    constexpr int64_t kTurns = 1 << 16;
    using Loop = std::optional<double> (*)(double, double, int64_t);
    const struct { int32_t mode; Loop loop; int64_t turns; } rules[] = {
        {17, &literal_rules::steppedSum, kTurns}, {18, &literal_rules::steppedProduct, kTurns},
        {25, &literal_rules::iteratedSquare, 128}, {32, &literal_rules::stepRule, kTurns}};
    int compared = 0;
    for (const auto& r : rules) {
        for (float a : classes) {
            for (float b : classes) {
                const std::optional<double> literal = r.loop(a, b, r.turns);
                if (!literal) continue;
                ++compared;
                const float expected = combine::flushTiny(static_cast<float>(*literal));
                const float v = combine::combineSample(r.mode, a, b);
                if (std::isnan(expected)) EXPECT_TRUE(std::isnan(v)) << r.mode << ": " << a << ", " << b;
                else EXPECT_EQ(bitsOf(v), bitsOf(expected)) << r.mode << ": " << a << ", " << b;
                if (r.mode == 32 && !std::isnan(*literal)) {
                    EXPECT_EQ(std::bit_cast<uint64_t>(combine::stepRule(a, b)), std::bit_cast<uint64_t>(*literal))
                        << a << ", " << b;
                }
            }
        }
    }
    EXPECT_GT(compared, 1500);
    // What the fuzzer found: no turn at x = −∞ (was 0·∞, a NaN), and walks
    // from just beside 0 whose early turns round (were one past the loop's).
    EXPECT_EQ(combine::steppedSum(-kInf, 0.0), -kInf);
    EXPECT_EQ(combine::stepRule(double(-0x1.41105ap-47f), 100.0), 99.0);
    EXPECT_EQ(combine::stepRule(double(0x1.071b7ep-50f), -12.0), -11.0);
}

// Beyond its exact turns rule 25 jumps ahead; the jump stays close to the turns.
TEST(CombineRules, RuleTwentyFiveJumpsCloseToTheLiteralTurns) {
    const RuleCase cases[] = {{25, 1e-3, 600, 0}, {25, 2e-3, 400, 0}, {25, 5e-3, 190, 0}, {25, 1e-4, 5000, 0},
                              {25, 4e-3, 240, 0}, {25, 4e-3, 300, 0}, {25, 1e-3, 1000, 0}, {25, 1e-3, 1020, 0}, {25, 2e-4, 4950, 0}};
    for (const RuleCase& c : cases) {
        const double literal = literal25(c.a, c.b), bounded = combine::iteratedSquare(c.a, c.b);
        if (std::isinf(literal)) EXPECT_EQ(bounded, literal) << c.a << ", " << c.b;
        else EXPECT_NEAR(bounded / literal, 1.0, 2e-4) << c.a << ", " << c.b;
    }
    EXPECT_EQ(combine::iteratedSquare(1e-3, 2000.0), kInf);  // the turns overflow long before 2000
}

// Inputs that would keep a literal loop turning forever, or for astronomically
// long, give a value at once (the test finishes).
TEST(CombineRules, NoInputStallsARule) {
    const double hard[] = {kInf, -kInf, kNaN, 1e300, -1e300, 9007199254740993.0, 1e20, 3.4e38, 1e-300, 1e-17, 1e-10};
    for (int32_t mode : {17, 18, 25, 32}) {
        for (double a : hard) {
            for (double b : hard) (void)combine::kRules[mode](a, b);
            (void)combine::kRules[mode](a, 0.5);
            (void)combine::kRules[mode](0.5, a);
        }
    }
    EXPECT_EQ(combine::steppedSum(1e300, 0.0), kInf);
    EXPECT_EQ(combine::steppedProduct(1e20, 0.0), kInf);
    EXPECT_EQ(combine::iteratedSquare(1e-17, 1e30), std::sqrt(1e-17));  // w² no longer changes w
    EXPECT_EQ(combine::iteratedSquare(0.5, kInf), kInf);
    EXPECT_EQ(combine::iteratedSquare(0.0, kInf), 0.0);
    EXPECT_TRUE(std::isnan(combine::iteratedSquare(-0.5, 1e30)));
    const double v = combine::stepRule(1e20, 0.0);
    EXPECT_TRUE(v > 0.0 && v <= 1.0);
}

TEST(CombineRules, FlushTinyClearsOnlyTinyValues) {
    EXPECT_EQ(bitsOf(combine::flushTiny(1e-30f)), 0u);
    EXPECT_EQ(bitsOf(combine::flushTiny(-1e-30f)), 0u);
    for (uint32_t bits : {0x00000001u, 0x00400000u, 0x007FFFFFu, 0x80000001u, 0x807FFFFFu})
        EXPECT_EQ(combine::flushTiny(std::bit_cast<float>(bits)), 0.0f) << std::hex << bits;
    EXPECT_EQ(combine::flushTiny(std::ldexp(1.0f, -85)), 0.0f);
    EXPECT_LE(std::fabs(combine::flushTiny(1e-20f) - 1e-20f), std::ldexp(1.0f, -84));
    for (float unchanged : {0.5f, 1e-10f, -1e-10f, std::ldexp(1.0f, -34), std::ldexp(1.5f, -35), 3.0e38f, 1.0f})
        EXPECT_EQ(bitsOf(combine::flushTiny(unchanged)), bitsOf(unchanged)) << unchanged;
    // Exactly 2^-35 is the one power of two at the edge: the way down rounds on the finer grid below it.
    EXPECT_EQ(combine::flushTiny(std::ldexp(1.0f, -35)), std::ldexp(1.0f, -35) - std::ldexp(1.0f, -59));
    // The offset is the float nearest 1e-18, written out by its bits.
    EXPECT_EQ(bitsOf(combine::kTinyOffset), 0x219392EFu);
}

// Each rule's block kernel, at every kernel level this machine runs, gives
// what the rule gives sample by sample, bit for bit (NaNs too), zero where the
// gate is zero (of either sign), and works in place.
TEST(CombineSpans, KernelsMatchTheSampleRuleUnderTheGate) {
    constexpr int32_t n = 97;  // not a multiple of any vector width
    std::vector<float> a(n), b(n), gate(n), out(n);
    for (int32_t i = 0; i < n; ++i) {
        a[size_t(i)] = float((i * 37) % 101) / 25.0f - 2.0f;
        b[size_t(i)] = float((i * 53) % 89) / 22.0f - 2.0f;
        gate[size_t(i)] = i % 7 == 3 ? 0.0f : (i % 11 == 5 ? -0.0f : 0.7f);
    }
    // Sums at the turn counts' edges, and values no audio should carry, after
    // the ordinary samples.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> specials[] = {{0.0f, 0.0f}, {-0.0f, -0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 1.5f},
                                                {2.0f, 1.0f}, {3.0f, 0.5f}, {nan, 1.0f},   {1.0f, nan},  {inf, 0.5f},
                                                {-inf, 0.5f}, {inf, -inf}, {1e30f, 1e30f},
                                                // NaNs of both signs and other payloads, signalling ones too.
                                                {std::bit_cast<float>(0xFFC12345u), std::bit_cast<float>(0x7FC00001u)},
                                                {std::bit_cast<float>(0x7F800001u), -nan},
                                                {0.5f, std::bit_cast<float>(0xFFFFFFFFu)}};
    for (size_t k = 0; k < std::size(specials); ++k) std::tie(a[61 + k * 2], b[61 + k * 2]) = specials[k];
    for (cpu::KernelLevel level : kernel_levels::runnable(combine::kSpanKernels)) {
        SCOPED_TRACE(cpu::kernelLevelName(level));
        const combine::SpanKernels& spans = *kernels::choose(combine::kSpanKernels, level).run;
        for (int32_t mode = -1; mode <= combine::kRuleCount; ++mode) {
            combine::spanRenderer(spans, mode)(a.data(), b.data(), gate.data(), out.data(), n);
            for (int32_t i = 0; i < n; ++i) {
                const size_t s = size_t(i);
                const float want = gate[s] == 0.0f ? 0.0f : combine::combineSample(mode, a[s], b[s]);
                // Every NaN leaves as the one NaN, whichever NaN went in and whichever kernel ran.
                if (std::isnan(want)) {
                    EXPECT_EQ(bitsOf(want), 0x7FC00000u) << "mode " << mode << " sample " << i;
                }
                EXPECT_EQ(bitsOf(out[s]), bitsOf(want)) << "mode " << mode << " sample " << i;
            }
        }
        // Writing over either input gives the same samples.
        for (int32_t mode = 0; mode < combine::kRuleCount; ++mode) {
            for (bool overA : {true, false}) {
                std::vector<float> inPlace = overA ? a : b;
                const float* otherA = overA ? inPlace.data() : a.data();
                const float* otherB = overA ? b.data() : inPlace.data();
                combine::spanRenderer(spans, mode)(otherA, otherB, gate.data(), inPlace.data(), n);
                for (int32_t i = 0; i < n; ++i) {
                    const size_t s = size_t(i);
                    const float want = gate[s] == 0.0f ? 0.0f : combine::combineSample(mode, a[s], b[s]);
                    EXPECT_EQ(bitsOf(inPlace[s]), bitsOf(want)) << "mode " << mode << " sample " << i;
                }
            }
        }
    }
}

}  // namespace
