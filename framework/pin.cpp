#include "pin.h"

#include "module_base.h"

void SEPin::initialise(SEModule_base* owner, int32_t pinIndex, int32_t type, void* moduleVariable) {
    module = owner;
    index = pinIndex;
    dataType = type;
    variable = moduleVariable;
    status = int32_t(PinStatus::stopped);
    storage = 0;
    if (variable != nullptr) return;

    switch (PinDataType(type)) {
    case PinDataType::enumValue:
    case PinDataType::boolValue:
    case PinDataType::floatValue:
        variable = &storage;
        break;
    case PinDataType::audio: {
        // On 32-bit the host answers the address; on 64-bit it writes it through ptr.
        const int32_t answer = owner->callHost(host_opcode::pinBuffer, index, 0,
                                               sizeof(void*) > 4 ? &storage : nullptr);
        if (sizeof(void*) == 4) storage = answer;
        variable = &storage;
        break;
    }
    default:
        break;  // the host's own types: no storage
    }
}

void SEPin::receiveStatus(int32_t newStatus) {
    status = newStatus;
    module->pinStatusChanged(this);
    if (newStatus == int32_t(PinStatus::changedOnce)) status = int32_t(PinStatus::stopped);
}

void SEPin::transmitStatus(int32_t timeStamp, int32_t newStatus) {
    module->callHost(host_opcode::transmitStatus, index, newStatus,
                     reinterpret_cast<void*>(static_cast<intptr_t>(timeStamp)));
}

float SEPin::getCurrentValue() {
    if (variable == nullptr) return 0.0f;
    const int32_t blockStart = module->callHost(host_opcode::blockStartClock, index);
    const int32_t now = module->getSampleClock();
    const float* buffer = *static_cast<float* const*>(variable);
    // A host answer that would put the clock outside one block of the buffer
    // reads as silence rather than out of bounds.
    const int64_t offset = int64_t(now) - int64_t(blockStart);
    if (buffer == nullptr || offset < 0 || offset >= int64_t(module->getBlockSize())) return 0.0f;
    return buffer[offset];
}
