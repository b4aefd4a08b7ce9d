// The kernel levels a test can run on this machine: those at which a module's
// table has a kernel and the CPU (with ORLO_KERNELS) runs it, plain first.
#pragma once

#include <vector>

#include "kernel_choice.h"

namespace kernel_levels {

template <class Kernel>
std::vector<cpu::KernelLevel> runnable(const kernels::Table<Kernel>& table) {
    std::vector<cpu::KernelLevel> levels;
    for (cpu::KernelLevel level : {cpu::KernelLevel::plain, cpu::KernelLevel::avx2, cpu::KernelLevel::avx512})
        if (kernels::choose(table, level).level == level) levels.push_back(level);
    return levels;
}

}  // namespace kernel_levels
