// The cipher object: state after construction, flags, key bounding, vector
// choice and wiping.

#include "ciphers/Blowfish.h"
#include "hash/SHA.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace kestrale {
namespace {

using test::TBytes;

// An empty span also gives true, so a size check has to accompany it where emptiness would matter.
bool AllBytes(std::span<const std::uint8_t> bytes, std::uint8_t value)
{
    return std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == value; });
}

using test::Bytes;

TEST(CipherClasses, AnswerTheirSizesWithoutAnInstanceAndCreateInstances)
{
    // Starting from -1 shows that ClassSizes really writes its results, even when they are 0.
    int block = -1, key = -1, context = -1;
    TCipher::Class.ClassSizes(block, key, context);
    EXPECT_EQ((std::array{block, key, context}), (std::array{0, 0, 0}));
    TCipher_Blowfish::Class.ClassSizes(block, key, context);
    // The context is 18 subkeys and four boxes of 256 entries, four bytes each: 72 + 4096 = 4168.
    EXPECT_EQ((std::array{block, key, context}), (std::array{8, 56, 4168}));
    EXPECT_EQ(TCipher::Class.MaxKeySize(), 0);
    EXPECT_EQ(TCipher_Blowfish::Class.MaxKeySize(), 56);
    EXPECT_EQ(TCipher_Blowfish::Class.ClassName, "TCipher_Blowfish");
    EXPECT_EQ(TCipher::Class.ClassName, "TCipher");

    TCipherClass cls = &TCipher_Blowfish::Class; // a class is a value
    auto cipher = cls->Create();
    // Classes are compared by address, so Create must give an object that reports this very class
    // object.
    EXPECT_EQ(cipher->ClassType(), cls);
    EXPECT_EQ(cipher->BlockSize(), 8);
    EXPECT_EQ(cipher->MaxKeySize(), 56);
    EXPECT_EQ(cipher->ContextSize(), 4168);

    auto base = TCipher::Class.Create();
    // With both sizes 0, the base class still constructs, with empty buffers.
    EXPECT_TRUE(base->Vector().empty());
    EXPECT_TRUE(base->KeyContext().empty());
}

TEST(CipherObject, StartsWipedWithoutAKey)
{
    TCipher_Blowfish cipher;
    EXPECT_EQ(cipher.Mode, cmCTS);
    // Without a key, the vector and feedback are filled with 0xFF, not zero; scratch and context
    // are zero.
    EXPECT_TRUE(AllBytes(cipher.Vector(), 0xFF));
    EXPECT_TRUE(AllBytes(cipher.Feedback(), 0xFF));
    EXPECT_TRUE(AllBytes(cipher.Scratch(), 0));
    EXPECT_EQ(cipher.KeyContext().size(), 4168u);
    EXPECT_TRUE(AllBytes(cipher.KeyContext(), 0));
    EXPECT_EQ(cipher.Flags(), 0u);
    EXPECT_EQ(cipher.Vector().size(), 8u);
}

TEST(CipherObject, FlagsAreSetAndClearedOneBitAtATime)
{
    TCipher_Blowfish cipher;
    cipher.ChangeFlag(TCipher::IncludeHashKey, true);
    // TestFlag and ChangeFlag take a bit number, not a mask: 8 stands for the value 256. With bit
    // 0 also set, Flags is 257.
    EXPECT_TRUE(cipher.TestFlag(8));
    EXPECT_EQ(cipher.Flags(), 1u << 8);
    cipher.ChangeFlag(TCipher::HashKeyReady, true);
    EXPECT_EQ(cipher.Flags(), (1u << 8) | 1u);
    cipher.ChangeFlag(TCipher::IncludeHashKey, false);
    // HashKeyReady stays set from here on, so that the Init below has something to clear.
    EXPECT_EQ(cipher.Flags(), 1u);

    // A key setup clears HashKeyReady and sets Initialized; IncludeHashKey and
    // Mode survive it and survive Wipe.
    cipher.ChangeFlag(TCipher::IncludeHashKey, true);
    cipher.Mode = cmOFB;
    const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cipher.Init(key, sizeof key, nullptr);
    EXPECT_FALSE(cipher.TestFlag(TCipher::HashKeyReady));
    EXPECT_TRUE(cipher.TestFlag(TCipher::Initialized));
    EXPECT_TRUE(cipher.TestFlag(TCipher::IncludeHashKey));
    cipher.Wipe();
    // Comparing the whole word shows that Wipe also cleared Initialized, which Init had just set.
    EXPECT_EQ(cipher.Flags(), 1u << 8);
    EXPECT_EQ(cipher.Mode, cmOFB);
    EXPECT_TRUE(AllBytes(cipher.Vector(), 0xFF));
    EXPECT_TRUE(AllBytes(cipher.KeyContext(), 0));
}

TEST(CipherObject, VectorIsTheGivenOneOrTheEncryptionOfAllOnes)
{
    TBytes key(20);
    std::iota(key.begin(), key.end(), 1);

    TCipher_Blowfish derived;
    derived.Init(key.data(), 20, nullptr);
    // With no vector given, Init should have encrypted this same block under the new key, so doing
    // it by hand must give the same bytes.
    std::uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    derived.EncryptBlock(ones);
    EXPECT_EQ(Bytes(derived.Vector()), TBytes(ones, ones + 8));
    EXPECT_EQ(Bytes(derived.Feedback()), Bytes(derived.Vector()));
    // Deriving the vector must leave no intermediate bytes in the scratch buffer.
    EXPECT_TRUE(AllBytes(derived.Scratch(), 0));

    const std::uint8_t given[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    TCipher_Blowfish explicitVector;
    explicitVector.Init(key.data(), 20, given);
    EXPECT_EQ(Bytes(explicitVector.Vector()), TBytes(given, given + 8));
    EXPECT_EQ(Bytes(explicitVector.Feedback()), TBytes(given, given + 8));
    // The vector does not enter the key schedule.
    EXPECT_EQ(Bytes(explicitVector.KeyContext()), Bytes(derived.KeyContext()));
}

TEST(CipherObject, KeysAreBoundedToZeroAndMaxKeySize)
{
    TBytes key(60);
    // The bytes run from 0x30 to 0x6B without repeating, so taking one more or one fewer of them
    // shows in the schedule.
    std::iota(key.begin(), key.end(), 0x30);
    TCipher_Blowfish cut, exact;
    // A longer key is cut without an error: the last four of the 60 bytes are ignored.
    cut.Init(key.data(), 60, nullptr);
    exact.Init(key.data(), 56, nullptr);
    EXPECT_EQ(Bytes(cut.KeyContext()), Bytes(exact.KeyContext()));
    EXPECT_EQ(Bytes(cut.Vector()), Bytes(exact.Vector()));

    TCipher_Blowfish shorter;
    // Position 55 holds 0x67 in the full key, but wraps to 0x30 in a 55-byte key, so the tables
    // must differ. This catches a bound set one byte too low.
    shorter.Init(key.data(), 55, nullptr);
    EXPECT_NE(Bytes(shorter.KeyContext()), Bytes(exact.KeyContext())) << "byte 56 must take part";
}

TEST(CipherObject, AnEmptyKeyIsRefusedAndLeavesNoKey)
{
    const std::uint8_t key[4] = {1, 2, 3, 4};
    // A negative size is bounded to zero, so it gets the same refusal as an empty key.
    for (int size : {0, -5}) {
        TCipher_Blowfish cipher;
        // A working key is set first; otherwise the checks after the refusal would hold for an
        // object that never had one.
        cipher.Init(key, 4, nullptr);
        // Caught by hand so that both the code and the text can be checked; an exception of
        // another type escapes and fails the test.
        try {
            cipher.Init(key, size, nullptr);
            ADD_FAILURE() << "size " << size << " accepted";
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.Code, 2);
            EXPECT_STREQ(e.what(), "TCipher_Blowfish needs a key of 1 to 56 bytes, not an empty one.");
        }
        // The refused Init must not leave the earlier key in use: the flag is cleared and the
        // tables are zeroed.
        EXPECT_FALSE(cipher.TestFlag(TCipher::Initialized));
        EXPECT_TRUE(AllBytes(cipher.KeyContext(), 0));
    }
}

TEST(CipherObject, ResetFeedbackCopiesVector)
{
    const std::uint8_t key[3] = {1, 2, 3};
    TCipher_Blowfish cipher;
    cipher.Init(key, 3, nullptr);
    cipher.Wipe();
    EXPECT_TRUE(AllBytes(cipher.Feedback(), 0xFF));
    // Wipe removed the key, so a new Init is needed to get a vector derived from it.
    cipher.Init(key, 3, nullptr);
    // Copied before the call, so the expected bytes cannot change along with the object.
    const TBytes vector = Bytes(cipher.Vector());
    cipher.ResetFeedback();
    EXPECT_EQ(Bytes(cipher.Feedback()), vector);
}

} // namespace
} // namespace kestrale
