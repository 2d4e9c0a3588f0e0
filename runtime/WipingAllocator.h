#pragma once

#include "runtime/SecureWipe.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrale {

// An allocator for containers of secrets: every block is wiped before it goes
// back, so that neither a growing container's old blocks nor its last one
// leave a copy in freed memory.
template <class T> struct TWipingAllocator {
    using value_type = T;

    TWipingAllocator() noexcept = default;
    template <class U> TWipingAllocator(const TWipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        SecureZero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }

    template <class U> bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

// A vector has no storage inside the object, so the allocator alone keeps
// its elements from being left behind.
template <class T> using TSecretVector = std::vector<T, TWipingAllocator<T>>;

} // namespace kestrale
