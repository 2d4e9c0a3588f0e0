// In a file of its own: where the compiler sees these beside a new-expression
// it takes the pair for a mismatch.

#include "support/AllocationFaults.h"

#include <cstdlib>
#include <new>

namespace kestrale::test {
std::atomic<bool> FailNextAllocation{false};
std::thread::id AllocationsFailFor;
} // namespace kestrale::test

void* operator new(std::size_t size)
{
    using namespace kestrale::test;
    if (FailNextAllocation && std::this_thread::get_id() != AllocationsFailFor && FailNextAllocation.exchange(false))
        throw std::bad_alloc();
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
