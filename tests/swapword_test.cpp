// The two byte-reversal variants against each other and against the rule.

#include "hash/SwapWord.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kestrale {
namespace {

// Fixed constants tie the reversal to known answers; beyond them the rotate variant is mostly held
// to the bswap one. The buffer routines are then checked word by word against the single-word
// function, and the start-up choice against the processor family.
TEST(SwapWord, BothVariantsReverseTheBytesOfEveryWord)
{
    EXPECT_EQ(SwapWordBswap(0x01234567u), 0x67452301u);
    EXPECT_EQ(SwapWordRotate(0x01234567u), 0x67452301u);
    EXPECT_EQ(SwapWord(0xA1B2C3D4u), 0xD4C3B2A1u);

    // Every byte value in every position, then random words.
    for (std::uint32_t b = 0; b < 256; ++b)
        for (int shift = 0; shift < 32; shift += 8) {
            // The constant keeps the other bytes distinct, so a misplaced byte shows: b = 0xFF at
            // shift 24 gives 0xFF010203, reversed 0x030201FF.
            const std::uint32_t w = (b << shift) | 0x00010203u;
            ASSERT_EQ(SwapWordRotate(w), SwapWordBswap(w)) << std::hex << w;
        }
    std::mt19937 random(static_cast<std::uint32_t>(test::TestSeed()));
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t w = random();
        ASSERT_EQ(SwapWordRotate(w), SwapWordBswap(w)) << std::hex << w;
        ASSERT_EQ(SwapWordBswap(SwapWordBswap(w)), w);
    }
}

TEST(SwapWord, BufferVariantsAgreeInPlaceAndApart)
{
    std::mt19937 random(static_cast<std::uint32_t>(test::TestSeed()));
    // 37 is odd, so a routine taking words in groups of 2, 4 or 8 would have a remainder to
    // handle.
    std::vector<std::uint32_t> source(37);
    for (auto& w : source)
        w = random();

    for (auto routine : {SwapWordBufferBswap, SwapWordBufferRotate, SwapWordBuffer}) {
        std::vector<std::uint32_t> apart(source.size(), 0), inPlace = source;
        routine(source.data(), apart.data(), static_cast<int>(source.size()));
        // With one buffer as both source and target, each word must be read before it is
        // overwritten.
        routine(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
        for (std::size_t i = 0; i < source.size(); ++i) {
            EXPECT_EQ(apart[i], SwapWordBswap(source[i]));
            EXPECT_EQ(inPlace[i], apart[i]);
        }
        // Filled with unreversed words, so a write despite the zero count would show.
        std::vector<std::uint32_t> untouched = source;
        routine(source.data(), untouched.data(), 0);
        EXPECT_EQ(untouched, source);
    }
}

TEST(SwapWord, TheStartUpChoiceFollowsTheProcessorFamily)
{
    // BSWAP came with the 80486, family 4; family 3 needs the rotations.
    EXPECT_EQ(SwapWordUsesBswap(), ProcessorFamily() > 3);
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_GE(ProcessorFamily(), 6); // every 64-bit x86 reports family 6 or 15
#endif
}

} // namespace
} // namespace kestrale
