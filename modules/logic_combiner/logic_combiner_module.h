// The logic combiner: joins inputs A and B sample by sample by one of 34 rules
// chosen by Mode, under a Gate; the rules themselves are in combine_rules.h.
#pragma once

#include <cstdint>

#include "combine_spans.h"
#include "semodule_base.h"
#include "logic_combiner_pins.h"

namespace logic_combiner {

class Module final : public older::SEModule_base {
public:
    explicit Module(HostCallback callback);
    void pinStatusChanged(older::SEPin* pin) override;
    ~Module() override;
    bool getModuleInfo(ModuleInfo* info) override;
    bool getPinInfo(int32_t index, PinInfo* info) override;
    void process(int32_t bufferOffset, int32_t count) override;

private:
    // Pin variables: the host writes buffer addresses into the pointers, and pin
    // updates write the rule number into mode. Null and 0 until then.
    float* inputA = nullptr;
    float* inputB = nullptr;
    float* audioOut = nullptr;
    int16_t mode = 0;
    float* gateIn = nullptr;
    // The rules' kernels, chosen at creation (kernel_choice.h), and the kernel
    // of the rule last seen in mode, looked up again only when it changes.
    kernels::Choice<const combine::SpanKernels*> spans = kernels::choose(combine::kSpanKernels, cpu::widestKernels());
    int16_t rendererMode = 0;
    combine::SpanRenderer renderer = combine::spanRenderer(*spans.run, 0);
};

}  // namespace logic_combiner
