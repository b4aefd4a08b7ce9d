/*
 * Lists the bank and carrier kernels of each level, plain then AVX2 then AVX-512, with null
 * entries where KERNELS_WIDE is 0.
 */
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

// Same entry order as kBankKernels.
const kernels::Table<CarrierKernel> kCarrierKernels = {
    &runPlainCarrier,
#if KERNELS_WIDE
    &runAvx2Carrier,
    &runAvx512Carrier,
#else
    nullptr,
    nullptr,
#endif
};
