#pragma once

#include <cstdint>

namespace kestrale {

// Byte reversal of 32-bit words. Two equivalent variants exist: one built on
// the processor's byte-swap instruction and a portable one made of byte
// exchanges and a rotation. The process picks one at start-up from the
// processor family and never changes it afterwards.

using TSwapWordRoutine = std::uint32_t (*)(std::uint32_t);
using TSwapWordBufferRoutine = void (*)(const void* source, void* dest, int count);

// 3 or 4 for processors that lack the flags of later generations, otherwise
// the family field of the processor signature; 0 where there is no such
// identification (not x86).
int ProcessorFamily() noexcept;

std::uint32_t SwapWord(std::uint32_t x) noexcept;
// dest[i] = SwapWord(source[i]) for i from count-1 down to 0; source and dest
// may be the same buffer; a count of 0 or less does nothing.
void SwapWordBuffer(const void* source, void* dest, int count) noexcept;

// The variants behind the selection, exposed so that tests can hold them
// against each other.
std::uint32_t SwapWordBswap(std::uint32_t x) noexcept;
std::uint32_t SwapWordRotate(std::uint32_t x) noexcept;
void SwapWordBufferBswap(const void* source, void* dest, int count) noexcept;
void SwapWordBufferRotate(const void* source, void* dest, int count) noexcept;

// Whether the start-up selection chose the variants built on the byte-swap
// instruction.
bool SwapWordUsesBswap() noexcept;

} // namespace kestrale
