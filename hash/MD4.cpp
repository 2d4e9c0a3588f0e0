#include "hash/MD4.h"

#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

#include <bit>
#include <cstring>

namespace kestrale {

namespace {
// MD4 of "abc" (RFC 1320, A.5).
const std::uint8_t MD4KnownAnswer[16] = {0xa4, 0x48, 0x01, 0x7a, 0xaf, 0x21, 0xd8, 0x52,
                                         0x5f, 0xc1, 0x0a, 0xe8, 0x7a, 0xa6, 0x72, 0x9d};
} // namespace

const THashClassInfo THash_MD4::Class{{"THash_MD4", MD4KnownAnswer, CreateInstance<THash, THash_MD4>}, 16};

THash_MD4::~THash_MD4()
{
    // The chaining values hold the digest, the block buffer may hold input.
    SecureZero(ChainValues, sizeof ChainValues);
    SecureZero(BlockBuffer, sizeof BlockBuffer);
}

void THash_MD4::Reset()
{
    static constexpr std::uint32_t InitialValues[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                        0xC3D2E1F0, 0x76543210, 0xFEDCBA98, 0x89ABCDEF,
                                                        0x01234567, 0x3C2D1E0F};
    SecureZero(BlockBuffer, sizeof BlockBuffer); // the last message's tail
    std::memcpy(ChainValues, InitialValues, sizeof ChainValues);
    ByteCount = 0;
}

void THash_MD4::Update(const void* data, std::int64_t size)
{
    if (size <= 0)
        return;
    auto* p = static_cast<const std::uint8_t*>(data);
    auto n = static_cast<std::uint64_t>(size);
    const std::size_t pending = ByteCount % 64;
    ByteCount += n;

    if (pending > 0) {
        if (n < 64 - pending) {
            std::memcpy(BlockBuffer + pending, p, n);
            return;
        }
        std::memcpy(BlockBuffer + pending, p, 64 - pending);
        CompressBlock(BlockBuffer);
        p += 64 - pending;
        n -= 64 - pending;
    }
    // Whole blocks are compressed where they lie; only a tail is copied.
    for (; n >= 64; p += 64, n -= 64)
        CompressBlock(p);
    std::memcpy(BlockBuffer, p, n);
}

void THash_MD4::PadAndCompressFinalBlocks(bool bigEndianLength)
{
    std::size_t i = ByteCount % 64;
    BlockBuffer[i++] = 0x80;
    if (i > 56) {
        std::memset(BlockBuffer + i, 0, 64 - i);
        CompressBlock(BlockBuffer);
        i = 0;
    }
    std::memset(BlockBuffer + i, 0, 64 - i);
    const std::uint64_t bits = ByteCount * 8;
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    const auto low = static_cast<std::uint32_t>(bits);
    if (bigEndianLength) {
        StoreBigEndian32(BlockBuffer + 56, high);
        StoreBigEndian32(BlockBuffer + 60, low);
    } else {
        StoreLittleEndian32(BlockBuffer + 56, low);
        StoreLittleEndian32(BlockBuffer + 60, high);
    }
    CompressBlock(BlockBuffer);
    SecureZero(BlockBuffer, sizeof BlockBuffer);
}

void THash_MD4::Finish()
{
    PadAndCompressFinalBlocks(false);
    // The digest is the chaining values least significant byte first; on a
    // little-endian host they already stand so.
    if constexpr (std::endian::native == std::endian::big)
        for (auto& word : ChainValues)
            StoreLittleEndian32(reinterpret_cast<std::uint8_t*>(&word), word);
}

// ------------------------------------------------------- MD4 compression

namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return std::rotl(x, n); }

} // namespace

void THash_MD4::CompressBlock(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian32(block + 4 * i);

    // The working variables in one place, apart from the words: one wipe
    // clears them, and the words' loads cannot alias them (which would keep
    // them out of registers).
    std::uint32_t working[4] = {ChainValues[0], ChainValues[1], ChainValues[2], ChainValues[3]};
    std::uint32_t &a = working[0], &b = working[1], &c = working[2], &d = working[3];

    // Each round applies its function to every word once; the four working
    // words take turns as the one that is updated.
    auto round = [&](auto f, std::uint32_t k, const int (&order)[16], const int (&shift)[4]) {
        for (int i = 0; i < 16; i += 4) {
            a = Rotl(a + f(b, c, d) + x[order[i]] + k, shift[0]);
            d = Rotl(d + f(a, b, c) + x[order[i + 1]] + k, shift[1]);
            c = Rotl(c + f(d, a, b) + x[order[i + 2]] + k, shift[2]);
            b = Rotl(b + f(c, d, a) + x[order[i + 3]] + k, shift[3]);
        }
    };
    static constexpr int Order1[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr int Order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int Order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int Shift1[4] = {3, 7, 11, 19};
    static constexpr int Shift2[4] = {3, 5, 9, 13};
    static constexpr int Shift3[4] = {3, 9, 11, 15};

    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return (u & v) | (~u & w); }, 0,
          Order1, Shift1);
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return (u & v) | (u & w) | (v & w); },
          0x5A827999, Order2, Shift2);
    round([](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; }, 0x6ED9EBA1,
          Order3, Shift3);

    ChainValues[0] += a;
    ChainValues[1] += b;
    ChainValues[2] += c;
    ChainValues[3] += d;
    SecureZero(x, sizeof x);
    SecureZero(working, sizeof working);
}

} // namespace kestrale
