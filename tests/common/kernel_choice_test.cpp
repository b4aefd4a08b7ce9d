// kernels::choose, and every module's kernel choice: a new instance runs the
// widest level this CPU and ORLO_KERNELS allow, and useKernels can force each
// level. CTest runs this once as is and once per ORLO_KERNELS value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel_choice.h"
#include "kernel_levels.h"
#include "oscillator.h"
#include "reverb_network.h"
#include "vocoder_filter_bank.h"

namespace {

using cpu::KernelLevel;

constexpr KernelLevel kLevels[] = {KernelLevel::plain, KernelLevel::avx2, KernelLevel::avx512};

using Kernel = int (*)();
int plainKernel() { return 0; }
int avx2Kernel() { return 1; }
int avx512Kernel() { return 2; }

// What choose must give for `asked` from `table`: the widest level at or below
// both `asked` and what the machine runs at which the table has a kernel.
KernelLevel expectedLevel(const kernels::Table<Kernel>& table, KernelLevel asked) {
    KernelLevel level = std::min(asked, cpu::widestKernels());
    while (level != KernelLevel::plain && table[size_t(level)] == nullptr) level = KernelLevel(int(level) - 1);
    return level;
}

TEST(KernelChoice, ChoosesTheWidestKernelTheTableHasAndTheCpuRuns) {
    struct Case {
        const char* name;
        kernels::Table<Kernel> table;
    };
    const Case cases[] = {
        {"every level", {&plainKernel, &avx2Kernel, &avx512Kernel}},
        {"no AVX-512 kernel", {&plainKernel, &avx2Kernel, nullptr}},
        {"no AVX2 kernel", {&plainKernel, nullptr, &avx512Kernel}},
        {"plain only, as on the 32-bit build", {&plainKernel, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        for (KernelLevel asked : kLevels) {
            SCOPED_TRACE(std::string(c.name) + ", asked for " + cpu::kernelLevelName(asked));
            const kernels::Choice<Kernel> choice = kernels::choose(c.table, asked);
            const KernelLevel want = expectedLevel(c.table, asked);
            EXPECT_EQ(choice.level, want);
            EXPECT_EQ(choice.run, c.table[size_t(want)]);
            EXPECT_EQ(choice.run(), int(want));  // the kernel matches the level it reports
        }
    }
}

TEST(KernelChoice, TheEnvironmentLowersTheWidestLevel) {
    const char* requested = std::getenv("ORLO_KERNELS");
    if (requested == nullptr) GTEST_SKIP() << "ORLO_KERNELS not set";
    if (std::strcmp(requested, "plain") == 0) {
        EXPECT_EQ(cpu::widestKernels(), KernelLevel::plain);
    } else if (std::strcmp(requested, "avx2") == 0) {
        EXPECT_LE(cpu::widestKernels(), KernelLevel::avx2);
    }
    // Asking for more than the environment allows gets no more.
    const kernels::Table<Kernel> every = {&plainKernel, &avx2Kernel, &avx512Kernel};
    EXPECT_EQ(kernels::choose(every, KernelLevel::avx512).level, cpu::widestKernels());
}

// One module's kernel choice as a test drives it.
struct ModuleKernels {
    const char* name;
    std::function<KernelLevel()> levelOfNewInstance;
    std::function<KernelLevel(KernelLevel)> levelAfterUseKernels;  // what useKernels reports and kernelLevel then says
    std::vector<KernelLevel> runnable;                             // the levels it has that this machine runs
    KernelLevel widestItHas;                                       // on this machine, as ORLO_KERNELS allows
};

template <class Dsp, class Kernel>
ModuleKernels dspKernels(const char* name, const kernels::Table<Kernel>& table) {
    return {name,
            [] { return Dsp().kernelLevel(); },
            [](KernelLevel level) {
                Dsp dsp;
                const KernelLevel used = dsp.useKernels(level);
                EXPECT_EQ(dsp.kernelLevel(), used);
                return used;
            },
            kernel_levels::runnable(table),
            kernels::choose(table, cpu::widestKernels()).level};
}

std::vector<ModuleKernels> everyModule() {
    return {
        dspKernels<oscillator::Oscillator>("oscillator", oscillator::kVoiceKernels),
        dspKernels<reverb::ReverbNetwork>("reverb", reverb::kStretchKernels),
        dspKernels<VocoderFilterBank>("vocoder", kBankKernels),
    };
}

TEST(ModuleKernels, ANewInstanceRunsTheWidestLevelAllowed) {
    for (const ModuleKernels& module : everyModule()) {
        SCOPED_TRACE(module.name);
        EXPECT_EQ(module.levelOfNewInstance(), module.widestItHas);
        EXPECT_EQ(module.runnable.back(), module.widestItHas);
        if (cpu::widestKernels() == KernelLevel::plain) {
            EXPECT_EQ(module.levelOfNewInstance(), KernelLevel::plain);
        }
    }
}

TEST(ModuleKernels, UseKernelsForcesEveryLevelTheModuleHasAndNarrowsTheRest) {
    for (const ModuleKernels& module : everyModule()) {
        for (KernelLevel level : kLevels) {
            SCOPED_TRACE(std::string(module.name) + ", " + cpu::kernelLevelName(level));
            const bool runs = std::find(module.runnable.begin(), module.runnable.end(), level) != module.runnable.end();
            const KernelLevel used = module.levelAfterUseKernels(level);
            if (runs) EXPECT_EQ(used, level);
            else EXPECT_LT(used, level);
        }
    }
}

}  // namespace
