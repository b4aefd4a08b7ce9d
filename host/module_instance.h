// One instance of a module, driven through its record's entries, with the
// host side of the contract: it answers the module's requests and records each
// one in order. Both framework generations are driven through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher_opcodes.h"
#include "host_contract.h"
#include "host_request.h"
#include "older_dispatcher_opcodes.h"

namespace host {

enum class Generation { newer, older };

struct PinDescription {
    int32_t index = 0;
    std::string name;
    PinDirection direction = PinDirection::input;
    PinDataType dataType = PinDataType::audio;
    std::optional<std::string> defaultText;
    std::optional<std::string> enumList;
    int32_t flags = 0;
    void* variable = nullptr;  // where the host writes the pin's buffer address or value
};

class ModuleInstance {
public:
    virtual ~ModuleInstance();
    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

    virtual Generation generation() const = 0;
    // The record the host holds (ModuleRecord or LegacyModuleRecord).
    virtual void* record() const = 0;
    // The dispatcher entry, as the host calls it, with any number.
    virtual int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                             void* ptr = nullptr, float opt = 0.0f) = 0;
    // The same by name, from the instance's own generation's set; a name from
    // the other generation's set sends nothing and answers 0.
    int32_t dispatch(newer::DispatcherOpcode opcode, int32_t index = 0, int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
    int32_t dispatch(older::DispatcherOpcode opcode, int32_t index = 0, int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
    // The record's process entry for one block.
    virtual void process(int32_t bufferOffset, int32_t sampleFrames) = 0;
    // Delivers an event: at once through the event entry (newer generation), or
    // queued ahead through the dispatcher's addEvent (older generation).
    virtual void sendEvent(const ModuleEvent& event) = 0;
    bool alive() const { return alive_; }

    // The operations both generations offer, each sent with its own
    // generation's opcode (dispatcher_opcodes.h, older_dispatcher_opcodes.h).
    // Closes and destroys the instance; later calls do nothing.
    virtual int32_t destroy() = 0;
    virtual void setSampleRate(float rate) = 0;
    virtual void setBlockSize(int32_t size) = 0;
    virtual void open() = 0;
    // getPinInfo for one index into `info` as the caller left it; false when the module declines.
    virtual bool getPinInfo(int32_t index, PinInfo* info) = 0;
    // getPinInfo for one index into a cleared record.
    bool pinInfo(int32_t index, PinInfo& info);
    // getPinInfo for 0, 1, 2, ... until the module declines; remembered for the variables.
    const std::vector<PinDescription>& pins();

    // Pin variables, written straight into the module's members.
    void bindAudio(int32_t pin, float* buffer);
    void setEnum(int32_t pin, int16_t value);
    void* variable(int32_t pin);

    // A pin status event (kind 0) at `timeStamp` (the host's clock when omitted);
    // `value2` carries the new value for the older generation's pin updates.
    void sendStatus(int32_t pin, PinStatus status, int32_t value2 = 0,
                    std::optional<int32_t> timeStamp = std::nullopt);

    // The host's answers.
    void setSampleClock(int32_t clock) { sampleClock_ = clock; }
    int32_t sampleClock() const { return sampleClock_; }
    // The clock at which every pin's current buffer starts (request blockStartClock).
    void setBlockStart(int32_t clock) { blockStart_ = clock; }
    // The pin count the host holds (request pinCount); by default the declared
    // pin count, which the host learns by sending getPinInfo back into the
    // instance from inside its open.
    void setHostPinCount(int32_t count) { hostPinCount_ = count; }
    // The buffer the host made for an audio pin without a module variable (request pinBuffer), or null.
    float* hostBuffer(int32_t pin);
    // Capacity, in samples, of the buffers made for request pinBuffer.
    void setHostBufferFrames(int32_t frames) { hostBufferFrames_ = frames; }
    // Answers a request before the built-in answers; return nullopt to fall through.
    using RequestHandler = std::function<std::optional<int32_t>(const HostRequest&)>;
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }
    // Stops recording requests (for benchmarks and long renders); answers go on.
    void setRecording(bool on) { recording_ = on; }

    // What the module asked.
    const std::vector<HostRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    int32_t sleepRequests() const { return sleepRequests_; }
    // The last status the module transmitted for each output pin.
    const std::map<int32_t, int32_t>& transmittedStatus() const { return transmitted_; }

    // Entry point of every request, shared by both generations.
    int32_t answer(const HostRequest& request);

protected:
    ModuleInstance() = default;
    void markDestroyed() { alive_ = false; }

private:
    std::vector<HostRequest> requests_;
    std::map<int32_t, int32_t> transmitted_;
    std::map<int32_t, std::vector<float>> hostBuffers_;
    std::optional<std::vector<PinDescription>> pins_;
    RequestHandler handler_;
    int32_t sampleClock_ = 0;
    int32_t blockStart_ = 0;
    std::optional<int32_t> hostPinCount_;
    int32_t hostBufferFrames_ = 1 << 16;
    int32_t sleepRequests_ = 0;
    bool recording_ = true;
    bool alive_ = true;
};

}  // namespace host
