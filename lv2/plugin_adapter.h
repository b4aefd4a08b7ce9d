// One LV2 plugin instance around one module instance. The module is the
// deliverable library itself, loaded from the bundle and driven through its
// real exports by the host library, exactly as a modular host drives it.
//
// What the adapter does as a host:
// - audio inputs report `streaming`; knobs report `stopped` with their value
//   at the start, and `changedOnce` in the block where their value changes
//   (`streaming` while their CV port is connected);
// - a host's run(n) is cut into blocks no longer than the block size the
//   module was told: the host's announced maximum (options feature), else its
//   nominal length, else 1024;
// - a module that asks to sleep is not called, and its outputs read silence,
//   until a knob changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aligned_buffer.h"
#include "block_runner.h"
#include "module_library.h"
#include "plugin_catalog.h"
#include "port_layout.h"

namespace orlo_lv2 {

class PluginAdapter {
public:
    // Null when the deliverable cannot be loaded or makes no instance.
    static std::unique_ptr<PluginAdapter> create(const PluginEntry& entry, const std::string& deliverablePath,
                                                 double sampleRate, int32_t blockSize);
    ~PluginAdapter();

    void connectPort(uint32_t port, void* data);
    // Makes a fresh, opened module instance (instantiation class: may allocate).
    void activate();
    void deactivate() { active_ = false; }
    // Audio class: allocates nothing, takes no lock.
    void run(uint32_t frames);

    int32_t blockSize() const { return blockSize_; }
    const std::vector<PortSpec>& ports() const { return ports_; }

private:
    // A module pin and the buffer the module reads or writes, block size long.
    struct PinBuffer {
        int32_t pin;
        uint32_t port;  // the LV2 port it reads or is copied to
        host::SampleBuffer samples;  // an input's stays all zeros: what an unconnected port reads
    };
    // A knob's state: the value in force and what feeds its pin.
    struct Knob {
        const PortSpec* port;
        const PortSpec* cvPort = nullptr;  // volts knobs: their CV port
        float value = 0.0f;        // sanitized, in the port's units
        const float* cv = nullptr;  // the CV port's buffer, when one is connected
        float* buffer = nullptr;    // audio pins: the pin's buffer
        bool bufferUniform = false;
        // The host's last control value (its bits) and what sanitizeKnob made of it.
        uint32_t controlBits = 0;
        float controlSanitized = 0.0f;
        bool controlKnown = false;
    };

    PluginAdapter(const PluginEntry& entry, std::shared_ptr<host::ModuleLibrary> library, double sampleRate,
                  int32_t blockSize);
    void makeInstance();
    float knobInput(Knob& knob);  // remembers what it made of the host's value
    const float* cvInput(const Knob& knob) const;
    host::PinEvent knobEvent(const Knob& knob, PinStatus status) const;
    void collectChanges();
    void fillKnobBuffers(int32_t from, int32_t frames);

    std::shared_ptr<host::ModuleLibrary> library_;
    std::unique_ptr<host::ModuleInstance> instance_;
    std::unique_ptr<host::BlockRunner> runner_;
    const double sampleRate_;
    const int32_t blockSize_;
    std::vector<PortSpec> ports_;
    std::vector<void*> connections_;  // by port index
    std::vector<PinBuffer> inputs_;   // audio inputs fed from audio ports
    std::vector<PinBuffer> outputs_;
    std::vector<PinBuffer> knobBuffers_;  // audio pins set by knobs
    std::vector<Knob> knobs_;
    std::vector<host::PinEvent> pending_;  // reserved once; filled per run
    int64_t clock_ = 0;
    bool opened_ = false;
    bool active_ = false;
};

}  // namespace orlo_lv2
