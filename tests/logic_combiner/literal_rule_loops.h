// Rules 17, 18, 25 and 32 exactly as their definitions read, turn by turn in
// double precision, each giving up (nullopt) once it has taken `turnLimit`
// turns: past that the loop may never end. The references the bounded forms
// in combine_rules.h must equal wherever a loop ends within the limit.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace literal_rules {

// Rule 17: r = x; each turn r = r + (x − 1), while a counter from x stays above 0.
inline std::optional<double> steppedSum(double a, double b, int64_t turnLimit) {
    const double x = a + b;
    double r = x;
    int64_t turns = 0;
    for (double t = x; t > 0.0; t = t - 1.0) {
        if (++turns > turnLimit) return std::nullopt;
        r = r + (x - 1.0);
    }
    return r;
}

// Rule 18: r = x; each turn r = r · (x − 1).
inline std::optional<double> steppedProduct(double a, double b, int64_t turnLimit) {
    const double x = a + b;
    double r = x;
    int64_t turns = 0;
    for (double t = x; t > 0.0; t = t - 1.0) {
        if (++turns > turnLimit) return std::nullopt;
        r = r * (x - 1.0);
    }
    return r;
}

// Rule 25: w = A; each turn (a counter from B) w = w² + w with the square from pow; √w.
inline std::optional<double> iteratedSquare(double a, double b, int64_t turnLimit) {
    double w = a;
    int64_t turns = 0;
    for (double t = b; t > 0.0; t = t - 1.0) {
        if (++turns > turnLimit) return std::nullopt;
        w = std::pow(w, 2.0) + w;
    }
    return std::sqrt(w);
}

// Rule 32: the last A − k still above B, or the last A + k still below B, each
// step rounded; A itself when A equals B or either is NaN.
inline std::optional<double> stepRule(double a, double b, int64_t turnLimit) {
    int64_t turns = 0;
    double r = a;
    if (a > b) {
        for (double t = a; t > b; t = t - 1.0) {
            if (++turns > turnLimit) return std::nullopt;
            r = a;
            a = a - 1.0;
        }
    } else if (a < b) {
        for (double t = a; t < b; t = t + 1.0) {
            if (++turns > turnLimit) return std::nullopt;
            r = a;
            a = a + 1.0;
        }
    }
    return r;
}

}  // namespace literal_rules
