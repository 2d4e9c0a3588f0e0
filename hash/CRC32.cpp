/*
 * Computes CRC-32 one byte at a time through a table built at compile time. FCRC carries the
 * register between Update calls, so a message may be split anywhere, and Reset must come before
 * the next one.
 */
#include "hash/CRC32.h"

#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

#include <array>

namespace kestrale {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Entry i is what eight one-bit steps make of i: 128 shifts down to 1 in seven, and the
        // eighth turns that into 0xEDB88320.
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto Table = MakeTable();

// The catalogue check value, CRC-32 of "123456789".
const std::uint8_t CRC32KnownAnswer[4] = {0xcb, 0xf4, 0x39, 0x26};

} // namespace

const THashClassInfo THash_CRC32::Class{{"THash_CRC32", CRC32KnownAnswer, CreateInstance<THash, THash_CRC32>}, 4};

THash_CRC32::~THash_CRC32()
{
    SecureZero(FDigest, sizeof FDigest);
    SecureZero(&FCRC, sizeof FCRC);
}

void THash_CRC32::Reset()
{
    FCRC = 0xFFFFFFFF;
    SecureZero(FDigest, sizeof FDigest); // the last message's digest
}

void THash_CRC32::Update(const void* data, std::int64_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int64_t i = 0; i < size; ++i)
        FCRC = Table[(FCRC ^ p[i]) & 0xFF] ^ (FCRC >> 8);
}

void THash_CRC32::Finish() { StoreBigEndian32(FDigest, FCRC ^ 0xFFFFFFFF); }

} // namespace kestrale
