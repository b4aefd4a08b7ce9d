#include "instances.h"

#include <unordered_map>

#include "module_library.h"

namespace host {

namespace {
// Older records carry no host word, so their instances are found by record address.
std::unordered_map<const void*, ModuleInstance*>& olderInstances() {
    static std::unordered_map<const void*, ModuleInstance*> instances;
    return instances;
}
}  // namespace

int32_t hostCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (record == nullptr) return 0;
    const HostRequest request{opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt};
    // A newer record keeps the host's word; it is checked by magic before use.
    auto* newer = static_cast<ModuleRecord*>(record);
    auto found = olderInstances().find(record);
    if (found != olderInstances().end()) return found->second->answer(request);
    if (newer->magic == kRecordMagic && newer->hostReserved != nullptr)
        return static_cast<ModuleInstance*>(newer->hostReserved)->answer(request);
    return 0;
}

NewerInstance::NewerInstance(std::shared_ptr<ModuleLibrary> library, MakeModuleEntry makeModule)
    : library_(std::move(library)), record_(makeModule(0, 1, &hostCallback, static_cast<ModuleInstance*>(this))) {
    if (record_ == nullptr) markDestroyed();
}

NewerInstance::~NewerInstance() { destroy(); }

int32_t NewerInstance::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!alive()) return 0;
    const int32_t result = record_->dispatcherEntry(record_, opcode, index, value, ptr, opt);
    if (opcode == 1) markDestroyed();
    return result;
}

void NewerInstance::sendEvent(const ModuleEvent& event) {
    ModuleEvent copy = event;  // the module may not keep or change the host's record
    record_->eventEntry(record_->instance, &copy);
}

OlderInstance::OlderInstance(std::shared_ptr<ModuleLibrary> library, LegacyModuleRecord* record)
    : library_(std::move(library)), record_(record) {
    olderInstances()[record_] = this;
}

OlderInstance::~OlderInstance() {
    destroy();
    // Opcode 1 has usually removed the entry already, and a newer instance may
    // since have been given the same record address: remove only our own.
    auto found = olderInstances().find(record_);
    if (found != olderInstances().end() && found->second == this) olderInstances().erase(found);
}

int32_t OlderInstance::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!alive()) return 0;
    const int32_t result = record_->dispatcherEntry(record_, opcode, index, value, ptr, opt);
    if (opcode == 1) {
        markDestroyed();
        olderInstances().erase(record_);
    }
    return result;
}

void OlderInstance::sendEvent(const ModuleEvent& event) {
    ModuleEvent copy = event;
    dispatch(7, 0, 0, &copy, 0.0f);
}

}  // namespace host
