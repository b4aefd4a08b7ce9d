// The older generation's dispatcher opcodes: what a host asks of an instance
// through its LegacyModuleRecord's dispatcherEntry. This generation's
// SEModule_base::dispatch switches on these names and hosts send them by these
// names; no other place defines a number. The newer generation keeps its own
// set (framework/dispatcher_opcodes.h): 0 to 3 and 6 mean the same in both,
// while 4, 5, 7, 8, 9 and 10 mean something else or nothing there.
//
// For every entry: the host calls it with the record first, on its one thread,
// one call at a time per instance. The value argument carries integers, the
// float argument opt carries the sample rate, ptr carries a record the host
// owns. The result is 0 unless the entry says otherwise. Only getPinInfo and
// getModuleInfo may be sent while the instance is inside a request of its own
// (host_contract.h).
#pragma once

#include <cstdint>

namespace older {

enum class DispatcherOpcode : int32_t {
    // open (): once, after setSampleRate and setBlockSize (either may be
    // missing) and before any event or process call. The instance takes the
    // host's clock (request sampleClock), counts its declared pins with
    // getPinInfo, asks the host's pin count (request pinCount) and makes the
    // larger number of pins. Once the pins are made, a second open changes
    // nothing.
    open = 0,

    // close (); the dispatcher entry then destroys the instance, releasing its
    // pins and every event still queued, and answers 1. Last: nothing of the
    // record may be used afterwards, and a host must not send it from inside
    // one of the instance's requests.
    close = 1,

    // setSampleRate (opt): samples per second; the value argument is ignored.
    setSampleRate = 2,

    // setBlockSize (value): the most samples one process call will ask for;
    // opt is ignored.
    setBlockSize = 3,

    // onOpcode4 (ptr): answers 1 when the hook returns true. What a host means
    // by it is not given; the logic combiner answers 0.
    onOpcode4 = 4,

    // onOpcode5 (ptr): answers 1 when the hook returns true. What a host means
    // by it is not given; the logic combiner answers 0.
    onOpcode5 = 5,

    // getPinInfo (index, ptr as PinInfo*): answers 1 for a declared pin, 0
    // (writing nothing) for any other index or a null ptr. Any time, before or
    // after open, and re-entrantly: a host may send it from inside the
    // pinCount request that open makes (the host library does, to count the
    // declared pins), so a module's getPinInfo must depend on no state.
    getPinInfo = 6,

    // addEvent (ptr as ModuleEvent*): queues a copy in time-stamp order; the
    // host keeps its record and may reuse it at once. After open (earlier
    // events are dropped) and stamped no earlier than the instance's clock
    // (an earlier one takes effect at the clock). Kind 3 from a host is
    // dropped: deferred calls are the instance's own. Allocates nothing.
    addEvent = 7,

    // resyncClock (): after the host's clock has jumped. The instance takes
    // the host's clock (request sampleClock) and moves every queued event
    // stamped earlier up to it.
    resyncClock = 8,

    // getModuleInfo (ptr as ModuleInfo*): writes at most the name, identifier
    // and about text, never frameworkVersion; answers 1 when written, 0 for a
    // null ptr. Any time, before or after open.
    getModuleInfo = 9,

    // Answers 1 when no event waits in the queue, 0 when one does; changes
    // nothing. Events leave the queue when a process call reaches their stamp.
    queueIsEmpty = 10,

    // Every other number, negative ones included: nothing happens; 0.
};

}  // namespace older
