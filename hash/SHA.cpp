#include "hash/SHA.h"

#include "hash/SwapWord.h"
#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

#include <bit>

namespace kestrale {

namespace {

// Digests of "abc": FIPS 180 for SHA, FIPS 180-1 for SHA-1.
const std::uint8_t SHAKnownAnswer[20] = {0x01, 0x64, 0xb8, 0xa9, 0x14, 0xcd, 0x2a, 0x5e, 0x74, 0xc4,
                                         0xf7, 0xff, 0x08, 0x2c, 0x4d, 0x97, 0xf1, 0xed, 0xf8, 0x80};
const std::uint8_t SHA1KnownAnswer[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                          0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};

} // namespace

const THashClassInfo THash_SHA::Class{{"THash_SHA", SHAKnownAnswer, CreateInstance<THash, THash_SHA>}, 20};
const THashClassInfo THash_SHA1::Class{{"THash_SHA1", SHA1KnownAnswer, CreateInstance<THash, THash_SHA1>},
                                       20};

void THash_SHA1::Reset()
{
    RotateSchedule = true;
    THash_SHA::Reset();
}

void THash_SHA::Finish()
{
    PadAndCompressFinalBlocks(true);
    // H0 to H4 are stored most significant byte first.
    if constexpr (std::endian::native == std::endian::little)
        SwapWordBuffer(ChainValues, ChainValues, 5);
}

void THash_SHA::CompressBlock(const std::uint8_t* block)
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBigEndian32(block + 4 * t);
    const int rotation = RotateSchedule ? 1 : 0;
    for (int t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], rotation);

    // The working variables in one place, apart from the schedule: one wipe
    // clears them, and the schedule's loads cannot alias them (which would
    // keep them out of registers).
    std::uint32_t working[5] = {ChainValues[0], ChainValues[1], ChainValues[2], ChainValues[3],
                                ChainValues[4]};
    std::uint32_t &a = working[0], &b = working[1], &c = working[2], &d = working[3], &e = working[4];
    auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
        const std::uint32_t temp = std::rotl(a, 5) + f + e + word + k;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    int t = 0;
    for (; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999, w[t]);
    for (; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6, w[t]);

    ChainValues[0] += a;
    ChainValues[1] += b;
    ChainValues[2] += c;
    ChainValues[3] += d;
    ChainValues[4] += e;
    SecureZero(w, sizeof w);
    SecureZero(working, sizeof working);
}

} // namespace kestrale
