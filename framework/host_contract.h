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

// The request opcodes, one set for both generations; an entry used by only
// one says so. For every entry: the instance sends it with its own record
// first, on the thread the host called it from, only while it is inside one
// of its own entries (a dispatcher opcode, a process call or an event), and
// with opt = 0. A null host callback answers every request with 0. The host
// answers at once; the only call it may make back into the instance from
// inside a request is getPinInfo (the older generation also getModuleInfo),
// which the host library does when it answers pinCount. The dispatcher
// opcodes a host sends the other way are in dispatcher_opcodes.h (newer) and
// older_dispatcher_opcodes.h (older).
namespace host_opcode {
// transmitStatus: an output's status changed. index the pin, value its new
// PinStatus, ptr the time stamp (the host's clock in the newer generation,
// the instance's own in the older). From open, an event or a process call.
// The answer is not used.
inline constexpr int32_t transmitStatus = 0;
// hostHandledValue, older generation only: a pin update for a pin of data
// type hostHandled, whose value the host keeps. index the pin, value the new
// value. From a process call, as the queued update falls due. The answer is
// not used.
inline constexpr int32_t hostHandledValue = 2;
// sampleClock: answers the host's current sample clock. The newer generation
// asks whenever it needs a time stamp (getSampleClock); the older asks in
// open and resyncClock only and takes the answer unsigned.
inline constexpr int32_t sampleClock = 3;
// pinBuffer, newer generation only: from open, for an audio pin without a
// module variable; index the pin. Answers the address of a buffer the host
// owns. On 32-bit the address is the answer; on 64-bit it does not fit the
// int32 answer, so the framework passes the address of its pointer-sized
// storage in ptr and the host writes the address there.
inline constexpr int32_t pinBuffer = 7;
// blockStartClock: index the pin; answers the clock at which the pin's
// current buffer starts. From getCurrentValue, in an event or a process call.
inline constexpr int32_t blockStartClock = 8;
// sleep, newer generation only: from a process call, once a module has gone
// quiet; the host may stop calling the instance until an input changes. The
// answer is not used.
inline constexpr int32_t sleep = 10;
// pinCount: from open, once; answers the number of pins the host holds for
// the instance. To answer, a host may send getPinInfo back into the instance
// (the host library does, to count the declared pins): open is written to
// allow that one re-entry.
inline constexpr int32_t pinCount = 14;
// processFunctionChanged, newer generation only: from setProcessFunction (in
// open or pinStatusChanged), after the record's processEntry already holds
// the new function; the host reads processEntry again before the next
// process call. The answer is not used.
inline constexpr int32_t processFunctionChanged = 22;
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

// Filled by getModuleProperties (newer generation) or the dispatcher's getModuleInfo (older).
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

// ModuleEvent kinds. Newer generation: delivered through the record's event
// entry at their sample. Older generation: handed over early through the
// dispatcher's addEvent and applied when a process call reaches their stamp.
namespace event_kind {
// target the pin, value its new PinStatus; in the older generation value2
// also carries the pin's new value, stored by data type.
inline constexpr int32_t pinStatus = 0;
// value and the low 16 bits of value2 are passed to the onEventKind2 hook;
// what a host means by it is not given, and no module of ours overrides it.
inline constexpr int32_t data = 2;
// Older generation only, and never from a host: target is a call record the
// instance made with scheduleCall.
inline constexpr int32_t deferredCall = 3;
// Newer generation only: target is a module operation taking no arguments.
inline constexpr int32_t call = 21;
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
