#include "flush_denormals.h"

#include <xmmintrin.h>

namespace {
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
}  // namespace

uint32_t denormalControlBits() {
#if defined(__x86_64__)
    return kFlushToZero | kDenormalsAreZero;  // every 64-bit CPU has both
#else
    // Some early SSE2 CPUs lack DAZ, and setting it there faults; FXSAVE's
    // MXCSR_MASK says whether this one has it.
    alignas(16) unsigned char area[512] = {};
    __asm__ __volatile__("fxsave %0" : "=m"(area));
    uint32_t mask = uint32_t(area[28]) | uint32_t(area[29]) << 8 | uint32_t(area[30]) << 16 |
                    uint32_t(area[31]) << 24;
    if (mask == 0) mask = 0xFFBF;  // a zero mask stands for the default, which lacks DAZ
    return kFlushToZero | (mask & kDenormalsAreZero);
#endif
}

FlushDenormals::FlushDenormals(uint32_t bits) : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | bits); }

FlushDenormals::~FlushDenormals() { _mm_setcsr(saved_); }
