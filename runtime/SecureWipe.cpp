#include "runtime/SecureWipe.h"

#include <cstring>

namespace kestrale {

namespace {
// Calling memset through a volatile pointer hides the callee from the
// optimiser, so it cannot prove the store dead and remove it.
void* (*const volatile WipeMemset)(void*, int, std::size_t) = std::memset;
} // namespace

void SecureFill(void* p, std::uint8_t value, std::size_t n) noexcept
{
    if (n != 0)
        WipeMemset(p, value, n);
}

} // namespace kestrale
