// Sample buffers on 64-byte boundaries, as hosts hand them to modules: vector
// kernels then see the same alignment in every block and every run.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace host {

template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept { return true; }
};

using SampleBuffer = std::vector<float, CacheLineAllocator<float>>;

}  // namespace host
