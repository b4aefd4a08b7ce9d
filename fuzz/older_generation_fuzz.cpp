// The older framework generation's deliverable (the logic
// combiner) under whole host sessions decoded from the fuzz bytes: events
// handed over ahead of time in any order, blocks cut at every stamp. Each
// session runs on every kernel level this CPU has, and the levels must agree
// to the bit; no process call or event hand-over may allocate. Every value the
// session feeds the inputs also checks rules 17, 18, 25 and 32 against their
// literal loops, wherever a loop ends within a bounded number of turns.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

#include "allocation_watch.h"
#include "combine_rules.h"
#include "host_session.h"
#include "kernel_level_copies.h"
#include "literal_rule_loops.h"

namespace {

// The longest literal loop the check runs.
constexpr int64_t kTurnLimit = 1 << 14;
// Rule 25 takes its turns exactly up to here, and jumps ahead past it (close,
// not exact: see its tests).
constexpr int64_t kExactSquareTurns = 128;

std::vector<fuzz::LevelLibrary>& levels() {
    static std::vector<fuzz::LevelLibrary> all;
    return all;
}
fuzz::PinPlan& plan() {
    static fuzz::PinPlan pins;
    return pins;
}

bool sameOutput(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

[[noreturn]] void mismatch(int mode, float a, float b, float bounded, double literal) {
    std::fprintf(stderr, "FINDING: rule %d at A = %a, B = %a gives %a, its literal loop %a (as float %a)\n", mode,
                 double(a), double(b), double(bounded), literal, double(combine::flushTiny(float(literal))));
    std::abort();
}

void checkIteratedRules(float a, float b) {
    using Literal = std::optional<double> (*)(double, double, int64_t);
    const struct { int mode; Literal literal; } rules[] = {
        {17, &literal_rules::steppedSum}, {18, &literal_rules::steppedProduct},
        {25, &literal_rules::iteratedSquare}, {32, &literal_rules::stepRule}};
    for (const auto& rule : rules) {
        const int64_t limit = rule.mode == 25 ? kTurnLimit / 64 : kTurnLimit;  // pow per turn
        const std::optional<double> literal = rule.literal(a, b, limit);
        if (!literal) continue;
        const float bounded = combine::combineSample(rule.mode, a, b);
        const float expected = combine::flushTiny(static_cast<float>(*literal));
        if (sameOutput(bounded, expected)) continue;
        if (rule.mode == 25 && combine::stepCount(b) > double(kExactSquareTurns) && std::isfinite(expected) &&
            std::isfinite(bounded) && std::fabs(double(bounded) / double(expected) - 1.0) <= 2e-4)
            continue;
        mismatch(rule.mode, a, b, bounded, *literal);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installAllocationHook();
    levels() = fuzz::loadAtEveryKernelLevel(LOGIC_PATH);
    plan() = fuzz::planPins(*levels().front().library);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const fuzz::SessionScript script = fuzz::decodeSession(data, plan());
    std::vector<float> inputs;
    const fuzz::Transcript reference = fuzz::replaySession(*levels().front().library, plan(), script, &inputs);
    for (size_t i = 1; i < levels().size(); ++i) {
        const fuzz::Transcript other = fuzz::replaySession(*levels()[i].library, plan(), script);
        fuzz::expectSameTranscripts(reference, other, "logic combiner", levels().front().level, levels()[i].level);
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = 0; j < inputs.size() && j < 8; ++j) checkIteratedRules(inputs[i], inputs[j]);
    return 0;
}
