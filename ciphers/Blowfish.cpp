#include "ciphers/Blowfish.h"

#include "ciphers/BlowfishTables.h"
#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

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
inline const TTables& TablesIn(const std::uint8_t* keyContext) noexcept
{
    return *reinterpret_cast<const TTables*>(keyContext);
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
    // The P entry goes into the half before F is ready, not after: one xor
    // fewer on the chain of dependent steps that every round waits for.
    for (int i = 1; i < 17; i += 2) {
        r = (r ^ p[i]) ^ F(t, l);
        l = (l ^ p[i + 1]) ^ F(t, r);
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

// Several independent blocks decrypted in lockstep. One block's rounds wait on
// each other's table lookups; interleaving Lanes blocks lets the processor
// overlap their lookups, which is where the time of a lone block goes.
template <int Lanes>
inline void DecryptLanes(const TTables& t, std::uint32_t (&l)[Lanes], std::uint32_t (&r)[Lanes]) noexcept
{
    const std::uint32_t* p = t.P;
    for (int k = 0; k < Lanes; ++k)
        l[k] ^= p[17];
    for (int i = 16; i > 0; i -= 2) {
        for (int k = 0; k < Lanes; ++k)
            r[k] ^= F(t, l[k]) ^ p[i];
        for (int k = 0; k < Lanes; ++k)
            l[k] ^= F(t, r[k]) ^ p[i - 1];
    }
    for (int k = 0; k < Lanes; ++k) {
        const std::uint32_t left = r[k] ^ p[0];
        r[k] = l[k];
        l[k] = left;
    }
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

// cmCTS encryption is a chain: every block needs the register that the one
// before it left. What can go is everything around the block function: the
// register and the halves stay in machine words from the first block to the
// last, with no calls, copies or byte loops in between.
void TCipher_Blowfish::EncryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback)
{
    const TTables& t = TablesIn(KeyContextData());
    std::uint32_t fl = LoadBigEndian32(feedback), fr = LoadBigEndian32(feedback + 4);
    for (; blocks > 0; --blocks, data += 8) {
        std::uint32_t l = LoadBigEndian32(data) ^ fl, r = LoadBigEndian32(data + 4) ^ fr;
        EncryptHalves(t, l, r);
        StoreBigEndian32(data, l);
        StoreBigEndian32(data + 4, r);
        fl ^= l;
        fr ^= r;
    }
    StoreBigEndian32(feedback, fl);
    StoreBigEndian32(feedback + 4, fr);
}

// cmCTS decryption: each plaintext block is D(C) xor F, where D(C) depends on
// the ciphertext alone, so several blocks are decrypted at once and then chained.
void TCipher_Blowfish::DecryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) const
{
    // Eight blocks at once: four left the lookups of one core half idle;
    // more than eight spill the halves out of registers.
    constexpr int Lanes = 8;
    const TTables& t = TablesIn(KeyContextData());
    std::uint32_t fl = LoadBigEndian32(feedback), fr = LoadBigEndian32(feedback + 4);
    auto chain = [&](std::uint8_t* block, std::uint32_t cl, std::uint32_t cr, std::uint32_t dl, std::uint32_t dr) {
        StoreBigEndian32(block, dl ^ fl);
        StoreBigEndian32(block + 4, dr ^ fr);
        fl ^= cl;
        fr ^= cr;
    };
    for (; blocks >= Lanes; blocks -= Lanes, data += 8 * Lanes) {
        std::uint32_t cl[Lanes], cr[Lanes], l[Lanes], r[Lanes];
        for (int k = 0; k < Lanes; ++k) {
            l[k] = cl[k] = LoadBigEndian32(data + 8 * k);
            r[k] = cr[k] = LoadBigEndian32(data + 8 * k + 4);
        }
        DecryptLanes<Lanes>(t, l, r);
        for (int k = 0; k < Lanes; ++k)
            chain(data + 8 * k, cl[k], cr[k], l[k], r[k]);
    }
    for (; blocks > 0; --blocks, data += 8) {
        std::uint32_t l[1] = {LoadBigEndian32(data)}, r[1] = {LoadBigEndian32(data + 4)};
        const std::uint32_t cl = l[0], cr = r[0];
        DecryptLanes<1>(t, l, r);
        chain(data, cl, cr, l[0], r[0]);
    }
    StoreBigEndian32(feedback, fl);
    StoreBigEndian32(feedback + 4, fr);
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
