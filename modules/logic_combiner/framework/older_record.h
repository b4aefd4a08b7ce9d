// The older generation's per-instance record, returned by the export `main`.
// Shared by that generation's framework and by hosts: a layout, not code.
#pragma once

#include "host_contract.h"

struct LegacyModuleRecord;

// Called by the host with the record first.
using LegacyDispatcherEntry = int32_t (*)(LegacyModuleRecord* record, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);
// Called by the host once per block with the record first (not the instance).
using LegacyProcessEntry = void (*)(LegacyModuleRecord* record, int32_t bufferOffset,
                                    int32_t sampleFrames);
// The export `main`.
using LegacyMainEntry = LegacyModuleRecord* (*)(HostCallback callback);

struct LegacyModuleRecord {
    uint32_t magic;
    LegacyDispatcherEntry dispatcherEntry;
    int32_t reserved8[6];
    void* instance;
    int32_t reserved36;
    int32_t reserved40;  // 1
    LegacyProcessEntry processEntry;  // never changes
    int32_t reserved48[15];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(LegacyModuleRecord) == 108);
static_assert(offsetof(LegacyModuleRecord, dispatcherEntry) == 4 &&
              offsetof(LegacyModuleRecord, instance) == 32 &&
              offsetof(LegacyModuleRecord, reserved40) == 40 &&
              offsetof(LegacyModuleRecord, processEntry) == 44);
#endif
