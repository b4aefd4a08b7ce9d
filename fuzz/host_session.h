// A whole host session decoded from fuzz bytes, and its replay through the host
// library on one loaded deliverable. The same script replays on every kernel
// level's copy; the transcripts (output samples, transmitted statuses, sleep
// requests) must match bit for bit.
#pragma once

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "module_library.h"

namespace fuzz {

// What the host knows of a module's pins, read once from a probe instance.
struct PinPlan {
    host::Generation generation = host::Generation::newer;
    int32_t pinCount = 0;
    std::vector<int32_t> audioInputs;
    std::vector<int32_t> audioOutputs;
    struct Choice {
        int32_t pin;
        std::vector<int16_t> values;  // those the choice list offers
    };
    std::vector<Choice> choices;
};

PinPlan planPins(host::ModuleLibrary& library);

enum class OpKind : uint8_t { process, status, choice, rawEvent, fill, blockStart, clockJump, destroy };

struct Op {
    OpKind kind = OpKind::process;
    int32_t a = 0, b = 0, c = 0, d = 0;
    float value = 0.0f;
};

struct SessionScript {
    float sampleRate = 44100.0f;
    int32_t blockSize = 64;
    uint32_t startClock = 0;
    bool honourSleep = true;
    std::vector<float> initialInputs;  // one start value per audio input
    std::vector<Op> ops;
};

// Turns the bytes into a session that stays within what a host may do, plus
// the hostile values the modules promise to survive.
SessionScript decodeSession(FuzzedDataProvider& data, const PinPlan& plan);

struct Transcript {
    std::vector<float> samples;     // every output sample each process call wrote
    std::vector<int64_t> requests;  // transmitted statuses and sleep requests, in order
};

// Replays the session; every process call and event hand-over is watched for
// allocations. The float values written into the inputs are appended to
// `inputsSeen` when it is given.
Transcript replaySession(host::ModuleLibrary& library, const PinPlan& plan, const SessionScript& script,
                         std::vector<float>* inputsSeen = nullptr);

// Stops the run when two levels' transcripts differ, naming the first difference.
void expectSameTranscripts(const Transcript& reference, const Transcript& other, const char* module,
                           const char* referenceLevel, const char* otherLevel);

}  // namespace fuzz
