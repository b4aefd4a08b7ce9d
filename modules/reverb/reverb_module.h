// ReverbModule: binds the reverb network to the host. It owns the pin members
// the host writes into, reads the controls at the first sample of each block
// and hands the block to the network.
#pragma once

#include <cstdint>

#include "module_base.h"
#include "reverb_network.h"
#include "reverb_pins.h"

class ReverbModule : public SEModule_base {
public:
    using Pin = reverb_pins::Pin;
    using enum reverb_pins::Pin;

    ReverbModule(HostCallback hostCallback, void* hostReserved)
        : SEModule_base(hostCallback, hostReserved) {}
    ~ReverbModule() override = default;

    // The controls are read at every block, so status changes need no answer.
    void pinStatusChanged(SEPin*) override {}
    bool getPinInfo(int32_t index, PinInfo* info) override;
    // Clears the network, selects processReverb, creates the pins and reports
    // the output as streaming; the reverb never switches or sleeps after that.
    void open() override;

    // The only process function: parameters from the block's first control
    // samples (even for an empty block inside the block size), then the network
    // over the block. A negative offset does nothing.
    void processReverb(int32_t bufferOffset, int32_t sampleFrames);

private:
    float* audioIn = nullptr;
    float* sizeIn = nullptr;
    float* dampIn = nullptr;
    float* audioOut = nullptr;
    int16_t mode = 1;  // 1 = A, 2 = B
    reverb::ReverbNetwork network;
};
