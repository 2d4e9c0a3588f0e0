// Keying a cipher from a pass phrase.

#include "ciphers/Blowfish.h"
#include "hash/MD4.h"
#include "hash/SHA.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

namespace kestrale {
namespace {

using test::TBytes;
using test::ToHex;

using test::Bytes;
using test::DigestOf;

// What InitKey must amount to, built from Init and EncryptBuffer by hand:
// the key is the digest cut to MaxKeySize, the key-check block is the whole
// digest encrypted from the vector.
struct TExpectedKey {
    // Vector and Tables hold the state right after keying; KeyCheck has the length of the digest,
    // 20 bytes for SHA1 and 16 for MD4.
    TBytes Vector, Tables, KeyCheck;
};

TExpectedKey ExpectedKey(THashClass hashClass, std::string_view passPhrase, const std::uint8_t* vector)
{
    TBytes digest = DigestOf(hashClass, passPhrase);
    TCipher_Blowfish cipher;
    // The cut to 56 bytes bites only on longer digests: SHA1 gives min(20, 56) = 20, so the whole
    // digest becomes the key.
    cipher.Init(digest.data(), std::min<int>(static_cast<int>(digest.size()), 56), vector);
    // Copied before EncryptBuffer runs, because encrypting moves the chaining state on and the
    // snapshot has to show the freshly keyed cipher.
    TExpectedKey expected{Bytes(cipher.Vector()), Bytes(cipher.KeyContext()), {}};
    // Encrypts in place, so the digest must already have served as the key. A SHA1 digest is two
    // 8-byte blocks and 4 bytes over, which takes the cipher through a partial block as well.
    cipher.EncryptBuffer(digest.data(), digest.data(), static_cast<std::int64_t>(digest.size()));
    expected.KeyCheck = digest;
    return expected;
}

TEST(InitKey, KeysWithTheDigestAndLeavesTheEncryptedDigestBehind)
{
    const std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cast gives both list elements one pointer type; a bare nullptr beside the array would
    // leave the list's type undeducible.
    for (const std::uint8_t* v : {static_cast<const std::uint8_t*>(nullptr), vector}) {
        for (std::string_view phrase : {"", "plan", "Plan", "a much longer pass phrase than any digest"}) {
            SCOPED_TRACE(std::string(phrase) + (v ? " with a vector" : ""));
            const TExpectedKey expected = ExpectedKey(&THash_SHA1::Class, phrase, v);
            TCipher_Blowfish cipher;
            cipher.InitKey(phrase, v);
            EXPECT_EQ(Bytes(cipher.Vector()), expected.Vector);
            // Encrypting the digest moves Feedback, so InitKey has to set it back to Vector, or
            // the first data would chain on from the key check.
            EXPECT_EQ(Bytes(cipher.Feedback()), expected.Vector);
            EXPECT_EQ(Bytes(cipher.KeyContext()), expected.Tables);
            EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 20), ToHex(expected.KeyCheck));
            EXPECT_TRUE(cipher.TestFlag(TCipher::HashKeyReady));
            EXPECT_TRUE(cipher.TestFlag(TCipher::Initialized));
            // A given vector is also compared with its literal bytes, which does not depend on
            // ExpectedKey.
            if (v != nullptr) {
                EXPECT_EQ(Bytes(cipher.Vector()), TBytes(vector, vector + 8));
            }
        }
    }
    EXPECT_NE(ExpectedKey(&THash_SHA1::Class, "plan", nullptr).Tables,
              ExpectedKey(&THash_SHA1::Class, "Plan", nullptr).Tables);
}

TEST(InitKey, IsRepeatableAndAnInitInBetweenClearsOnlyHashKeyReady)
{
    TCipher_Blowfish cipher;
    // Set beforehand so that the Init below can be seen to leave this flag alone.
    cipher.ChangeFlag(TCipher::IncludeHashKey, true);
    cipher.InitKey("again", nullptr);
    const TBytes vector = Bytes(cipher.Vector()), tables = Bytes(cipher.KeyContext());
    const std::string keyCheck = ToHex(cipher.KeyHash().Digest(), 20);

    const std::uint8_t raw[4] = {9, 9, 9, 9};
    cipher.Init(raw, 4, nullptr);
    EXPECT_FALSE(cipher.TestFlag(TCipher::HashKeyReady));
    EXPECT_TRUE(cipher.TestFlag(TCipher::IncludeHashKey));
    EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 20), keyCheck) << "the digest stays until the next InitKey";

    std::uint8_t block[8] = {};
    cipher.EncryptBuffer(block, block, 8); // moves Feedback
    // Feedback is now in mid-stream and the tables belong to the raw key, so equal results mean
    // that InitKey rebuilt them.
    cipher.InitKey("again", nullptr);
    EXPECT_EQ(Bytes(cipher.Vector()), vector);
    EXPECT_EQ(Bytes(cipher.Feedback()), vector);
    EXPECT_EQ(Bytes(cipher.KeyContext()), tables);
    EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 20), keyCheck);
}

TEST(KeyHashClass, SelectsTheHashThatMakesTheKey)
{
    TCipher_Blowfish cipher;
    EXPECT_EQ(cipher.KeyHashClass(), &THash_SHA1::Class);
    THash* first = &cipher.KeyHash();
    cipher.SetKeyHashClass(&THash_SHA1::Class);
    EXPECT_EQ(&cipher.KeyHash(), first) << "the same class keeps the hash object";

    // Another class means another hash object, so first is not used from here on.
    cipher.SetKeyHashClass(&THash_MD4::Class);
    EXPECT_EQ(cipher.KeyHash().ClassType(), &THash_MD4::Class);
    cipher.InitKey("md4 keyed", nullptr);
    const TExpectedKey expected = ExpectedKey(&THash_MD4::Class, "md4 keyed", nullptr);
    EXPECT_EQ(Bytes(cipher.KeyContext()), expected.Tables);
    EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 16), ToHex(expected.KeyCheck));

    // Null selects the default, the same class a new cipher starts with.
    cipher.SetKeyHashClass(nullptr);
    EXPECT_EQ(cipher.KeyHashClass(), &THash_SHA1::Class);
    EXPECT_EQ(cipher.KeyHash().ClassType(), &THash_SHA1::Class);
}

} // namespace
} // namespace kestrale
