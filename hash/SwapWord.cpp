#include "hash/SwapWord.h"

#include <cstring>

#if defined(_MSC_VER)
#include <intrin.h>
#include <stdlib.h>
#elif defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kestrale {

// ---------------------------------------------------------------- variants

std::uint32_t SwapWordBswap(std::uint32_t x) noexcept
{
#if defined(_MSC_VER)
    return _byteswap_ulong(x);
#else
    return __builtin_bswap32(x);
#endif
}

std::uint32_t SwapWordRotate(std::uint32_t x) noexcept
{
    // Exchange the two low bytes, rotate by 16 bits, exchange the two low
    // bytes again: byte order 0123 becomes 3210 without a swap instruction.
    auto exchangeLowBytes = [](std::uint32_t w) {
        return (w & 0xFFFF0000u) | ((w & 0x000000FFu) << 8) | ((w & 0x0000FF00u) >> 8);
    };
    x = exchangeLowBytes(x);
    x = (x << 16) | (x >> 16);
    return exchangeLowBytes(x);
}

namespace {

template <std::uint32_t (*Swap)(std::uint32_t) noexcept>
void SwapBuffer(const void* source, void* dest, int count) noexcept
{
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(dest);
    for (int i = count - 1; i >= 0; --i) {
        std::uint32_t w;
        std::memcpy(&w, in + 4 * i, 4);
        w = Swap(w);
        std::memcpy(out + 4 * i, &w, 4);
    }
}

} // namespace

void SwapWordBufferBswap(const void* source, void* dest, int count) noexcept
{
    SwapBuffer<SwapWordBswap>(source, dest, count);
}

void SwapWordBufferRotate(const void* source, void* dest, int count) noexcept
{
    SwapBuffer<SwapWordRotate>(source, dest, count);
}

// ------------------------------------------------------ processor family

namespace {

#if defined(__i386__) && !defined(_MSC_VER)
// True when the given bit of EFLAGS can be toggled. The register is restored.
bool FlagCanChange(unsigned long mask)
{
    unsigned long before, after;
    __asm__ volatile("pushfl\n\t"
                     "pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl %2, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "popfl"
                     : "=&r"(before), "=&r"(after)
                     : "ri"(mask)
                     : "cc");
    return ((before ^ after) & mask) != 0;
}
#endif

int FamilyFromSignature()
{
#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    int info[4];
    __cpuid(info, 1);
    return (info[0] >> 8) & 0xF;
#elif defined(__i386__) || defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 4;
    return static_cast<int>((eax >> 8) & 0xF);
#else
    return 0;
#endif
}

int DetectProcessorFamily()
{
#if defined(__i386__) && !defined(_MSC_VER)
    if (!FlagCanChange(1ul << 18)) // alignment check: absent before the 486
        return 3;
    if (!FlagCanChange(1ul << 21)) // identification instruction: absent on early 486s
        return 4;
    return FamilyFromSignature();
#else
    // Every 64-bit x86 processor has the identification instruction; other
    // architectures answer 0 and get the portable variants.
    return FamilyFromSignature();
#endif
}

struct TSwapSelection {
    int Family;
    TSwapWordRoutine Word;
    TSwapWordBufferRoutine Buffer;
};

TSwapSelection SelectSwapRoutines()
{
    const int family = DetectProcessorFamily();
    if (family > 3)
        return {family, SwapWordBswap, SwapWordBufferBswap};
    return {family, SwapWordRotate, SwapWordBufferRotate};
}

// Chosen once. The function-local static makes a use from another module's
// start-up code safe; the namespace-scope reference below makes the choice
// during start-up in any case.
const TSwapSelection& Selected() noexcept
{
    static const TSwapSelection selection = SelectSwapRoutines();
    return selection;
}

[[maybe_unused]] const TSwapSelection& SelectedAtStartup = Selected();

} // namespace

int ProcessorFamily() noexcept { return Selected().Family; }

bool SwapWordUsesBswap() noexcept { return Selected().Word == SwapWordBswap; }

std::uint32_t SwapWord(std::uint32_t x) noexcept { return Selected().Word(x); }

void SwapWordBuffer(const void* source, void* dest, int count) noexcept
{
    Selected().Buffer(source, dest, count);
}

} // namespace kestrale
