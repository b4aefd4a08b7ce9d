#include "vocoder_bank_kernels.h"

BankKernelChoice bankKernelFor(cpu::KernelLevel level) {
#if defined(__x86_64__)
    if (level >= cpu::KernelLevel::avx512) return {cpu::KernelLevel::avx512, &runAvx512Bank};
    if (level >= cpu::KernelLevel::avx2) return {cpu::KernelLevel::avx2, &runAvx2Bank};
#else
    (void)level;
#endif
    return {cpu::KernelLevel::plain, &runPlainBank};
}
