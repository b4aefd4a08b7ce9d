#include "vocoder_bank_kernels.h"

const kernels::Table<BankKernel> kBankKernels = {
    &runPlainBank,
#if KERNELS_WIDE
    &runAvx2Bank,
    &runAvx512Bank,
#else
    nullptr,
    nullptr,
#endif
};
