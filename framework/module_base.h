// SEModule_base: the newer generation's module base class. It owns the record
// the host holds, turns dispatcher opcodes into virtual calls, creates the pins
// at open and lets a module choose which of its operations runs per block.
#pragma once

#include <cstdint>

#include "dispatcher_opcodes.h"
#include "host_contract.h"
#include "module_record.h"
#include "pin.h"

// A process function: the plain entry the host calls with the instance first.
// Two references are equal exactly when they name the same module operation,
// because each operation has one trampoline (processEntryFor below).
using ProcessFunction = ProcessEntry;

class SEModule_base;

// A module operation taking no arguments, the target of a kind 21 event.
using ModuleOperation = void (*)(SEModule_base* module);

class SEModule_base {
public:
    SEModule_base(HostCallback hostCallback, void* hostReserved);
    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;

    // Virtual operations. No host calls them: a host reaches an instance only
    // through its record's entries, so their order is not part of the binary
    // contract. The dispatcher opcodes that reach them are in dispatcher_opcodes.h.
    virtual ~SEModule_base();
    virtual void pinStatusChanged(SEPin* pin);
    virtual void handleEvent(ModuleEvent* event);
    virtual int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void open();
    virtual void close();
    virtual void reservedOperation(int32_t, int32_t);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate();
    virtual int32_t getBlockSize();
    // Also asked by createPins, and may be re-entered from inside open (see
    // DispatcherOpcode::getPinInfo): it must read nothing open is building.
    virtual bool getPinInfo(int32_t index, PinInfo* info);
    // Nothing calls these two.
    virtual bool reservedTestA(int32_t);
    virtual bool reservedTestB(int32_t);
    // Hooks for a dispatcher opcode and an event kind whose meaning is the
    // host's: the base does nothing, and no module of ours overrides them.
    virtual void onOpcode8();
    virtual void onEventKind2(int32_t timeStamp, int32_t value, int16_t value2);
    virtual void onOpcode12(int32_t value, int32_t index, void* ptr);

    ModuleRecord* record() { return &record_; }

    // Sends a request to the host; 0 when there is no host callback.
    int32_t callHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
    int32_t getSampleClock();

    // Makes `function` current; tells the host (request processFunctionChanged) only on a real change.
    void setProcessFunction(ProcessFunction function);
    template <auto Operation>
    void setProcessFunction() { setProcessFunction(processEntryFor<Operation>()); }

    // The entry the host calls for the module operation `Operation` (bufferOffset, sampleFrames).
    template <auto Operation>
    static ProcessFunction processEntryFor() { return &processTrampoline<Operation>; }

    void createPins();
    // The pin with that index, or null for an index outside the bound pins.
    SEPin* getPin(int32_t index);
    int32_t pinCount() const { return pinCount_; }

    static void processNothing(void*, int32_t, int32_t) {}

private:
    template <class M>
    static M* asModule(void* instance) { return static_cast<M*>(static_cast<SEModule_base*>(instance)); }

    template <auto Operation>
    static void processTrampoline(void* instance, int32_t bufferOffset, int32_t sampleFrames) {
        using Class = typename ProcessOwner<decltype(Operation)>::type;
        (asModule<Class>(instance)->*Operation)(bufferOffset, sampleFrames);
    }
    template <class T>
    struct ProcessOwner;
    template <class M>
    struct ProcessOwner<void (M::*)(int32_t, int32_t)> { using type = M; };

    static int32_t dispatcherTrampoline(ModuleRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt);
    static void eventTrampoline(void* instance, ModuleEvent* event);

    HostCallback hostCallback_;
    ModuleRecord record_;
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 1024;
    SEPin* pins_ = nullptr;
    int32_t pinCount_ = 0;  // pins bound by createPins; events for others are ignored
    bool opened_ = false;
};
