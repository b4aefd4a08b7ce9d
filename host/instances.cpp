#include "instances.h"

#include <unordered_map>

#include "module_library.h"

namespace host {

namespace {
// Every live instance by its record's address. Records of both generations
// start with the same magic, so the address alone says which instance asks.
std::unordered_map<const void*, ModuleInstance*>& liveInstances() {
    static std::unordered_map<const void*, ModuleInstance*> instances;
    return instances;
}

void enrol(const void* record, ModuleInstance* instance) {
    if (record != nullptr) liveInstances()[record] = instance;
}

// Removes only the instance's own entry: after close has freed a record, a
// new instance may have been given the same address.
void withdraw(const void* record, const ModuleInstance* instance) {
    auto found = liveInstances().find(record);
    if (found != liveInstances().end() && found->second == instance) liveInstances().erase(found);
}
}  // namespace

int32_t hostCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    auto found = liveInstances().find(record);
    if (found == liveInstances().end()) return 0;  // not a record this host made
    return found->second->answer(HostRequest{opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
}

template <class Record, class Opcode>
RecordInstance<Record, Opcode>::~RecordInstance() {
    destroy();
    withdraw(record_, this);
}

template <class Record, class Opcode>
void RecordInstance<Record, Opcode>::adopt(Record* record) {
    record_ = record;
    if (record_ == nullptr) markDestroyed();
    enrol(record_, this);
}

template <class Record, class Opcode>
int32_t RecordInstance<Record, Opcode>::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!alive()) return 0;
    const int32_t result = record_->dispatcherEntry(record_, opcode, index, value, ptr, opt);
    if (opcode == int32_t(Opcode::close)) {
        markDestroyed();
        withdraw(record_, this);
    }
    return result;
}

template <class Record, class Opcode>
int32_t RecordInstance<Record, Opcode>::destroy() {
    if (!alive()) return 0;
    return send(Opcode::close);
}

template class RecordInstance<ModuleRecord, newer::DispatcherOpcode>;
template class RecordInstance<LegacyModuleRecord, older::DispatcherOpcode>;

NewerInstance::NewerInstance(std::shared_ptr<ModuleLibrary> library, MakeModuleEntry makeModule)
    : RecordInstance(std::move(library)) {
    adopt(makeModule(0, 1, &hostCallback, static_cast<ModuleInstance*>(this)));
}

void NewerInstance::sendEvent(const ModuleEvent& event) {
    if (!alive()) return;  // the record went with the instance
    ModuleEvent copy = event;  // the module may not keep or change the host's record
    record_->eventEntry(record_->instance, &copy);
}

OlderInstance::OlderInstance(std::shared_ptr<ModuleLibrary> library, LegacyModuleRecord* record)
    : RecordInstance(std::move(library)) {
    adopt(record);
}

void OlderInstance::sendEvent(const ModuleEvent& event) {
    ModuleEvent copy = event;
    send(older::DispatcherOpcode::addEvent, 0, 0, &copy);
}

}  // namespace host
