#include "ciphers/Blowfish.h"

#include "ciphers/BlowfishTables.h"
#include "platform/ByteOrder.h"
#include "platform/SecureWipe.h"

#include <cstring>

namespace kestrale {

namespace {

// The layout of KeyContext.
struct TTables {
    std::uint32_t S[4][256];
    std::uint32_t P[18];
};
static_assert(sizeof(TTables) == 4168);

// KeyContext is allocated by operator new, suitably aligned for words.
inline TTables& TablesIn(std::uint8_t* keyContext) noexcept
{
    return *reinterpret_cast<TTables*>(keyContext);
}

// The CBC example of the published Blowfish test vectors: key
// 0123456789ABCDEFF0E1D2C3B4A59687, vector FEDCBA9876543210, 32 bytes of text.
const std::uint8_t BlowfishKnownAnswer[32] = {
    0x6b, 0x77, 0xb4, 0xd6, 0x30, 0x06, 0xde, 0xe6, 0x05, 0xb1, 0x56, 0xe2, 0x74, 0x03, 0x97, 0x93,
    0x58, 0xde, 0xb9, 0xe7, 0x15, 0x46, 0x16, 0xd9, 0x59, 0xf1, 0x65, 0x2b, 0xd5, 0xff, 0x92, 0xcc};

inline std::uint32_t F(const TTables& t, std::uint32_t x) noexcept
{
    return ((t.S[0][x >> 24] + t.S[1][(x >> 16) & 0xFF]) ^ t.S[2][(x >> 8) & 0xFF]) + t.S[3][x & 0xFF];
}

// Sixteen rounds as eight double rounds: the next round's P entry is folded
// into the half the current round updates, so the halves never change places
// until the end.
inline void EncryptHalves(const TTables& t, std::uint32_t& left, std::uint32_t& right) noexcept
{
    const std::uint32_t* p = t.P;
    std::uint32_t l = left ^ p[0], r = right;
    for (int i = 1; i < 17; i += 2) {
        r ^= F(t, l) ^ p[i];
        l ^= F(t, r) ^ p[i + 1];
    }
    left = r ^ p[17];
    right = l;
}

inline void DecryptHalves(const TTables& t, std::uint32_t& left, std::uint32_t& right) noexcept
{
    const std::uint32_t* p = t.P;
    std::uint32_t l = left ^ p[17], r = right;
    for (int i = 16; i > 0; i -= 2) {
        r ^= F(t, l) ^ p[i];
        l ^= F(t, r) ^ p[i - 1];
    }
    left = r ^ p[0];
    right = l;
}

} // namespace

const TCipherClassInfo TCipher_Blowfish::Class{
    {"TCipher_Blowfish", BlowfishKnownAnswer, CreateInstance<TCipher, TCipher_Blowfish>}, {8, 56, 4168}};

void TCipher_Blowfish::EncryptBlock(std::uint8_t* block)
{
    std::uint32_t l = LoadBigEndian32(block), r = LoadBigEndian32(block + 4);
    EncryptHalves(TablesIn(KeyContextData()), l, r);
    StoreBigEndian32(block, l);
    StoreBigEndian32(block + 4, r);
}

void TCipher_Blowfish::DecryptBlock(std::uint8_t* block)
{
    std::uint32_t l = LoadBigEndian32(block), r = LoadBigEndian32(block + 4);
    DecryptHalves(TablesIn(KeyContextData()), l, r);
    StoreBigEndian32(block, l);
    StoreBigEndian32(block + 4, r);
}

void TCipher_Blowfish::Init(const void* key, int size, const void* vector)
{
    PrepareInit(size);
    if (size == 0)
        RaiseCipherException(2, "TCipher_Blowfish needs a key of 1 to 56 bytes, not an empty one.");

    TTables& t = TablesIn(KeyContextData());
    std::memcpy(t.S, BlowfishInitialS, sizeof t.S);
    std::memcpy(t.P, BlowfishInitialP, sizeof t.P);

    // The key bytes are taken cyclically, byte by byte: a 5-byte key gives
    // P[1] the bytes k4 k0 k1 k2.
    const auto* k = static_cast<const std::uint8_t*>(key);
    for (int i = 0, j = 0; i < 18; ++i) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | k[j];
            j = (j + 1) % size;
        }
        t.P[i] ^= w;
    }

    // One chain of 521 encryptions, each replacing two table entries that the
    // following encryptions already use.
    std::uint32_t work[2] = {0, 0};
    auto next = [&](std::uint32_t* entries) {
        EncryptHalves(t, work[0], work[1]);
        entries[0] = work[0];
        entries[1] = work[1];
    };
    for (int i = 0; i < 18; i += 2)
        next(&t.P[i]);
    for (auto& box : t.S)
        for (int e = 0; e < 256; e += 2)
            next(&box[e]);
    SecureZero(work, sizeof work);

    CompleteInit(vector);
}

} // namespace kestrale
