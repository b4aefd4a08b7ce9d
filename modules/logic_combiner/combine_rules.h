// The logic combiner's 34 rules: each joins one sample of input A and input B.
// Every rule works in IEEE double on the widened float inputs and returns the
// unrounded value; the caller rounds it to float once and then flushes tiny
// values (the span kernels; combineSample does the same for one sample). Plain
// functions, no host or framework involved.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace combine {

inline constexpr int32_t kRuleCount = 34;

// n(y): how often 1 can be taken from y, starting at y, while it stays above 0.
// 0 for y <= 0 and NaN, otherwise the smallest whole number not below y. Below
// 2^52 adding and removing 2^52 gives the nearest whole number without a
// library call; from 2^52 on every double is whole already. Every candidate is
// computed and one is selected, so block loops stay free of branches.
inline double stepCount(double y) {
    constexpr double kWhole = 4503599627370496.0;  // 2^52
    const double nearest = (y + kWhole) - kWhole;
    const double bumped = nearest + 1.0;
    const double whole = nearest < y ? bumped : nearest;
    const double count = y >= kWhole ? y : whole;
    return y > 0.0 ? count : 0.0;
}

// Adding and removing the float nearest 1e-18, each rounded to float, sends
// every magnitude below 2^-84 (denormals included) to 0 and leaves magnitudes
// above 2^-35 untouched, so silence decays to true zeros downstream. A NaN
// leaves as kOutputNaN.
inline constexpr float kTinyOffset = std::bit_cast<float>(0x219392EFu);
static_assert(kTinyOffset == 1e-18f);

// Every NaN a rule gives leaves as this one. Which of two NaN operands an
// operation passes on depends on the order the compiler puts them in, and that
// differs between the scalar and the vector kernels.
inline constexpr float kOutputNaN = std::bit_cast<float>(0x7FC00000u);

inline float flushTiny(float v) {
    v = v + kTinyOffset;
    v = v - kTinyOffset;
    return v == v ? v : kOutputNaN;
}

// Rules that only loop in the literal description; each is bounded here.
double steppedProductLong(double x);   // rule 18 beyond three turns
double iteratedSquare(double a, double b);  // rule 25

// x + n(x)·(x − 1): the sum after n(x) turns of adding x − 1, in closed form.
// Without a turn the sum is x itself: the product would be 0 · ∞, a NaN, for
// x = −∞.
inline double steppedSum(double a, double b) {
    const double x = a + b;
    const double n = stepCount(x);
    return n > 0.0 ? x + n * (x - 1.0) : x;
}

// x·(x − 1)^n(x) by repeated multiplication, as the turns would round it, for
// x up to 3 (at most three turns) and without a branch. Up to 3, n(x) is told
// by comparing x with 0, 1 and 2; NaN takes no turn and stays NaN.
inline double steppedProductShort(double x) {
    const double factor = x - 1.0;
    const double once = x * factor;
    const double twice = once * factor;
    const double thrice = twice * factor;
    double v = x <= 2.0 ? twice : thrice;
    v = x <= 1.0 ? once : v;
    return x > 0.0 ? v : x;
}

// Beyond three turns a loop takes over that ends once the product is infinite
// (the factor is then above 2).
inline double steppedProduct(double a, double b) {
    const double x = a + b;
    return x > 3.0 ? steppedProductLong(x) : steppedProductShort(x);
}

// The step rule: the last A − k (k = 0, 1, ...) still above B, or the last
// A + k still below B; A itself when A equals B or either is NaN. Each turn of
// the definition rounds, so the answer is walked in stretches whose turns are
// all exact (stepUpwards).
double stepRule(double a, double b);

// One line per rule; x = A + B. Comparisons are ordered, so NaN is never "above".
inline double sum(double a, double b) { return a + b; }
inline double difference(double a, double b) { return a - b; }
inline double product(double a, double b) { return a * b; }
inline double quotient(double a, double b) { return a / b; }
inline double mean(double a, double b) { return (a + b) / 2.0; }
inline double halfAPlusB(double a, double b) { return a / 2.0 + b; }
inline double quarterAPlusHalfB(double a, double b) { return a / 4.0 + b / 2.0; }
inline double weightedThird(double a, double b) { return (a + 2.0 * b) / 3.0; }
inline double negatedProduct(double a, double b) { return -a * b; }
inline double decadeGain(double a, double b) { return a * std::pow(10.0, b); }
inline double ratioToComplement(double a, double b) { return b / (1.0 - a); }
inline double squareOfSum(double a, double b) { const double x = a + b; return x * x; }
inline double sineOfSum(double a, double b) { return std::sin(a + b); }
inline double cosineOfSum(double a, double b) { return std::cos(a + b); }
inline double logicAnd(double a, double b) { return ((a > 0.0) & (b > 0.0)) ? 0.5 : 0.0; }
inline double logicOr(double a, double b) { return ((a > 0.0) | (b > 0.0)) ? 0.5 : 0.0; }
inline double expOfSum(double a, double b) { return std::exp(a + b); }
inline double magnitudeOfSum(double a, double b) { return std::fabs(a + b); }
inline double magnitudeOfDifference(double a, double b) { return std::fabs(a - b); }
inline double softClip(double a, double b) { const double x = a + b; return x / (std::fabs(x) + 1.0); }
inline double cubicShaper(double a, double b) { const double x = a + b; return 1.5 * x - 0.5 * (x * x * x); }
inline double rationalShaper(double a, double b) {
    const double m = std::fabs(a);
    return a * (b + m) / (a * a + (b - 1.0) * m + 1.0);
}
inline double expShaper(double a, double b) {
    const double x = a + b;
    const double e = std::exp(x);
    return (e - std::exp(1.2 * x)) / (std::exp(-x) + e);
}
inline double negativePart(double a, double b) { const double x = a + b; return x > 0.0 ? 0.0 : x; }
inline double minimum(double a, double b) { return a > b ? b : a; }
inline double positivePart(double a, double b) { const double x = a + b; return x < 0.0 ? 0.0 : x; }
inline double maximum(double a, double b) { return a < b ? b : a; }
inline double crossProduct(double a, double b) { return (a - b) * (a - 1.0) * (a + 1.0) * (b - 1.0) * (b + 1.0); }
inline double skew(double a, double b) { return a + a * b * (1.0 - a); }
inline double signHalf(double a, double b) {
    const double x = a + b;
    const double half = x / 2.0;
    return x > 0.0 ? 0.5 : (x < 0.0 ? -0.5 : half);
}

using Rule = double (*)(double a, double b);

// Indexed by the Mode pin's value.
inline constexpr Rule kRules[kRuleCount] = {
    sum, difference, product, quotient, mean, halfAPlusB, quarterAPlusHalfB,  // 0-6
    weightedThird, negatedProduct, decadeGain, ratioToComplement, squareOfSum,  // 7-11
    sineOfSum, cosineOfSum, logicAnd, logicOr, expOfSum, steppedSum,            // 12-17
    steppedProduct, magnitudeOfSum, magnitudeOfDifference, softClip,            // 18-21
    cubicShaper, rationalShaper, expShaper, iteratedSquare, negativePart,       // 22-26
    minimum, positivePart, maximum, crossProduct, skew, stepRule, signHalf,     // 27-33
};

// Rules that call the mathematics library; the others are plain arithmetic
// and selects, cheap enough to evaluate on every sample whatever the gate.
inline constexpr bool callsLibrary(int32_t mode) {
    return mode == 9 || mode == 12 || mode == 13 || mode == 16 || mode == 24 || mode == 25;
}

// One output sample before gating: the rule's value rounded to float once,
// then flushed. A mode without a rule gives 0.
inline float combineSample(int32_t mode, float a, float b) {
    if (mode < 0 || mode >= kRuleCount) return 0.0f;
    return flushTiny(static_cast<float>(kRules[mode](double(a), double(b))));
}

}  // namespace combine
