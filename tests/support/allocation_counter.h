// Counts calls to the allocator (every form of operator new) while a Counter
// lives. A program that uses it links allocation_counter.cpp, which replaces
// the global operator new.
#pragma once

#include <atomic>
#include <cstdint>

namespace test_alloc {

std::atomic<int64_t>& allocations();

class Counter {
public:
    Counter() : start_(allocations().load()) {}
    int64_t count() const { return allocations().load() - start_; }

private:
    int64_t start_;
};

}  // namespace test_alloc
