// Counts calls to the allocator made on this thread while a watch is open.
// The sanitizer runtime reports every malloc, calloc, realloc and operator new
// of the process (the modules' included) to a hook, so nothing needs replacing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Installs the hook once; call before the first watch.
void installAllocationHook();

// Allocations on this thread since the watch opened.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    int64_t count() const;

private:
    int64_t start_;
};

// Stops the run with a message naming `what` when `watch` saw an allocation.
void expectNoAllocation(const AllocationWatch& watch, const char* what);

}  // namespace fuzz
