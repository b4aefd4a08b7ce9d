// Counts the calls to the allocator this thread makes while a count is open:
// malloc and everything built on it (operator new included), in the test
// program and in every module it loads. Under AddressSanitizer the runtime's
// allocation hook counts; elsewhere the test program's own malloc family,
// which the modules bind to, counts and hands on to the C library's. Linux only.
#pragma once

#include <cstdint>

namespace allocation_counter {

class Count {
public:
    Count();
    ~Count();
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;
    // Allocations on this thread since the count opened.
    int64_t value() const;

private:
    int64_t start_;
};

}  // namespace allocation_counter
