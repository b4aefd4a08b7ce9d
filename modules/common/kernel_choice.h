// How a module builds its signal-processing kernels for several instruction
// sets and chooses one at run time. Every module does it this way:
//
// 1. Each wider level's code is compiled between KERNELS_AVX2_BEGIN (or
//    KERNELS_AVX512_BEGIN) and KERNELS_END, which give every function in
//    between that level's target, in the plain kernel's file or one of its
//    own. No file is compiled with -mavx2 or the like.
// 2. The module lists its kernels in a kernels::Table, one entry per level,
//    null where the build has none (the 32-bit build has the plain level only).
// 3. At creation the module calls kernels::choose(table, cpu::widestKernels())
//    and keeps the Choice; a `useKernels(level)` does the same for a named
//    level, so tests and benchmarks can run each level, and `kernelLevel()`
//    answers which level runs. ORLO_KERNELS lowers the widest level.
//
// Why regions and not whole files compiled for a wider set: an inline function
// from a shared header (ours or the standard library's) that such a file
// compiles out of line is one the linker may keep for every caller, and the
// plain kernel would then fault on a CPU without the extension. A region gives
// its target only to functions declared inside it, and every shared header is
// included before the region opens, so the out-of-line copy of a shared inline
// function is always baseline code. What a region declares stays in an
// anonymous namespace (or is a template instantiated only with such types),
// apart from entry points whose names carry their level; headers of level code
// written for the regions (vocoder_bank_wide.h, seven_voice_lanes.h,
// single_voice_lanes.h, gathered_lookup_avx2.h, reverb_run.h) keep to that
// rule and are the only ones included inside a region. The
// wide_code_check test looks for wide instructions in any weak symbol.
#pragma once

#include <array>

#include "cpu_features.h"

// 1 where this build compiles the wider levels (x86-64 with GCC or clang).
#if defined(__x86_64__) && defined(__GNUC__)
#define KERNELS_WIDE 1
#else
#define KERNELS_WIDE 0
#endif

// The instruction sets of the wider levels: those cpu::widestKernels() checks.
#if defined(__clang__)
#define KERNELS_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KERNELS_AVX512_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512dq,avx512bw,avx512vl\"))), apply_to = function)")
#define KERNELS_END _Pragma("clang attribute pop")
#else
#define KERNELS_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KERNELS_AVX512_BEGIN \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512dq,avx512bw,avx512vl\")")
#define KERNELS_END _Pragma("GCC pop_options")
#endif

// A kernel body written once and compiled into each level's kernel: always
// inlined, so that each level's region compiles it for its own instruction set.
#define KERNEL_BODY [[gnu::always_inline]] inline

namespace kernels {

using cpu::KernelLevel;

inline constexpr int kLevelCount = 3;  // plain, avx2, avx512

// A module's kernel at each level, indexed by KernelLevel; null where this build
// has no kernel of that level. The plain entry is never null. A kernel is a
// function pointer, or a pointer to a set of them.
template <class Kernel>
using Table = std::array<Kernel, kLevelCount>;

template <class Kernel>
struct Choice {
    KernelLevel level = KernelLevel::plain;  // the level of `run`
    Kernel run = nullptr;
};

// The kernel for `level`, lowered first to what this CPU runs (and ORLO_KERNELS
// allows), then to the widest level at or below it that the table has.
template <class Kernel>
Choice<Kernel> choose(const Table<Kernel>& table, KernelLevel level) {
    for (int at = int(cpu::runnableKernels(level)); at > 0; --at)
        if (table[at] != nullptr) return {KernelLevel(at), table[at]};
    return {KernelLevel::plain, table[0]};
}

}  // namespace kernels
