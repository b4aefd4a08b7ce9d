#include "module_base.h"

#include <cstring>
#include <new>

SEModule_base::SEModule_base(HostCallback hostCallback, void* hostReserved)
    : hostCallback_(hostCallback) {
    // The reserved words must read 0; the host is not called during construction.
    std::memset(&record_, 0, sizeof record_);
    record_.magic = kRecordMagic;
    record_.recordVersion = 1;
    record_.hostReserved = hostReserved;
    record_.instance = this;
    record_.dispatcherEntry = &dispatcherTrampoline;
    record_.processEntry = &processNothing;
    record_.eventEntry = &eventTrampoline;
}

// Runs after the derived destructor, so a module's own clean-up still sees its pins.
SEModule_base::~SEModule_base() { delete[] pins_; }

void SEModule_base::pinStatusChanged(SEPin*) {}

// Events before open, and events naming a pin that was never bound, are ignored:
// the host should send neither, and acting on them would touch pins that do not exist.
void SEModule_base::handleEvent(ModuleEvent* event) {
    if (event == nullptr || !opened_) return;
    switch (event->kind) {
    case event_kind::pinStatus:
        if (SEPin* pin = getPin(static_cast<int32_t>(event->target))) pin->receiveStatus(event->value);
        break;
    case event_kind::data:
        onEventKind2(event->time_stamp, event->value, static_cast<int16_t>(event->value2));
        break;
    case event_kind::call:
        if (event->target != 0) reinterpret_cast<ModuleOperation>(event->target)(this);
        break;
    default:
        break;
    }
}

int32_t SEModule_base::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    using Opcode = newer::DispatcherOpcode;
    switch (Opcode(opcode)) {
    case Opcode::open:
        open();
        return 0;
    case Opcode::close:
        close();
        delete this;  // the record goes with the instance; nothing of it is touched after this
        return 1;
    case Opcode::setSampleRate:
        setSampleRate(opt);
        return 0;
    case Opcode::setBlockSize:
        setBlockSize(value);
        return 0;
    case Opcode::getPinInfo:
        return getPinInfo(index, static_cast<PinInfo*>(ptr)) ? 1 : 0;
    case Opcode::onOpcode8:
        onOpcode8();
        return 0;
    case Opcode::onOpcode12:
        onOpcode12(value, index, ptr);
        return 0;
    default:
        return 0;
    }
}

// A module's open calls this once; a second open leaves the pins as they are.
void SEModule_base::open() {
    if (!opened_) createPins();
    opened_ = true;
}

void SEModule_base::close() {}
void SEModule_base::reservedOperation(int32_t, int32_t) {}
void SEModule_base::setSampleRate(float rate) { sampleRate_ = rate; }
void SEModule_base::setBlockSize(int32_t size) { blockSize_ = size; }
float SEModule_base::getSampleRate() { return sampleRate_; }
int32_t SEModule_base::getBlockSize() { return blockSize_; }
bool SEModule_base::getPinInfo(int32_t, PinInfo*) { return false; }
bool SEModule_base::reservedTestA(int32_t) { return false; }
bool SEModule_base::reservedTestB(int32_t) { return false; }
void SEModule_base::onOpcode8() {}
void SEModule_base::onEventKind2(int32_t, int32_t, int16_t) {}
void SEModule_base::onOpcode12(int32_t, int32_t, void*) {}

int32_t SEModule_base::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (hostCallback_ == nullptr) return 0;
    return hostCallback_(&record_, opcode, index, value, ptr, opt);
}

int32_t SEModule_base::getSampleClock() { return callHost(host_opcode::sampleClock); }

void SEModule_base::setProcessFunction(ProcessFunction function) {
    if (function == record_.processEntry) return;
    record_.processEntry = function;  // in place before the host is told to re-read it
    callHost(host_opcode::processFunctionChanged);
}

void SEModule_base::createPins() {
    const int32_t count = callHost(host_opcode::pinCount);
    if (count > 0) pins_ = new (std::nothrow) SEPin[static_cast<size_t>(count)];
    const int32_t available = pins_ != nullptr ? count : 0;

    // getPinInfo is asked about index i before i is compared with the count.
    PinInfo info;
    int32_t bound = 0;
    for (int32_t i = 0;; ++i) {
        std::memset(&info, 0, sizeof info);
        if (!getPinInfo(i, &info) || i >= available) break;
        pins_[i].initialise(this, i, info.dataType, info.variable);
        bound = i + 1;
    }

    // Pins the host added beyond the declared ones copy the last declared pin's
    // data type when it repeats, and use their own storage.
    std::memset(&info, 0, sizeof info);
    getPinInfo(bound - 1, &info);
    int32_t last = bound;
    if ((info.flags & kRepeatLastFlag) != 0 && bound > 0) {
        for (int32_t i = bound; i < available; ++i) pins_[i].initialise(this, i, info.dataType, nullptr);
        last = available;
    }
    pinCount_ = last;
}

SEPin* SEModule_base::getPin(int32_t index) {
    if (index < 0 || index >= pinCount_) return nullptr;
    return &pins_[index];
}

int32_t SEModule_base::dispatcherTrampoline(ModuleRecord* record, int32_t opcode, int32_t index,
                                            int32_t value, void* ptr, float opt) {
    if (record == nullptr || record->instance == nullptr) return 0;
    return static_cast<SEModule_base*>(record->instance)->dispatch(opcode, index, value, ptr, opt);
}

void SEModule_base::eventTrampoline(void* instance, ModuleEvent* event) {
    if (instance == nullptr) return;
    static_cast<SEModule_base*>(instance)->handleEvent(event);
}
