// The 34 outputs for A = 0.25, B = 0.5 (x = 0.75), written independently of the
// module: exact values as literals, the others from the same double
// expressions and library functions, rounded to float once.
#pragma once

#include <array>
#include <cmath>

namespace expected {

inline std::array<float, 34> quarterAndHalf() {
    const double a = 0.25, b = 0.5, x = a + b;
    auto f = [](double v) { return static_cast<float>(v); };
    return {
        0.75f, -0.25f, 0.125f, 0.5f, 0.375f, 0.625f, 0.3125f,
        f((a + 2.0 * b) / 3.0),                                         // 7: 0.41666666
        -0.125f,
        f(a * std::pow(10.0, b)),                                       // 9: 0.7905694
        f(b / (1.0 - a)),                                               // 10: 0.6666667
        0.5625f,
        f(std::sin(x)),                                                 // 12: 0.6816388
        f(std::cos(x)),                                                 // 13: 0.7316889
        0.5f, 0.5f,
        f(std::exp(x)),                                                 // 16: 2.117
        0.5f, -0.1875f, 0.75f, 0.25f,
        f(x / (x + 1.0)),                                               // 21: 0.42857143
        0.9140625f, 0.2f,
        f((std::exp(x) - std::exp(1.2 * x)) / (std::exp(-x) + std::exp(x))),  // 24: -0.13231155
        f(std::sqrt(std::pow(a, 2.0) + a)),                             // 25: 0.559017
        0.0f, 0.25f, 0.75f, 0.5f, -0.17578125f, 0.34375f, 0.25f, 0.5f,
    };
}

// The printed table, for the entries it gives exactly or that must round to it.
inline constexpr std::array<float, 34> kPrinted = {
    0.75f, -0.25f, 0.125f, 0.5f, 0.375f, 0.625f, 0.3125f, 0.41666666f, -0.125f, 0.7905694f,
    0.6666667f, 0.5625f, 0.6816388f, 0.7316889f, 0.5f, 0.5f, 2.117f, 0.5f, -0.1875f, 0.75f,
    0.25f, 0.42857143f, 0.9140625f, 0.2f, -0.13231155f, 0.559017f, 0.0f, 0.25f, 0.75f, 0.5f,
    -0.17578125f, 0.34375f, 0.25f, 0.5f,
};

}  // namespace expected
