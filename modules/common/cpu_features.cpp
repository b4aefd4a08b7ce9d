/*
 * Picks the widest SIMD kernel level once per process: detect probes the CPU on x86 GCC-compatible
 * builds, lowerByEnvironment applies ORLO_KERNELS, and widestKernels caches the result in a
 * static.
 */
#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace cpu {
namespace {

KernelLevel detect() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // libgcc checks the OS's saving of the wider register state (XGETBV) as well.
    __builtin_cpu_init();
    // AVX-512 counts only when all four subsets are present, the same set the AVX-512 kernel
    // regions target.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return KernelLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return KernelLevel::avx2;
#endif
    return KernelLevel::plain;
}

KernelLevel lowerByEnvironment(KernelLevel level) {
    const char* requested = std::getenv("ORLO_KERNELS");
    if (requested == nullptr) return level;
    if (std::strcmp(requested, "plain") == 0) return KernelLevel::plain;
    // Unrecognised values, including "avx512", leave the detected level unchanged.
    if (std::strcmp(requested, "avx2") == 0 && level > KernelLevel::avx2) return KernelLevel::avx2;
    return level;
}

}  // namespace

KernelLevel widestKernels() {
    // ORLO_KERNELS is read on the first call only; later changes to it have no effect.
    static const KernelLevel level = lowerByEnvironment(detect());
    return level;
}

const char* kernelLevelName(KernelLevel level) {
    switch (level) {
    case KernelLevel::avx512: return "avx512";
    case KernelLevel::avx2: return "avx2";
    default: return "plain";
    }
}

}  // namespace cpu
