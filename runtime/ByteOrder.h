#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrale {

// Big- and little-endian loads and stores of 32-bit words. They work on any
// host byte order; on x86 each compiles to one move plus a byte swap.

inline std::uint32_t ByteSwap32(std::uint32_t x) noexcept
{
    return ((x & 0x000000FFu) << 24) | ((x & 0x0000FF00u) << 8) | ((x & 0x00FF0000u) >> 8) |
           ((x & 0xFF000000u) >> 24);
}

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) noexcept
{
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    return std::endian::native == std::endian::big ? x : ByteSwap32(x);
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t x) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        x = ByteSwap32(x);
    std::memcpy(p, &x, 4);
}

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) noexcept
{
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    return std::endian::native == std::endian::little ? x : ByteSwap32(x);
}

inline void StoreLittleEndian32(std::uint8_t* p, std::uint32_t x) noexcept
{
    if constexpr (std::endian::native == std::endian::big)
        x = ByteSwap32(x);
    std::memcpy(p, &x, 4);
}

} // namespace kestrale
