// The newer framework generation's deliverables (oscillator, reverb, vocoder)
// under whole host sessions decoded from the fuzz bytes, driven through their
// real exports by the host library. Each session runs on every kernel level
// this CPU has; the levels must agree to the bit, and no process call or event
// hand-over may allocate. The sanitizers watch everything else.
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "host_session.h"
#include "kernel_level_copies.h"

namespace {

struct Deliverable {
    const char* name;
    const char* path;
    std::vector<fuzz::LevelLibrary> levels;
    fuzz::PinPlan plan;
};

std::vector<Deliverable>& deliverables() {
    static std::vector<Deliverable> all = {
        {"oscillator", OSCILLATOR_PATH, {}, {}},
        {"reverb", REVERB_PATH, {}, {}},
        {"vocoder", VOCODER_PATH, {}, {}},
    };
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installAllocationHook();
    for (Deliverable& deliverable : deliverables()) {
        deliverable.levels = fuzz::loadAtEveryKernelLevel(deliverable.path);
        deliverable.plan = fuzz::planPins(*deliverable.levels.front().library);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    Deliverable& deliverable = deliverables()[data.ConsumeIntegralInRange<size_t>(0, deliverables().size() - 1)];
    const fuzz::SessionScript script = fuzz::decodeSession(data, deliverable.plan);
    const fuzz::Transcript reference = fuzz::replaySession(*deliverable.levels.front().library, deliverable.plan, script);
    for (size_t i = 1; i < deliverable.levels.size(); ++i) {
        const fuzz::Transcript other = fuzz::replaySession(*deliverable.levels[i].library, deliverable.plan, script);
        fuzz::expectSameTranscripts(reference, other, deliverable.name, deliverable.levels.front().level,
                                    deliverable.levels[i].level);
    }
    return 0;
}
