/*
 * Supplies MD5's compression step, which the inherited Update and Finish reach through the virtual
 * CompressBlock. Each call runs 64 steps on a copy of the first four chaining values and adds the
 * result back, so every block depends on the ones before it and they must come in message order.
 */
#include "hash/MD5.h"

#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

#include <bit>

namespace kestrale {

namespace {

// MD5 of "abc" (RFC 1321, A.5).
const std::uint8_t MD5KnownAnswer[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

// The sines table: floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The row is the round and the column the step modulo 4, so step 17 rotates by Shifts[1][1], which
// is 9.
constexpr int Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

const THashClassInfo THash_MD5::Class{{"THash_MD5", MD5KnownAnswer, CreateInstance<THash, THash_MD5>}, 16};

void THash_MD5::CompressBlock(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian32(block + 4 * i);

    // The working variables in one place, apart from the words: one wipe
    // clears them, and the words' loads cannot alias them (which would keep
    // them out of registers).
    std::uint32_t working[4] = {ChainValues[0], ChainValues[1], ChainValues[2], ChainValues[3]};
    std::uint32_t &a = working[0], &b = working[1], &c = working[2], &d = working[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int word;
        switch (round) {
        case 0: f = (b & c) | (~b & d); word = i; break;
        // The multipliers 5, 3 and 7 are odd, so each round still reads all sixteen words once;
        // step 17 reads word 86 % 16 = 6.
        case 1: f = (d & b) | (~d & c); word = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
        }
        // Taken before the words move along, because the sum needs the old a.
        const std::uint32_t rotated = std::rotl(a + f + Sines[i] + x[word], Shifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        // Here b still has its old value, which c has just received, so the new b is the old one
        // plus the rotated sum.
        b += rotated;
    }
    ChainValues[0] += a;
    ChainValues[1] += b;
    ChainValues[2] += c;
    ChainValues[3] += d;
    SecureZero(x, sizeof x);
    SecureZero(working, sizeof working);
}

} // namespace kestrale
