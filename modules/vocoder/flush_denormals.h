// Flush-to-zero and denormals-are-zero for the duration of one process call.
// A silent modulator lets the resonators and followers ring down through
// denormal values, which the CPU handles tens of times slower; flushed, they
// reach zero instead. Results change only for magnitudes below about 1e-29
// (after the output scaling), and the host's own setting is back on return.
#pragma once

#include <cstdint>

// The MXCSR bits this CPU accepts of FTZ (0x8000) and DAZ (0x0040).
uint32_t denormalControlBits();

class FlushDenormals {
public:
    explicit FlushDenormals(uint32_t bits);
    ~FlushDenormals();
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    uint32_t saved_;
};
