// Which signal-processing kernels may run on this CPU. Answered once, from the
// CPU's features and the operating system's support for their register state;
// every wider kernel must give the same bits as the plain one.
#pragma once

namespace cpu {

enum class KernelLevel { plain = 0, avx2 = 1, avx512 = 2 };

// The widest kernel level this machine runs. The environment variable
// ORLO_KERNELS ("plain", "avx2") can lower it, never raise it.
KernelLevel widestKernels();

// `level`, lowered to widestKernels() when it asks for more: a caller may name
// any level, but only one this machine runs may be chosen.
inline KernelLevel runnableKernels(KernelLevel level) {
    const KernelLevel widest = widestKernels();
    return level < widest ? level : widest;
}

const char* kernelLevelName(KernelLevel level);

}  // namespace cpu
