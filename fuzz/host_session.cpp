/*
 * Drives a module library through fuzzer-chosen host sessions and stops the run on anything a
 * module must not do. planPins probes one instance for its audio and choice pins; decodeSession
 * turns the fuzz input into a SessionScript of at most 64 operations under a frame budget;
 * replaySession plays that script against a fresh instance, answering transmit and sleep requests
 * itself, watching every process call and event hand-over for allocations, and collecting a
 * Transcript. expectSameTranscripts then demands bit-identical transcripts from two kernel levels.
 * Every breach prints a FINDING line and aborts.
 */
#include "host_session.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "allocation_watch.h"

namespace fuzz {

namespace {

constexpr int32_t kMaxOps = 64;
// Counts only the frames of calls with a non-negative offset and a positive length, the ones
// replaySession records and advances the clock by.
constexpr int64_t kMaxFramesPerSession = 8192;  // keeps a run at thousands of sessions a second
constexpr int32_t kLargestBlock = 4096;
// Requests beyond this, less one, are dropped rather than stored, so recording never grows the
// vector inside a watch.
constexpr size_t kRequestCapacity = 4096;

[[noreturn]] void stop(const char* message) {
    std::fprintf(stderr, "FINDING: %s\n", message);
    std::abort();
}

// Every class of float a pin may carry: zeros of both signs, denormals, the
// extremes of the range, infinities, NaNs, audio-sized values, any bit pattern.
float pickValue(FuzzedDataProvider& data) {
    static constexpr float kSpecial[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 3.0f, 5.0f, -5.0f, 10.0f, -10.0f, 0.25f, 2.3f, -2.3f,
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), 1e-39f, -1e-39f,
        FLT_MIN, 3.4e38f, -3.4e38f, FLT_MAX, -FLT_MAX, 1e-30f, 1e-10f, 100.0f, 1000.5f, 1e10f, 9007199254740992.0f};
    // Five ways, each about equally likely from the selector: the special list, any bit pattern, a
    // small audio range, the full finite range, or a built mantissa and exponent.
    switch (data.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return kSpecial[data.ConsumeIntegralInRange<size_t>(0, std::size(kSpecial) - 1)];
    case 4: {
        // A full mantissa at a modest exponent, tiny to large: where sums with
        // whole numbers start to round.
        const float mantissa = float((data.ConsumeIntegral<uint32_t>() & 0x7FFFFFu) | 0x800000u);
        // The mantissa lies in 2^23 to 2^24-1, so shifting by e-23 gives a value in [2^e,
        // 2^(e+1)); with mantissa 0x800000 and e 0 this is exactly 1.0.
        const float value = std::ldexp(mantissa, data.ConsumeIntegralInRange<int>(-64, 40) - 23);
        return data.ConsumeBool() ? -value : value;
    }
    case 1: {
        const uint32_t bits = data.ConsumeIntegral<uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case 2: return data.ConsumeFloatingPointInRange<float>(-12.0f, 12.0f);
    default: return data.ConsumeFloatingPointInRange<float>(-FLT_MAX, FLT_MAX);
    }
}

int32_t pickBadPin(FuzzedDataProvider& data, int32_t pinCount) {
    // Each entry lies outside 0 to pinCount-1, from just past either end to the int32 extremes.
    const int32_t bad[] = {-1, pinCount, pinCount + 1, 1000, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()};
    return bad[data.ConsumeIntegralInRange<size_t>(0, std::size(bad) - 1)];
}

// Before, at or after the clock, equal stamps included (most often at it).
int32_t pickStampDelta(FuzzedDataProvider& data, int32_t blockSize) {
    // Half the picks are 0, one in six falls up to a block before, one in six up to four blocks
    // after, one in six any int32.
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: case 1: case 2: return 0;
    case 3: return -data.ConsumeIntegralInRange<int32_t>(1, blockSize);
    case 4: return data.ConsumeIntegralInRange<int32_t>(1, 4 * blockSize);
    default: return data.ConsumeIntegral<int32_t>();
    }
}

// Keeps, for each comma-separated entry that has an '=', the number after it; "a=3,b,c=-2" gives
// {3, -2}. An '=' found only in a later entry fails the equals < end test, and atoi turns text
// that is not a number into 0.
std::vector<int16_t> choiceValues(const std::string& list) {
    std::vector<int16_t> values;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const size_t equals = list.find('=', start);
        if (equals != std::string::npos && equals < end)
            values.push_back(static_cast<int16_t>(std::atoi(list.substr(equals + 1, end - equals - 1).c_str())));
        start = end + 1;
    }
    return values;
}

}  // namespace

// The probe instance exists only to list pins and is released when this returns; every session
// then makes its own instance.
PinPlan planPins(host::ModuleLibrary& library) {
    PinPlan plan;
    plan.generation = library.generation();
    std::unique_ptr<host::ModuleInstance> probe = library.createInstance();
    if (!probe) stop("the module made no instance");
    for (const host::PinDescription& pin : probe->pins()) {
        if (pin.dataType == PinDataType::audio)
            (pin.direction == PinDirection::input ? plan.audioInputs : plan.audioOutputs).push_back(pin.index);
        else if (pin.dataType == PinDataType::enumValue)
            plan.choices.push_back({pin.index, choiceValues(pin.enumList.value_or(""))});
    }
    // pinCount counts every pin, not only audio and choice ones, so any pin index from pins() fits
    // the buffer table in replaySession.
    plan.pinCount = static_cast<int32_t>(probe->pins().size());
    return plan;
}

SessionScript decodeSession(FuzzedDataProvider& data, const PinPlan& plan) {
    SessionScript script;
    static constexpr float kRates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    // Half the time a common rate, otherwise any rate between 1000 and 384000.
    script.sampleRate = data.ConsumeBool() ? kRates[data.ConsumeIntegralInRange<size_t>(0, std::size(kRates) - 1)]
                                           : data.ConsumeFloatingPointInRange<float>(1000.0f, 384000.0f);
    static constexpr int32_t kBlocks[] = {1, 2, 3, 7, 16, 31, 64, 127, 128, 255, 256, 512, 1000, 1024, 2048, kLargestBlock};
    script.blockSize = data.ConsumeBool() ? kBlocks[data.ConsumeIntegralInRange<size_t>(0, std::size(kBlocks) - 1)]
                                          : data.ConsumeIntegralInRange<int32_t>(1, kLargestBlock);
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: script.startClock = 0; break;
    // Starts the clock within two largest blocks below the 32-bit maximum, so a session can carry
    // it across the wrap.
    case 1: script.startClock = 0xFFFFFFFFu - data.ConsumeIntegralInRange<uint32_t>(0, 2 * kLargestBlock); break;
    default: script.startClock = data.ConsumeIntegral<uint32_t>(); break;
    }
    script.honourSleep = data.ConsumeBool();
    // One starting value per audio input, in audioInputs order; replaySession relies on that
    // order.
    for (size_t i = 0; i < plan.audioInputs.size(); ++i) script.initialInputs.push_back(pickValue(data));

    const int32_t block = script.blockSize;
    const bool newer = plan.generation == host::Generation::newer;
    int64_t frames = 0;
    // Decoding ends when the input runs out, at 64 operations, or right after a destroy.
    while (data.remaining_bytes() > 0 && static_cast<int32_t>(script.ops.size()) < kMaxOps) {
        Op op;
        // Of the twelve residues, four give a process call, two a fill, and one each of the other
        // kinds; 11 falls to destroy.
        switch (data.ConsumeIntegral<uint8_t>() % 12) {
        case 0: case 1: case 2: case 3: {
            op.kind = OpKind::process;
            switch (data.ConsumeIntegralInRange<int>(0, 7)) {
            case 5:  // an empty call, up to the block's end
                op.a = data.ConsumeIntegralInRange<int32_t>(0, block);
                op.b = 0;
                break;
            case 6:  // a negative length, which the modules ignore
                op.a = data.ConsumeIntegralInRange<int32_t>(0, block);
                op.b = data.ConsumeBool() ? -1 : std::numeric_limits<int32_t>::min();
                break;
            case 7:  // a negative offset, which the newer generation's modules ignore
                // The older generation gets offset and length 0 instead, an empty call.
                op.a = newer ? -data.ConsumeIntegralInRange<int32_t>(1, block) : 0;
                op.b = newer ? data.ConsumeIntegralInRange<int32_t>(-1, block) : 0;
                break;
            default:
                op.a = data.ConsumeBool() ? 0 : data.ConsumeIntegralInRange<int32_t>(0, block - 1);
                // The length fits the rest of the block: with a block of 16 and offset 10 it is 1
                // to 6, so offset plus length never passes the block.
                op.b = data.ConsumeIntegralInRange<int32_t>(1, block - op.a);
                break;
            }
            if (op.a >= 0 && op.b > 0) {
                // A call that would exceed the frame budget is dropped without being added;
                // decoding goes on with the next bytes.
                if (frames + op.b > kMaxFramesPerSession) continue;
                frames += op.b;
            }
            break;
        }
        case 4:
            op.kind = OpKind::status;
            // Seven times in eight a real pin when the module has one, otherwise an index from
            // pickBadPin.
            op.a = data.ConsumeIntegralInRange<int>(0, 7) < 7 && plan.pinCount > 0
                       ? data.ConsumeIntegralInRange<int32_t>(0, plan.pinCount - 1)
                       : pickBadPin(data, plan.pinCount);
            // Seven times in eight a status of 0 to 2, otherwise any int32.
            op.b = data.ConsumeIntegralInRange<int>(0, 7) < 7 ? data.ConsumeIntegralInRange<int32_t>(0, 2)
                                                             : data.ConsumeIntegral<int32_t>();
            op.c = data.ConsumeIntegral<int32_t>();  // the older generation's value
            op.d = pickStampDelta(data, block);
            break;
        case 5: {
            // Without choice pins the operation is skipped, not replaced.
            if (plan.choices.empty()) continue;
            op.kind = OpKind::choice;
            const PinPlan::Choice& choice =
                plan.choices[data.ConsumeIntegralInRange<size_t>(0, plan.choices.size() - 1)];
            op.a = choice.pin;
            // Three times in four a value from the pin's list when the list has any, otherwise any
            // int16.
            op.c = !choice.values.empty() && data.ConsumeIntegralInRange<int>(0, 3) > 0
                       ? choice.values[data.ConsumeIntegralInRange<size_t>(0, choice.values.size() - 1)]
                       : data.ConsumeIntegral<int16_t>();  // outside the list
            op.b = data.ConsumeIntegralInRange<int32_t>(0, 2);
            op.d = pickStampDelta(data, block);
            break;
        }
        case 6: {
            op.kind = OpKind::rawEvent;
            static constexpr int32_t kKinds[] = {0, 1, 2, 3, 4, 21, -1, 1000};
            op.a = data.ConsumeBool() ? kKinds[data.ConsumeIntegralInRange<size_t>(0, std::size(kKinds) - 1)]
                                      : data.ConsumeIntegral<int32_t>();
            op.b = data.ConsumeIntegral<int32_t>();
            op.c = data.ConsumeIntegral<int32_t>();
            // Kind 21 carries a module operation of the module's own: a host passes none.
            op.value = static_cast<float>(op.a == 21 ? 0 : data.ConsumeIntegralInRange<int32_t>(-4, plan.pinCount + 4));
            op.d = pickStampDelta(data, block);
            break;
        }
        case 7: case 8: {
            if (plan.audioInputs.empty()) continue;
            op.kind = OpKind::fill;
            op.a = data.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(plan.audioInputs.size()) - 1);
            op.b = data.ConsumeIntegralInRange<int32_t>(0, block - 1);
            // Offset plus length stays within the block, as for process calls.
            op.c = data.ConsumeIntegralInRange<int32_t>(1, block - op.b);
            op.value = pickValue(data);
            op.d = data.ConsumeBool() ? 0 : 1;  // 1: alternate the value with its negation
            break;
        }
        case 9:
            op.kind = OpKind::blockStart;  // a hostile answer to "where does the buffer start"
            op.a = data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(-2 * block, 2 * block)
                                      : data.ConsumeIntegral<int32_t>();
            break;
        case 10:
            op.kind = OpKind::clockJump;
            // The jump is unsigned when applied, so a negative pick moves the clock backwards by
            // wrapping.
            op.a = data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(0, 4 * block) : data.ConsumeIntegral<int32_t>();
            break;
        default:
            op.kind = OpKind::destroy;
            break;
        }
        script.ops.push_back(op);
        if (op.kind == OpKind::destroy) break;
    }
    return script;
}

Transcript replaySession(host::ModuleLibrary& library, const PinPlan& plan, const SessionScript& script,
                         std::vector<float>* inputsSeen) {
    Transcript transcript;
    // Reserved up front so that pushes from the request handler, which runs inside watched calls,
    // never reallocate.
    transcript.requests.reserve(kRequestCapacity);
    std::unique_ptr<host::ModuleInstance> instance = library.createInstance();
    if (!instance) stop("the module made no instance");
    instance->setRecording(false);
    // Answered here so that the host's own bookkeeping allocates nothing inside the watches.
    int32_t sleepRequests = 0;
    instance->setRequestHandler([&](const host::HostRequest& request) -> std::optional<int32_t> {
        const bool transmit = request.opcode == host_opcode::transmitStatus;
        // Only transmitStatus and sleep are answered here, with 0; for every other request the
        // handler gives nullopt.
        if (!transmit && request.opcode != host_opcode::sleep) return std::nullopt;
        // The entry packs the pin index into the upper 32 bits and the status, as unsigned, into
        // the lower; a sleep request is -1. Pin 2 with status 1 gives 0x200000001.
        if (transcript.requests.size() + 1 < transcript.requests.capacity())
            transcript.requests.push_back(transmit ? (int64_t(request.index) << 32) ^ uint32_t(request.value) : -1);
        if (!transmit) ++sleepRequests;
        return 0;
    });

    const int32_t block = script.blockSize;
    const bool newer = plan.generation == host::Generation::newer;
    uint32_t clock = script.startClock;
    // The clock and the block start begin equal: the first call starts a block.
    instance->setSampleClock(static_cast<int32_t>(clock));
    instance->setBlockStart(static_cast<int32_t>(clock));
    instance->setSampleRate(script.sampleRate);
    instance->setBlockSize(block);

    // Indexed by pin index; only audio pins get a block-sized vector, the others stay empty.
    std::vector<std::vector<float>> buffers(static_cast<size_t>(plan.pinCount));
    for (size_t i = 0; i < plan.audioInputs.size(); ++i) {
        buffers[size_t(plan.audioInputs[i])].assign(size_t(block), script.initialInputs[i]);
        if (inputsSeen) inputsSeen->push_back(script.initialInputs[i]);
    }
    for (int32_t pin : plan.audioOutputs) buffers[size_t(pin)].assign(size_t(block), 0.0f);
    // Buffers are bound before open, which is when the newer generation's audio pins ask the host
    // for their buffer (pinBuffer).
    for (int32_t pin : plan.audioInputs) instance->bindAudio(pin, buffers[size_t(pin)].data());
    for (int32_t pin : plan.audioOutputs) instance->bindAudio(pin, buffers[size_t(pin)].data());
    instance->open();

    bool sleeping = false;
    // Every event hand-over, whatever its kind, must allocate nothing.
    auto handOver = [&](const ModuleEvent& event) {
        AllocationWatch watch;
        instance->sendEvent(event);
        expectNoAllocation(watch, newer ? "an event hand-over (event entry)" : "an event hand-over (addEvent)");
    };
    // Adds in unsigned arithmetic, so a stamp past the wrap comes out small: clock 0xFFFFFFF0 with
    // delta 32 gives 16.
    auto stamped = [&](int32_t delta) { return static_cast<int32_t>(clock + static_cast<uint32_t>(delta)); };

    for (const Op& op : script.ops) {
        switch (op.kind) {
        case OpKind::process: {
            // A sleeping module gets no process calls until a status or choice event wakes it; raw
            // events do not.
            if (sleeping) break;
            const int32_t before = sleepRequests;
            {
                AllocationWatch watch;
                instance->process(op.a, op.b);
                expectNoAllocation(watch, "a process call");
            }
            // Only calls with a non-negative offset and a positive length copy output samples and
            // move the clock; decodeSession keeps their offset plus length within the block.
            if (op.a >= 0 && op.b > 0) {
                for (int32_t pin : plan.audioOutputs) {
                    const float* out = buffers[size_t(pin)].data();
                    transcript.samples.insert(transcript.samples.end(), out + op.a, out + op.a + op.b);
                }
                clock += static_cast<uint32_t>(op.b);
                instance->setSampleClock(static_cast<int32_t>(clock));
                // A call that ends the block moves the buffers on to the next one.
                const int32_t end = op.a + op.b;
                // With a block of 16 starting at clock 100: a call at 0 for 10 leaves the start at
                // 100 (clock 110, end 10); a following call at 10 for 6 makes clock 116, end
                // equals the block, so the start becomes 116.
                instance->setBlockStart(static_cast<int32_t>(end == block ? clock : clock - uint32_t(end)));
            }
            // Sleep takes effect only when the script honours it and a sleep request arrived
            // during this very call.
            if (script.honourSleep && sleepRequests > before) sleeping = true;
            break;
        }
        case OpKind::status: {
            ModuleEvent event{};
            event.time_stamp = stamped(op.d);
            event.kind = event_kind::pinStatus;
            event.value = op.b;
            event.value2 = op.c;
            event.target = op.a;
            handOver(event);
            sleeping = false;
            break;
        }
        case OpKind::choice: {
            ModuleEvent event{};
            event.kind = event_kind::pinStatus;
            event.target = op.a;
            if (newer) {
                // The newer generation reads the value from its member; the event says it changed.
                instance->setEnum(op.a, static_cast<int16_t>(op.c));
                event.time_stamp = static_cast<int32_t>(clock);
                event.value = op.b;
            } else {
                event.time_stamp = stamped(op.d);
                event.value = op.b;
                event.value2 = op.c;
            }
            handOver(event);
            sleeping = false;
            break;
        }
        case OpKind::rawEvent: {
            ModuleEvent event{};
            event.time_stamp = stamped(op.d);
            event.kind = op.a;
            event.value = op.b;
            event.value2 = op.c;
            event.target = static_cast<intptr_t>(op.value);
            handOver(event);
            break;
        }
        case OpKind::fill: {
            float* buffer = buffers[size_t(plan.audioInputs[size_t(op.a)])].data();
            // With alternation on, odd positions get the negated value: 0.5 over four samples
            // gives 0.5, -0.5, 0.5, -0.5.
            for (int32_t i = 0; i < op.c; ++i) buffer[op.b + i] = op.d != 0 && (i & 1) ? -op.value : op.value;
            if (inputsSeen) {
                // Both signs are noted whether or not alternation was chosen.
                inputsSeen->push_back(op.value);
                inputsSeen->push_back(-op.value);
            }
            break;
        }
        case OpKind::blockStart:
            // The offset is subtracted unsigned, so any int32 answer, negative or huge, wraps into
            // some block start rather than being rejected.
            instance->setBlockStart(static_cast<int32_t>(clock - static_cast<uint32_t>(op.a)));
            break;
        case OpKind::clockJump:
            clock += static_cast<uint32_t>(op.a);
            instance->setSampleClock(static_cast<int32_t>(clock));
            instance->setBlockStart(static_cast<int32_t>(clock));
            // Only the older generation is told of the jump, through a watched resyncClock
            // dispatch.
            if (!newer) {
                AllocationWatch watch;
                instance->dispatch(older::DispatcherOpcode::resyncClock);
                expectNoAllocation(watch, "a clock resync (resyncClock)");
            }
            break;
        case OpKind::destroy: {
            instance->destroy();
            // Documented to do nothing once the instance is gone.
            instance->process(0, block);
            ModuleEvent event{};
            event.time_stamp = static_cast<int32_t>(clock);
            instance->sendEvent(event);
            if (instance->dispatch(0) != 0) stop("an opcode answered after destroy");
            break;
        }
        }
    }
    return transcript;
}

void expectSameTranscripts(const Transcript& reference, const Transcript& other, const char* module,
                           const char* referenceLevel, const char* otherLevel) {
    // Request sequences must match exactly, order and count included.
    if (reference.requests != other.requests) {
        std::fprintf(stderr, "FINDING: %s: host requests differ between the %s and %s kernels\n", module,
                     referenceLevel, otherLevel);
        std::abort();
    }
    const size_t n = reference.samples.size();
    if (other.samples.size() != n) stop("the kernel levels wrote different numbers of samples");
    // The whole-block compare is the quick path; an empty transcript returns before memcmp sees
    // possibly null data.
    if (n == 0 || std::memcmp(reference.samples.data(), other.samples.data(), n * sizeof(float)) == 0) return;
    for (size_t i = 0; i < n; ++i) {
        // Samples are compared as bits, so -0.0 against 0.0 or two NaNs with different bits count
        // as differences; the first one found is printed in hex-float form.
        if (std::memcmp(&reference.samples[i], &other.samples[i], sizeof(float)) != 0) {
            std::fprintf(stderr, "FINDING: %s: output sample %zu is %a with the %s kernels but %a with %s\n", module, i,
                         double(reference.samples[i]), referenceLevel, double(other.samples[i]), otherLevel);
            std::abort();
        }
    }
}

}  // namespace fuzz
