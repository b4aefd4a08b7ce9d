#include "semodule_base.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace older {

namespace {
// More pins than any host holds; a larger count from the host is taken as this.
constexpr int32_t kMaxPins = 65536;
}  // namespace

SEModule_base::SEModule_base(HostCallback hostCallback) : m_hostCallback(hostCallback) {
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = kRecordMagic;
    m_record.dispatcherEntry = &dispatcherEntry;
    m_record.instance = this;
    m_record.alwaysOne = 1;
    m_record.processEntry = &processEntry;
}

void SEModule_base::pinStatusChanged(SEPin*) {}

SEModule_base::~SEModule_base() { delete[] m_pins; }  // the queue frees its own nodes

// The host calls this with the record first. close ends the instance: once its
// close has run it is destroyed here, and nothing of it is touched again.
int32_t SEModule_base::dispatcherEntry(LegacyModuleRecord* record, int32_t opcode, int32_t index,
                                       int32_t value, void* ptr, float opt) {
    if (record == nullptr || record->instance == nullptr) return 0;
    auto* module = static_cast<SEModule_base*>(record->instance);
    if (opcode == int32_t(DispatcherOpcode::close)) {
        module->dispatch(opcode, index, value, ptr, opt);
        delete module;
        return 1;
    }
    return module->dispatch(opcode, index, value, ptr, opt);
}

// Once per block, with the record first.
void SEModule_base::processEntry(LegacyModuleRecord* record, int32_t bufferOffset, int32_t sampleFrames) {
    if (record == nullptr || record->instance == nullptr) return;
    static_cast<SEModule_base*>(record->instance)->processBlock(bufferOffset, sampleFrames);
}

int32_t SEModule_base::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    using Opcode = DispatcherOpcode;
    switch (Opcode(opcode)) {
    case Opcode::open: open(); return 0;
    case Opcode::close: close(); return 0;
    case Opcode::setSampleRate: setSampleRate(opt); return 0;
    case Opcode::setBlockSize: setBlockSize(value); return 0;
    case Opcode::onOpcode4: return onOpcode4(ptr) ? 1 : 0;
    case Opcode::onOpcode5: return onOpcode5(ptr) ? 1 : 0;
    // A null record answers 0 rather than being written through.
    case Opcode::getPinInfo: return ptr != nullptr && getPinInfo(index, static_cast<PinInfo*>(ptr)) ? 1 : 0;
    case Opcode::addEvent: addEvent(static_cast<const ModuleEvent*>(ptr)); return 0;
    case Opcode::resyncClock: resyncClock(); return 0;
    case Opcode::getModuleInfo: return ptr != nullptr && getModuleInfo(static_cast<ModuleInfo*>(ptr)) ? 1 : 0;
    case Opcode::queueIsEmpty: return pendingEvents.empty() ? 1 : 0;
    default: return 0;  // negative numbers too
    }
}

// Starts the clock at the host's and makes the pins: the declared ones, and as
// many more as the host holds, which share the last declared pin's variable
// and data type. A second open leaves everything as the first made it.
void SEModule_base::open() {
    if (m_pins != nullptr) return;
    setSampleClock(static_cast<uint32_t>(callHost(host_opcode::sampleClock)));

    PinInfo info;
    std::memset(&info, 0, sizeof info);  // once: the record is not cleared between calls
    int32_t declared = 0;
    while (declared < kMaxPins && getPinInfo(declared, &info)) ++declared;

    int32_t held = callHost(host_opcode::pinCount);
    if (held > kMaxPins) held = kMaxPins;
    const int32_t count = declared > held ? declared : held;
    if (count <= 0) return;
    m_pins = new (std::nothrow) SEPin[static_cast<std::size_t>(count)];
    if (m_pins == nullptr) return;  // the instance runs without pins
    m_pinCount = count;

    for (int32_t i = 0; i < declared && getPinInfo(i, &info); ++i)
        m_pins[i].initialise(this, i, info.dataType, info.variable);
    if (declared > 0 && getPinInfo(declared - 1, &info))
        for (int32_t i = declared; i < count; ++i) m_pins[i].initialise(this, i, info.dataType, info.variable);
}

void SEModule_base::close() {}
void SEModule_base::reservedOperation(int32_t, int32_t) {}
void SEModule_base::setSampleRate(float rate) { m_sampleRate = rate; }
void SEModule_base::setBlockSize(int32_t size) { m_blockSize = size; }
float SEModule_base::getSampleRate() { return m_sampleRate; }
int32_t SEModule_base::getBlockSize() { return m_blockSize; }
bool SEModule_base::getModuleInfo(ModuleInfo*) { return false; }
bool SEModule_base::getPinInfo(int32_t, PinInfo*) { return false; }
bool SEModule_base::onOpcode5(void*) { return false; }
bool SEModule_base::onOpcode4(void*) { return false; }
void SEModule_base::onEventKind2(uint32_t, int32_t, int16_t) {}

int32_t SEModule_base::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (m_hostCallback == nullptr) return 0;
    return m_hostCallback(&m_record, opcode, index, value, ptr, opt);
}

SEPin* SEModule_base::getPin(int32_t index) {
    if (index < 0 || index >= m_pinCount) return nullptr;
    return &m_pins[index];
}

// The host keeps its record. Events before open are dropped: there are no pins
// to update and the clock is not yet the host's. Deferred calls are made only
// by scheduleCall; one from the host would name memory this instance does not own.
void SEModule_base::addEvent(const ModuleEvent* p_event) {
    if (p_event == nullptr || m_pins == nullptr || p_event->kind == event_kind::deferredCall) return;
    enqueue(*p_event);
}

void SEModule_base::scheduleCall(uint32_t time, ModuleOperation operation) {
    if (operation == nullptr) return;
    ModuleEvent event{};
    event.time_stamp = static_cast<int32_t>(time);
    event.kind = event_kind::deferredCall;
    EventNode* node = enqueue(event);
    if (node == nullptr) return;
    node->call = CallRecord{this, operation};
    node->event.target = reinterpret_cast<intptr_t>(&node->call);
}

// The host promises no event earlier than the clock; one that is anyway takes
// effect at the clock, in arrival order with the others stamped there.
EventNode* SEModule_base::enqueue(ModuleEvent event) {
    if (static_cast<uint32_t>(event.time_stamp) < sampleClock)
        event.time_stamp = static_cast<int32_t>(sampleClock);
    return pendingEvents.insert(event);
}

// Runs the current process function on the stretches between queued events and
// applies each event at its sample. A block of no samples (or a negative count)
// does nothing; the clock ends at the block's start plus its length.
void SEModule_base::processBlock(int32_t bufferOffset, int32_t sampleFrames) {
    if (sampleFrames <= 0) return;
    uint32_t clock = sampleClock;
    const uint32_t end = clock + static_cast<uint32_t>(sampleFrames);
    for (;;) {
        EventNode* nextEvent = pendingEvents.front();
        if (nextEvent == nullptr) {
            m_currentProcess(this, bufferOffset, sampleFrames);
            sampleClock = end;
            return;
        }
        const uint32_t stamp = static_cast<uint32_t>(nextEvent->event.time_stamp);
        int32_t k = sampleFrames;
        if (stamp < end) k = stamp > clock ? static_cast<int32_t>(stamp - clock) : 0;
        if (k != 0) {
            m_currentProcess(this, bufferOffset, k);
            sampleFrames -= k;
            clock += static_cast<uint32_t>(k);
            sampleClock = clock;
            if (sampleFrames == 0) return;  // the event waits for the next block
            bufferOffset += k;
        }
        pendingEvents.popFront();
        nextEvent->event.time_stamp = static_cast<int32_t>(sampleClock);  // already equal unless the clock wrapped
        handleEvent(&nextEvent->event);
        pendingEvents.recycle(nextEvent);
    }
}

// Applies one event at its sample. Pin updates for a pin the instance does not
// have (at or above the pin count, or never bound) are ignored.
void SEModule_base::handleEvent(ModuleEvent* e) {
    if (e == nullptr) return;
    switch (e->kind) {
    case event_kind::pinStatus: {
        if (e->target < 0 || e->target >= m_pinCount) return;
        SEPin* pin = &m_pins[e->target];
        if (pin->isBound()) pin->receiveUpdate(e->value, e->value2);
        return;
    }
    case event_kind::data:
        onEventKind2(static_cast<uint32_t>(e->time_stamp), e->value, static_cast<int16_t>(e->value2));
        return;
    case event_kind::deferredCall: {
        auto* call = reinterpret_cast<CallRecord*>(e->target);
        if (call == nullptr) return;
        const CallRecord due = *call;
        *call = CallRecord{};
        e->target = 0;
        if (due.operation != nullptr) due.operation(due.instance);
        return;
    }
    default:
        return;
    }
}

// After the host's clock has jumped: take its clock, and move every event
// stamped earlier up to it.
void SEModule_base::resyncClock() {
    setSampleClock(static_cast<uint32_t>(callHost(host_opcode::sampleClock)));
    pendingEvents.raiseEarlierTo(sampleClock);
}

}  // namespace older
