// The newer generation's per-instance record: the host's handle on an instance.
#pragma once

#include "host_contract.h"

struct ModuleRecord;

// Called by the host with the record first; forwards to the instance's dispatch.
using DispatcherEntry = int32_t (*)(ModuleRecord* record, int32_t opcode, int32_t index,
                                    int32_t value, void* ptr, float opt);
// Called by the host once per block with the record's `instance` first.
using ProcessEntry = void (*)(void* instance, int32_t bufferOffset, int32_t sampleFrames);
// Called by the host for every event with the record's `instance` first.
using EventEntry = void (*)(void* instance, ModuleEvent* event);

struct ModuleRecord {
    uint32_t magic;
    int32_t recordVersion;
    void* hostReserved;  // stored for the host, never read by the module
    void* instance;
    int32_t reservedAfterInstance;
    DispatcherEntry dispatcherEntry;
    ProcessEntry processEntry;  // the only field that changes after construction
    EventEntry eventEntry;
    int32_t reservedTail[4];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ModuleRecord) == 48);
static_assert(offsetof(ModuleRecord, instance) == 12 && offsetof(ModuleRecord, reservedAfterInstance) == 16 &&
              offsetof(ModuleRecord, dispatcherEntry) == 20 &&
              offsetof(ModuleRecord, processEntry) == 24 && offsetof(ModuleRecord, eventEntry) == 28 &&
              offsetof(ModuleRecord, reservedTail) == 32);
#endif
