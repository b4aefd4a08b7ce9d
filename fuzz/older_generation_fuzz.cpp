// The older framework generation's deliverable (the logic
// combiner) under whole host sessions decoded from the fuzz bytes: events
// handed over ahead of time in any order, blocks cut at every stamp. Each
// session runs on every kernel level this CPU has, and the levels must agree
// to the bit; no process call or event hand-over may allocate. Every value the
// session feeds the inputs also checks rules 17, 18, 25 and 32 against their
// literal loops, wherever a loop ends within a bounded number of turns.
#include <bit>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <unordered_set>
#include <vector>

#include "allocation_watch.h"
#include "host_session.h"
#include "kernel_level_copies.h"
#include "rule_loop_oracle.h"

namespace {

std::vector<fuzz::LevelLibrary>& levels() {
    static std::vector<fuzz::LevelLibrary> all;
    return all;
}
fuzz::PinPlan& plan() {
    static fuzz::PinPlan pins;
    return pins;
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
    // Each distinct value once, in the order the session fed them: fills repeat theirs.
    std::unordered_set<uint32_t> seen;
    std::erase_if(inputs, [&](float v) { return !seen.insert(std::bit_cast<uint32_t>(v)).second; });
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = 0; j < inputs.size() && j < 8; ++j) fuzz::checkIteratedRules(inputs[i], inputs[j]);
    return 0;
}
