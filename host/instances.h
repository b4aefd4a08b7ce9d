// The two generations' ways of driving an instance through its record.
#pragma once

#include <memory>

#include "legacy_record.h"
#include "module_instance.h"
#include "module_record.h"

namespace host {
using MakeModuleEntry = ModuleRecord* (*)(int32_t index, int32_t selector, HostCallback callback,
                                          void* hostReserved);
}

namespace host {

class ModuleLibrary;

// Newer generation: the record's dispatcher, process and event entries.
class NewerInstance final : public ModuleInstance {
public:
    // Makes the instance with makeModule (0, 1, hostCallback, this instance as the
    // host's word); record() is null when the module made none.
    NewerInstance(std::shared_ptr<ModuleLibrary> library, MakeModuleEntry makeModule);
    ~NewerInstance() override;
    Generation generation() const override { return Generation::newer; }
    void* record() const override { return record_; }
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
    // Reads processEntry afresh for every block, as the module may have changed it.
    void process(int32_t bufferOffset, int32_t sampleFrames) override {
        record_->processEntry(record_->instance, bufferOffset, sampleFrames);
    }
    void sendEvent(const ModuleEvent& event) override;

private:
    std::shared_ptr<ModuleLibrary> library_;
    ModuleRecord* record_;
};

// Older generation: events are handed to the dispatcher ahead of time.
class OlderInstance final : public ModuleInstance {
public:
    OlderInstance(std::shared_ptr<ModuleLibrary> library, LegacyModuleRecord* record);
    ~OlderInstance() override;
    Generation generation() const override { return Generation::older; }
    void* record() const override { return record_; }
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override;
    void process(int32_t bufferOffset, int32_t sampleFrames) override {
        record_->processEntry(record_, bufferOffset, sampleFrames);
    }
    void sendEvent(const ModuleEvent& event) override;
    // Opcode 10: whether queued events still wait.
    bool eventsWaiting() { return dispatch(10, 0, 0, nullptr, 0.0f) == 0; }
    // Opcode 8: the instance re-reads the host's clock.
    void resyncClock() { dispatch(8, 0, 0, nullptr, 0.0f); }

private:
    std::shared_ptr<ModuleLibrary> library_;
    LegacyModuleRecord* record_;
};

}  // namespace host
