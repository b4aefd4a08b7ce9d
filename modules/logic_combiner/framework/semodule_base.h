// SEModule_base of the older generation. The host reaches an instance
// only through its LegacyModuleRecord (dispatcher and process entries); events
// arrive ahead of time through the dispatcher, wait in a time-ordered queue,
// and each block is cut at their stamps so every event takes effect at exactly
// its sample. The instance keeps its own sample clock.
#pragma once

#include <cstdint>

#include "event_queue.h"
#include "host_contract.h"
#include "older_dispatcher_opcodes.h"
#include "older_record.h"
#include "se_pin.h"

namespace older {

class SEModule_base {
public:
    // A process function: an operation of the module run on one stretch of a block.
    using ProcessFunction = void (*)(SEModule_base* module, int32_t bufferOffset, int32_t count);

    // Stores the callback (which may be null) and fills the record; the host is not called.
    explicit SEModule_base(HostCallback hostCallback);
    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;

    // Virtual operations. No host calls them: a host reaches an instance only
    // through its record's two entries, so their order is not part of the
    // binary contract. The dispatcher opcodes that reach them are in
    // older_dispatcher_opcodes.h.
    virtual void pinStatusChanged(SEPin* pin);
    // Releases the pins, every queued event and every CallRecord.
    virtual ~SEModule_base();
    virtual void processBlock(int32_t bufferOffset, int32_t sampleFrames);
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void open();
    virtual void close();
    virtual void reservedOperation(int32_t, int32_t);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate();
    virtual int32_t getBlockSize();
    virtual void handleEvent(ModuleEvent* e);
    // These two depend on no state: a host may ask them at any time, also
    // from inside open (see DispatcherOpcode::getPinInfo).
    virtual bool getModuleInfo(ModuleInfo* info);
    virtual bool getPinInfo(int32_t index, PinInfo* info);
    // Hooks for two dispatcher opcodes whose meaning is the host's: the base
    // answers false, and so does the logic combiner.
    virtual bool onOpcode5(void* ptr);
    virtual bool onOpcode4(void* ptr);
    // Takes the host's clock after it has jumped; earlier queued events move up to it.
    virtual void resyncClock();
    // Hook for event kind 2, whose meaning is the host's: the base does nothing.
    virtual void onEventKind2(uint32_t time_stamp, int32_t value, int16_t value2);
    virtual void process(int32_t bufferOffset, int32_t count) = 0;

    LegacyModuleRecord* record() { return &m_record; }

    // A request to the host with this instance's record first; 0 without a callback.
    int32_t callHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

    // Makes `function` current for the following stretches; the host is not told.
    void setProcessFunction(ProcessFunction function) { m_currentProcess = function; }
    template <auto Operation>
    void setProcessFunction() { setProcessFunction(&processTrampoline<Operation>); }

    uint32_t SampleClock() const { return sampleClock; }
    void setSampleClock(uint32_t clock) { sampleClock = clock; }

    // The pin with that index, or null before open and outside the pins made.
    SEPin* getPin(int32_t index);
    int32_t pinCount() const { return m_pinCount; }

    // Queues a copy of a host's event (dispatcher opcode addEvent).
    void addEvent(const ModuleEvent* p_event);
    // Queues a call of `operation` on this instance at `time`.
    void scheduleCall(uint32_t time, ModuleOperation operation);
    template <auto Operation>
    void scheduleCall(uint32_t time) { scheduleCall(time, &callTrampoline<Operation>); }

    static void processNothing(SEModule_base*, int32_t, int32_t) {}

private:
    template <class T>
    struct OperationOwner;
    template <class M, class... Args>
    struct OperationOwner<void (M::*)(Args...)> { using type = M; };

    template <auto Operation>
    static void processTrampoline(SEModule_base* module, int32_t bufferOffset, int32_t count) {
        using Module = typename OperationOwner<decltype(Operation)>::type;
        (static_cast<Module*>(module)->*Operation)(bufferOffset, count);
    }
    template <auto Operation>
    static void callTrampoline(SEModule_base* module) {
        using Module = typename OperationOwner<decltype(Operation)>::type;
        (static_cast<Module*>(module)->*Operation)();
    }

    static int32_t dispatcherEntry(LegacyModuleRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, void* ptr, float opt);
    static void processEntry(LegacyModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames);

    // Queues `event` no earlier than the clock; null when it was dropped.
    EventNode* enqueue(ModuleEvent event);

    // This generation's members carry the m_ prefix; sampleClock and
    // pendingEvents keep the names it is documented by (read through
    // SampleClock and the dispatcher's queueIsEmpty).
    HostCallback m_hostCallback;
    LegacyModuleRecord m_record;
    float m_sampleRate = 44100.0f;
    int32_t m_blockSize = 1024;
    SEPin* m_pins = nullptr;
    int32_t m_pinCount = 0;
    uint32_t sampleClock = 0;
    ProcessFunction m_currentProcess = &processNothing;
    EventQueue pendingEvents;
};

}  // namespace older
