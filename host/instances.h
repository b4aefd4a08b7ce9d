// The two generations' ways of driving an instance through its record.
#pragma once

#include <memory>
#include <utility>

#include "dispatcher_opcodes.h"
#include "module_instance.h"
#include "module_record.h"
#include "older_dispatcher_opcodes.h"
#include "older_record.h"

namespace host {
using MakeModuleEntry = ModuleRecord* (*)(int32_t index, int32_t selector, HostCallback callback,
                                          void* hostReserved);

class ModuleLibrary;

// What both generations share: the library kept loaded while the instance
// lives, the record, the operations both offer (sent with the generation's own
// opcode numbers), and a dispatcher that takes the record first and frees it
// at close, after which the instance answers nothing.
template <class Record, class Opcode>
class RecordInstance : public ModuleInstance {
public:
    ~RecordInstance() override;
    void* record() const final { return record_; }
    using ModuleInstance::dispatch;
    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) final;

    int32_t destroy() final;
    void setSampleRate(float rate) final { send(Opcode::setSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t size) final { send(Opcode::setBlockSize, 0, size); }
    void open() final { send(Opcode::open); }
    bool getPinInfo(int32_t index, PinInfo* info) final { return send(Opcode::getPinInfo, index, 0, info) != 0; }

protected:
    explicit RecordInstance(std::shared_ptr<ModuleLibrary> library) : library_(std::move(library)) {}
    // Takes the record the module made, so that its host requests find this
    // instance; without one the instance is dead from the start.
    void adopt(Record* record);
    Record* record_ = nullptr;

    int32_t send(Opcode opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return dispatch(int32_t(opcode), index, value, ptr, opt);
    }

private:
    std::shared_ptr<ModuleLibrary> library_;
};

extern template class RecordInstance<ModuleRecord, newer::DispatcherOpcode>;
extern template class RecordInstance<LegacyModuleRecord, older::DispatcherOpcode>;

// Newer generation: the record's dispatcher, process and event entries.
class NewerInstance final : public RecordInstance<ModuleRecord, newer::DispatcherOpcode> {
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
class OlderInstance final : public RecordInstance<LegacyModuleRecord, older::DispatcherOpcode> {
public:
    OlderInstance(std::shared_ptr<ModuleLibrary> library, LegacyModuleRecord* record);
    Generation generation() const override { return Generation::older; }
    void process(int32_t bufferOffset, int32_t sampleFrames) override {
        if (alive()) record_->processEntry(record_, bufferOffset, sampleFrames);
    }
    void sendEvent(const ModuleEvent& event) override;
    // Whether queued events still wait.
    bool eventsWaiting() { return send(older::DispatcherOpcode::queueIsEmpty) == 0; }
    // The instance re-reads the host's clock after it has jumped.
    void resyncClock() { send(older::DispatcherOpcode::resyncClock); }
};

}  // namespace host
