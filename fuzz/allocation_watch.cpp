/*
 * Counts allocator calls on the fuzzing thread while at least one AllocationWatch is open: the
 * sanitizer hook bumps a thread-local counter only then, and each watch reports the counter's
 * growth since it was made. Nested watches share the counter, so an allocation inside an inner
 * watch also shows in every enclosing one.
 */
#include "allocation_watch.h"

#include <sanitizer/allocator_interface.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Only the fuzzing thread counts; the runtime's own threads may allocate freely.
thread_local int64_t allocations = 0;
thread_local int32_t openWatches = 0;

void onAllocation(const volatile void*, size_t) {
    if (openWatches > 0) ++allocations;
}
void onFree(const volatile void*) {}

}  // namespace

void installAllocationHook() {
    // The function-local static makes installation run once; a zero result from the runtime means
    // the hooks were refused.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onAllocation, &onFree) != 0;
    if (!installed) {
        std::fprintf(stderr, "cannot install the allocation hook\n");
        std::abort();
    }
}

AllocationWatch::AllocationWatch() : start_(allocations) { ++openWatches; }
AllocationWatch::~AllocationWatch() { --openWatches; }
int64_t AllocationWatch::count() const { return allocations - start_; }

void expectNoAllocation(const AllocationWatch& watch, const char* what) {
    if (watch.count() == 0) return;
    std::fprintf(stderr, "FINDING: %lld allocation(s) inside %s\n", static_cast<long long>(watch.count()), what);
    std::abort();
}

}  // namespace fuzz
