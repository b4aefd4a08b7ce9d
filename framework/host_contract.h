// The binary contract between a module library and its host, shared by both
// framework generations: request opcodes, the records the host owns and the
// pin codes. Plain C layout; on the 32-bit build the sizes and offsets are the
// host's and are checked below. On 64-bit the fields keep their order with
// natural alignment: 32-bit fields stay 32 bits, pointers grow to 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Every export, record entry and host callback uses the platform's default C
// calling convention (cdecl on 32-bit Windows).
#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Requests a module sends to its host. Called with the caller's record first;
// every request passes opt = 0.
using HostCallback = int32_t (*)(void* record, int32_t opcode, int32_t index, int32_t value,
                                 void* ptr, float opt);

namespace host_opcode {
inline constexpr int32_t transmitStatus = 0;   // index pin, value status, ptr time stamp
inline constexpr int32_t hostHandledValue = 2; // older generation: index pin, value new value
inline constexpr int32_t sampleClock = 3;      // answers the host's current sample clock
// Answers the buffer address of an audio pin that has no module variable. On
// 32-bit the address is the result; on 64-bit it does not fit the int32 result,
// so the framework passes the address of its pointer-sized storage in ptr and
// the host writes the address there.
inline constexpr int32_t pinBuffer = 7;
inline constexpr int32_t blockStartClock = 8;  // index pin: clock at which its buffer starts
inline constexpr int32_t sleep = 10;           // the module may stop being called
inline constexpr int32_t pinCount = 14;        // answers the number of pins the host holds
inline constexpr int32_t processFunctionChanged = 22; // re-read processEntry before the next call
}  // namespace host_opcode

inline constexpr int32_t kFrameworkVersion = 2120;
inline constexpr uint32_t kRecordMagic = 0x5345507B;  // "{PES" in memory order

enum class PinDirection : int32_t { input = 0, output = 1 };

enum class PinDataType : int32_t {
    enumValue = 0,
    hostHandled = 1,  // older generation only: the host keeps the value
    boolValue = 4,
    audio = 5,
    floatValue = 6,
};

enum class PinStatus : int32_t { stopped = 0, changedOnce = 1, streaming = 2 };

inline constexpr int32_t kRepeatLastFlag = 8;

// Filled by getModuleProperties (newer generation) or dispatcher opcode 9 (older).
struct ModuleInfo {
    const char* name;
    const char* identifier;
    const char* aboutText;
    int32_t hostOwned[2];  // two words whose meaning is the host's; a module never writes them
    int32_t frameworkVersion;
};

// A pin's description, filled by a module's getPinInfo into a record the caller cleared.
struct PinInfo {
    void* variable;
    int32_t direction;
    int32_t dataType;
    const char* name;
    const char* defaultText;
    const char* enumList;
    int32_t flags;
    int32_t reserved;
};

namespace event_kind {
inline constexpr int32_t pinStatus = 0;    // newer: value status, target pin
inline constexpr int32_t data = 2;         // value, low 16 bits of value2
inline constexpr int32_t deferredCall = 3; // older generation: target is a call record
inline constexpr int32_t call = 21;        // newer: target is a module operation
}  // namespace event_kind

// One timed event; the host owns it.
struct ModuleEvent {
    int32_t time_stamp;
    int32_t kind;
    int32_t value;
    int32_t value2;
    intptr_t target;
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ModuleInfo) == 24 && offsetof(ModuleInfo, frameworkVersion) == 20);
static_assert(sizeof(PinInfo) == 32 && offsetof(PinInfo, flags) == 24 &&
              offsetof(PinInfo, enumList) == 20 && offsetof(PinInfo, name) == 12);
static_assert(sizeof(ModuleEvent) == 20 && offsetof(ModuleEvent, target) == 16);
#endif
