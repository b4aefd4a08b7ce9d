// The two generations' ways of driving an instance through its record.
#pragma once

#include <memory>
#include <utility>

#include "older_record.h"
#include "module_instance.h"
#include "module_record.h"

namespace host {
using MakeModuleEntry = ModuleRecord* (*)(int32_t index, int32_t selector, HostCallback callback,
                                          void* hostReserved);

class ModuleLibrary;

// What both generations share: the library kept loaded while the instance
// lives, the record, and a dispatcher that takes the record first and frees it
// at opcode 1, after which the instance answers nothing.
template <class Record>
class RecordInstance : public ModuleInstance {
public:
    ~RecordInstance() override;
    void* record() const final { return record_; }
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) final;

protected:
    explicit RecordInstance(std::shared_ptr<ModuleLibrary> library) : library_(std::move(library)) {}
    // Takes the record the module made, so that its host requests find this
    // instance; without one the instance is dead from the start.
    void adopt(Record* record);
    Record* record_ = nullptr;

private:
    std::shared_ptr<ModuleLibrary> library_;
};

extern template class RecordInstance<ModuleRecord>;
extern template class RecordInstance<LegacyModuleRecord>;

// Newer generation: the record's dispatcher, process and event entries.
class NewerInstance final : public RecordInstance<ModuleRecord> {
public:
    // Makes the instance with makeModule (0, 1, hostCallback, this instance as the
    // host's word); record() is null when the module made none.
    NewerInstance(std::shared_ptr<ModuleLibrary> library, MakeModuleEntry makeModule);
    Generation generation() const override { return Generation::newer; }
    // Reads processEntry afresh for every block, as the module may have changed it.
    // The record went with the instance at destroy, so a later call does nothing.
    void process(int32_t bufferOffset, int32_t sampleFrames) override {
        if (alive()) record_->processEntry(record_->instance, bufferOffset, sampleFrames);
    }
    void sendEvent(const ModuleEvent& event) override;
};

// Older generation: events are handed to the dispatcher ahead of time.
class OlderInstance final : public RecordInstance<LegacyModuleRecord> {
public:
    OlderInstance(std::shared_ptr<ModuleLibrary> library, LegacyModuleRecord* record);
    Generation generation() const override { return Generation::older; }
    void process(int32_t bufferOffset, int32_t sampleFrames) override {
        if (alive()) record_->processEntry(record_, bufferOffset, sampleFrames);
    }
    void sendEvent(const ModuleEvent& event) override;
    // Opcode 10: whether queued events still wait.
    bool eventsWaiting() { return dispatch(10, 0, 0, nullptr, 0.0f) == 0; }
    // Opcode 8: the instance re-reads the host's clock.
    void resyncClock() { dispatch(8, 0, 0, nullptr, 0.0f); }
};

}  // namespace host
