// The older generation's per-instance record, returned by the export `main`.
// Hosts know it as LegacyModuleRecord. Shared by this generation's framework
// and by hosts: a layout, not code.
#pragma once

#include "host_contract.h"

struct LegacyModuleRecord;

// Called by the host with the record first.
using OlderDispatcherEntry = int32_t (*)(LegacyModuleRecord* record, int32_t opcode, int32_t index,
                                         int32_t value, void* ptr, float opt);
// Called by the host once per block with the record first (not the instance).
using OlderProcessEntry = void (*)(LegacyModuleRecord* record, int32_t bufferOffset,
                                   int32_t sampleFrames);
// The export `main`.
using OlderMainEntry = LegacyModuleRecord* (*)(HostCallback callback);

struct LegacyModuleRecord {
    uint32_t magic;
    OlderDispatcherEntry dispatcherEntry;
    int32_t reservedAfterDispatcher[6];
    void* instance;
    int32_t reservedAfterInstance;
    int32_t alwaysOne;  // reserved; reads 1, and no module or host reads it
    OlderProcessEntry processEntry;  // never changes
    int32_t reservedTail[15];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(LegacyModuleRecord) == 108);
static_assert(offsetof(LegacyModuleRecord, dispatcherEntry) == 4 &&
              offsetof(LegacyModuleRecord, instance) == 32 &&
              offsetof(LegacyModuleRecord, alwaysOne) == 40 &&
              offsetof(LegacyModuleRecord, processEntry) == 44);
#endif
