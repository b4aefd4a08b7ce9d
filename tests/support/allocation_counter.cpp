/*
 * Counts allocator calls per thread while at least one Count is open on that thread. Each counting
 * entry calls counted(), which raises a thread-local total only when this thread's open count is
 * positive, and a Count reports how much the total has grown since it was made. Under
 * AddressSanitizer, a hook installed during static initialisation does the counting. Otherwise the
 * file defines malloc and its relatives itself, counts the call, and hands it on to the C
 * library's own entry.
 */
#include "allocation_counter.h"

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ORLO_COUNT_WITH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLO_COUNT_WITH_HOOKS 1
#endif
#endif

#if defined(ORLO_COUNT_WITH_HOOKS)
// The sanitizer runtime's entry (gcc ships no header declaring it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace allocation_counter {
namespace {
// Never reset, so nested or overlapping Counts each measure their own difference from the value
// they started at.
thread_local int64_t allocations = 0;
thread_local int32_t openCounts = 0;

void counted() {
    if (openCounts > 0) ++allocations;
}

#if defined(ORLO_COUNT_WITH_HOOKS)
void onAllocation(const volatile void*, size_t) { counted(); }
void onFree(const volatile void*) {}
// Initialising this constant at namespace scope is the step that installs the hooks.
const bool hooked = __sanitizer_install_malloc_and_free_hooks(&onAllocation, &onFree) != 0;
#endif
}  // namespace

Count::Count() : start_(allocations) { ++openCounts; }
Count::~Count() { --openCounts; }
int64_t Count::value() const { return allocations - start_; }

}  // namespace allocation_counter

#if !defined(ORLO_COUNT_WITH_HOOKS)
// The C library's own entries, which its malloc family forwards to as well.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    allocation_counter::counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    allocation_counter::counted();
    return __libc_calloc(count, size);
}
// Counted on every call, including a null pointer or a shrink, since only calls are counted and
// not bytes.
void* realloc(void* pointer, size_t size) {
    allocation_counter::counted();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    allocation_counter::counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    allocation_counter::counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    allocation_counter::counted();
    void* pointer = __libc_memalign(alignment, size);
    // On failure *result is left as it was.
    if (pointer == nullptr) return 12;  // ENOMEM
    *result = pointer;
    return 0;
}
}
#endif
