/*
 * Compresses one 64-byte block into the first five chaining values. Two lines start from the same
 * values and run eighty steps each, with their own word order, rotations and constants, and
 * neither reads the other until the end. Their results are then added crosswise to the old
 * chaining values, which carry the state to the next block.
 */
#include "hash/RipeMD160.h"

#include "runtime/ByteOrder.h"
#include "runtime/SecureWipe.h"

#include <bit>

namespace kestrale {

namespace {

// RIPEMD-160 of "abc", as its designers publish it.
const std::uint8_t RipeMD160KnownAnswer[20] = {0x8e, 0xb2, 0x08, 0xf7, 0xe0, 0x5d, 0x98, 0x7a, 0x9b, 0x04,
                                               0x4a, 0x8e, 0x98, 0xc6, 0xb0, 0x87, 0xf1, 0x5a, 0x0b, 0xfc};

// Message word order and rotation amounts of the left and right lines, five
// rounds of sixteen steps each.
constexpr int LeftWord[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9, 5,  2,  14, 11, 8,  //
    3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12, //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7, 15, 14, 5,  6,  2,  //
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1, 3, 8,  11, 6,  15, 13};
constexpr int RightWord[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14, //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr int LeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8, //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5, //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12, //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int RightShift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6, //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5, //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8, //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One constant per round, indexed by j / 16, unlike the word and shift tables, which are indexed
// by the step itself.
constexpr std::uint32_t LeftConstant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr std::uint32_t RightConstant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// The five boolean functions; the right line uses them in reverse order.
inline std::uint32_t F(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Case 1 picks y where x has a one bit and z elsewhere; case 3 picks x where z has a one bit
    // and y elsewhere.
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// The five working words of one line. It stays a plain aggregate because CompressBlock fills it
// from a braced list and wipes it as raw bytes.
struct TLine {
    std::uint32_t a, b, c, d, e;

    void Step(std::uint32_t f, std::uint32_t word, std::uint32_t k, int shift)
    {
        // Here e is added after the rotation, and both a and e must be read before the moves below
        // overwrite them.
        const std::uint32_t t = std::rotl(a + f + word + k, shift) + e;
        a = e;
        e = d;
        // This word is rotated as it moves along, the others are passed on unchanged.
        d = std::rotl(c, 10);
        c = b;
        b = t;
    }
};

} // namespace

const THashClassInfo THash_RipeMD160::Class{
    {"THash_RipeMD160", RipeMD160KnownAnswer, CreateInstance<THash, THash_RipeMD160>}, 20};

void THash_RipeMD160::CompressBlock(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian32(block + 4 * i);

    auto* h = ChainValues;
    // Both lines in one place, apart from the words: one wipe clears them,
    // and the words' loads cannot alias them (which would keep them out of
    // registers).
    TLine lines[2] = {{h[0], h[1], h[2], h[3], h[4]}, {h[0], h[1], h[2], h[3], h[4]}};
    TLine& left = lines[0];
    TLine& right = lines[1];
    for (int j = 0; j < 80; ++j) {
        const int round = j / 16;
        // At j = 16 the left line uses function 1, word 7 and shift 7, while the right line uses
        // function 3, word 6 and shift 9.
        left.Step(F(round, left.b, left.c, left.d), x[LeftWord[j]], LeftConstant[round], LeftShift[j]);
        right.Step(F(4 - round, right.b, right.c, right.d), x[RightWord[j]], RightConstant[round],
                   RightShift[j]);
    }

    // Each sum takes a different old chaining value, so the order matters: h[1] is read here
    // before the next line replaces it, and the new h[0] waits in t until h[4] has used the old
    // one.
    const std::uint32_t t = h[1] + left.c + right.d;
    h[1] = h[2] + left.d + right.e;
    h[2] = h[3] + left.e + right.a;
    h[3] = h[4] + left.a + right.b;
    h[4] = h[0] + left.b + right.c;
    h[0] = t;
    SecureZero(x, sizeof x);
    SecureZero(lines, sizeof lines);
}

} // namespace kestrale
