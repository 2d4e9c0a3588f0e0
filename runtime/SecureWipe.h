#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrale {

// Fills n bytes at p with value, in a way the optimiser may not drop even when
// the memory is released right afterwards. Every wipe of key material and
// digests in the engine goes through here.
void SecureFill(void* p, std::uint8_t value, std::size_t n) noexcept;

inline void SecureZero(void* p, std::size_t n) noexcept { SecureFill(p, 0, n); }

// Stack room that secrets pass through (a read buffer), wiped however its
// scope is left.
template <class T, std::size_t N> struct TWipedBuffer {
    T Data[N];
    ~TWipedBuffer() { SecureZero(Data, sizeof Data); }
};

} // namespace kestrale
