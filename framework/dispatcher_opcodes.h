// The newer generation's dispatcher opcodes: what a host asks of an instance
// through its record's dispatcherEntry. SEModule_base::dispatch switches on
// these names and hosts send them by these names; no other place defines a
// number. The older generation gives several of the same numbers other
// meanings and keeps its own set (older_dispatcher_opcodes.h, beside the logic
// combiner's framework); the two generations share codes, never code.
//
// For every entry: the host calls it with the record first, on its one thread,
// one call at a time per instance. The value argument carries integers, the
// float argument opt carries the sample rate, ptr carries a record the host
// owns. The result is 0 unless the entry says otherwise. Only getPinInfo may
// be sent while the instance is inside a request of its own (host_contract.h).
#pragma once

#include <cstdint>

namespace newer {

enum class DispatcherOpcode : int32_t {
    // open (): once, after setSampleRate and setBlockSize (either may be
    // missing) and before any process call or event. The framework asks the
    // host for its pin count (request pinCount), asks getPinInfo for each pin
    // and binds it (an audio pin without a module variable asks for a buffer,
    // request pinBuffer); the module then builds its tables and selects its
    // process function (request processFunctionChanged). The host opens an
    // instance once; a second open makes no new pins.
    open = 0,

    // close (), then the instance destroys itself and its record is freed;
    // answers 1. Last: nothing of the record may be used afterwards, and a
    // host must not send it from inside one of the instance's requests.
    close = 1,

    // setSampleRate (opt): samples per second, read by modules in open, so
    // sent before open. The value argument is ignored; nothing is validated.
    setSampleRate = 2,

    // setBlockSize (value): the most samples one process call will ask for.
    // Sent before open; opt is ignored; nothing is validated.
    setBlockSize = 3,

    // getPinInfo (index, ptr as PinInfo*) into a record the host cleared;
    // answers 1 for a declared pin, 0 (writing nothing) for any other index.
    // Any time, in any order, as often as the host likes, and re-entrantly:
    // a host may send it from inside the pinCount request that open makes
    // (the host library does, to count the declared pins), so a module's
    // getPinInfo must read nothing that open is still building.
    getPinInfo = 6,

    // onOpcode8 (): forwarded to the hook of that name, which no module of
    // ours overrides. What a host means by it is not given; modules answer 0
    // and change nothing.
    onOpcode8 = 8,

    // onOpcode12 (value, index, ptr): forwarded to the hook of that name,
    // which no module of ours overrides. What a host means by it is not
    // given; modules answer 0 and change nothing.
    onOpcode12 = 12,

    // Every other number (4, 5, 7, 9, 10, 11, 13, ...): nothing happens; 0.
};

}  // namespace newer
