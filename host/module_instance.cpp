/*
 * Implements the half of a module instance that both generations share: dispatch by opcode name
 * that refuses the other generation's names, a pin list read once through getPinInfo and cached,
 * writes into the module's pin variables through the addresses that list holds, and the host's
 * answers to the module's requests. The cached list feeds variable, bindAudio and setEnum, and
 * also the default pinCount answer, so whichever of these runs first starts the scan. answer
 * records each request while recording is on, lets an installed handler take it first, and
 * otherwise keeps per-pin buffers, transmitted statuses and a sleep count for the accessors.
 */
#include "module_instance.h"

#include <cstring>

namespace host {

namespace {
// Guards the pin scan against a module that answers every index.
constexpr int32_t kMaxPins = 4096;
}

ModuleInstance::~ModuleInstance() = default;

int32_t ModuleInstance::dispatch(newer::DispatcherOpcode opcode, int32_t index, int32_t value, void* ptr, float opt) {
    // Nothing is sent to an instance of the other generation, so the caller sees 0, as from a
    // module that declined.
    if (generation() != Generation::newer) return 0;
    return dispatch(int32_t(opcode), index, value, ptr, opt);
}

int32_t ModuleInstance::dispatch(older::DispatcherOpcode opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (generation() != Generation::older) return 0;
    return dispatch(int32_t(opcode), index, value, ptr, opt);
}

bool ModuleInstance::pinInfo(int32_t index, PinInfo& info) {
    // Cleared first so fields the module leaves unset read as null or zero, which pins() relies on
    // when it tests name, defaultText and enumList for null.
    std::memset(&info, 0, sizeof info);
    return getPinInfo(index, &info);
}

const std::vector<PinDescription>& ModuleInstance::pins() {
    // The scan runs once; later calls, including the pinCount answer, return the cached list even
    // if the module would now answer differently.
    if (pins_) return *pins_;
    // Emplaced before the scan, so a pinCount request arriving during it sees the partial list
    // instead of starting a second scan.
    pins_.emplace();
    PinInfo info;
    // Stops at the first index the module declines, so pins are numbered densely from 0, and at
    // most 4096 are read; the one info record is cleared again by pinInfo on each pass.
    for (int32_t i = 0; i < kMaxPins && pinInfo(i, info); ++i) {
        PinDescription pin;
        pin.index = i;
        // A null name becomes empty, while a null default text or enum list stays absent, so for
        // those two absent and empty stay distinct.
        pin.name = info.name != nullptr ? info.name : "";
        pin.direction = PinDirection(info.direction);
        pin.dataType = PinDataType(info.dataType);
        if (info.defaultText != nullptr) pin.defaultText = info.defaultText;
        if (info.enumList != nullptr) pin.enumList = info.enumList;
        pin.flags = info.flags;
        pin.variable = info.variable;
        pins_->push_back(std::move(pin));
    }
    return *pins_;
}

void* ModuleInstance::variable(int32_t pin) {
    const auto& all = pins();
    // Positions in the cached list equal pin indices because the scan numbers them from 0 without
    // gaps; an index out of range gives null.
    if (pin < 0 || static_cast<size_t>(pin) >= all.size()) return nullptr;
    return all[static_cast<size_t>(pin)].variable;
}

void ModuleInstance::bindAudio(int32_t pin, float* buffer) {
    // An audio pin's member holds a buffer pointer, so the buffer's address is stored there; pins
    // without a variable are skipped.
    if (void* where = variable(pin)) *static_cast<float**>(where) = buffer;
}

void ModuleInstance::setEnum(int32_t pin, int16_t value) {
    // Enum members take two bytes; pins without a variable are skipped.
    if (void* where = variable(pin)) std::memcpy(where, &value, sizeof value);
}

void ModuleInstance::sendStatus(int32_t pin, PinStatus status, int32_t value2,
                                std::optional<int32_t> timeStamp) {
    ModuleEvent event{};
    // Without a time stamp the event carries the clock last given to setSampleClock.
    event.time_stamp = timeStamp.value_or(sampleClock_);
    event.kind = event_kind::pinStatus;
    event.value = int32_t(status);
    event.value2 = value2;
    event.target = pin;
    sendEvent(event);
}

float* ModuleInstance::hostBuffer(int32_t pin) {
    auto found = hostBuffers_.find(pin);
    return found != hostBuffers_.end() ? found->second.data() : nullptr;
}

int32_t ModuleInstance::answer(const HostRequest& request) {
    // Recorded before the handler runs, so requests the handler answers appear in requests() too.
    if (recording_) requests_.push_back(request);
    if (handler_)
        if (std::optional<int32_t> result = handler_(request)) return *result;

    switch (request.opcode) {
    case host_opcode::transmitStatus:
        // Only the last status per pin index is kept; a later transmit overwrites it.
        transmitted_[request.index] = request.value;
        return 0;
    case host_opcode::sampleClock:
        return sampleClock_;
    case host_opcode::pinBuffer: {
        std::vector<float>& buffer = hostBuffers_[request.index];
        // Made on the first request for a pin and reused after, with hostBufferFrames_ zeroed
        // samples (65536 by default); changing the frame count later does not resize a buffer
        // already made.
        if (buffer.empty()) buffer.assign(static_cast<size_t>(hostBufferFrames_), 0.0f);
        float* address = buffer.data();
        // 64-bit modules pass where the address goes; 32-bit ones take the result.
        if (request.ptr != 0) std::memcpy(reinterpret_cast<void*>(request.ptr), &address, sizeof address);
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(address));
    }
    case host_opcode::blockStartClock:
        return blockStart_;
    case host_opcode::sleep:
        // Nothing sleeps: the request is only counted for sleepRequests().
        ++sleepRequests_;
        return 0;
    case host_opcode::pinCount:
        // Counting the declared pins sends getPinInfo back into the instance,
        // which is inside its open: a re-entry both generations allow.
        return hostPinCount_.value_or(static_cast<int32_t>(pins().size()));
    default:
        return 0;
    }
}

}  // namespace host
