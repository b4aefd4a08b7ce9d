#include "se_pin.h"

#include <cstring>

#include "semodule_base.h"

namespace older {

SEPin::~SEPin() = default;

void SEPin::initialise(SEModule_base* owner, int32_t pinIndex, int32_t type, void* moduleVariable) {
    module = owner;
    index = pinIndex;
    dataType = type;
    variable = moduleVariable;
    status = int32_t(PinStatus::stopped);
}

void SEPin::receiveUpdate(int32_t newStatus, int32_t value) {
    status = newStatus;
    // A declared pin always has a variable; a missing one stores nothing rather than writing through null.
    switch (PinDataType(dataType)) {
    case PinDataType::enumValue:
        if (variable != nullptr) *static_cast<int16_t*>(variable) = static_cast<int16_t>(value);
        break;
    case PinDataType::hostHandled:
        module->callHost(host_opcode::hostHandledValue, index, value);
        break;
    case PinDataType::boolValue:
        if (variable != nullptr) *static_cast<uint8_t*>(variable) = value != 0 ? 1 : 0;
        break;
    case PinDataType::floatValue:
        if (variable != nullptr) std::memcpy(variable, &value, sizeof value);
        break;
    default:
        break;  // audio: the host writes buffer addresses itself; other codes are the host's
    }
    module->pinStatusChanged(this);
    if (newStatus == int32_t(PinStatus::changedOnce)) status = int32_t(PinStatus::stopped);
}

void SEPin::transmitStatus(uint32_t timeStamp, int32_t newStatus) {
    module->callHost(host_opcode::transmitStatus, index, newStatus,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(timeStamp)));
}

// The host names the clock at which the pin's current buffer starts. An answer
// that would put the instance's clock outside one block of that buffer reads
// as silence rather than outside the buffer.
float SEPin::getCurrentValue() {
    if (variable == nullptr) return 0.0f;
    const float* buffer = *static_cast<float* const*>(variable);
    const uint32_t blockStart = static_cast<uint32_t>(module->callHost(host_opcode::blockStartClock, index));
    const int64_t offset = int64_t(module->SampleClock()) - int64_t(blockStart);
    if (buffer == nullptr || offset < 0 || offset >= int64_t(module->getBlockSize())) return 0.0f;
    return buffer[offset];
}

}  // namespace older
