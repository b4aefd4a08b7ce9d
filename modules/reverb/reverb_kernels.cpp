#include "reverb_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kernel_choice.h"
#include "reverb_run.h"

namespace reverb {
namespace {

// Eight cells at once in the baseline instruction set, spelt out as vectors:
// element-wise, so the same bits as one cell at a time.
struct PlainLineOps {
    [[gnu::always_inline]] static void write8(float* cell, Floats x, double feedback) {
        const Doubles product = __builtin_convertvector(x + loadGroup(cell), Doubles) * feedback;
        storeGroup(cell, __builtin_convertvector(product, Floats));
    }
};

void runActivePlain(ReverbState& s, double feedback, const float* in, float* out, int32_t n) {
    runActiveWith<PlainLineOps>(s, feedback, in, out, n);
}

}  // namespace

// The AVX-512 level runs the AVX2 kernel: built for AVX-512 the same kernel
// measured no faster, and with 512-bit conversions slower (while 512-bit
// operations run, the recurrence loses a port).
const kernels::Table<ActiveRunKernel> kActiveRunKernels = {
    &runActivePlain,
#if KERNELS_WIDE
    &runActiveAvx2,
#else
    nullptr,
#endif
    nullptr,
};

}  // namespace reverb
