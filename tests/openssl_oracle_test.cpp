// Differential tests against OpenSSL, an independent implementation used here
// only as an oracle: random keys, blocks and messages fed in random pieces.

#define OPENSSL_SUPPRESS_DEPRECATED // the low-level Blowfish, MD4, MD5 and RIPEMD-160 calls

#include "ciphers/Blowfish.h"
#include "hash/MD4.h"
#include "hash/MD5.h"
#include "hash/RipeMD160.h"
#include "hash/SHA.h"
#include "support/TestData.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

namespace kestrale {
namespace {

using test::RandomBytes;
using test::TBytes;
using test::ToHex;

// 56 bytes, 448 bits, is the longest key Blowfish takes. Eight keys of each length with 16 blocks
// each make 7168 comparisons.
TEST(OpenSSLOracle, BlowfishBlocksUnderRandomKeysOfEveryLength)
{
    std::mt19937_64 random(test::TestSeed());
    for (int keyLength = 1; keyLength <= 56; ++keyLength) {
        for (int trial = 0; trial < 8; ++trial) {
            const TBytes key = RandomBytes(random, keyLength);
            BF_KEY reference;
            BF_set_key(&reference, keyLength, key.data());
            TCipher_Blowfish cipher;
            cipher.Init(key.data(), keyLength, nullptr);
            for (int block = 0; block < 16; ++block) {
                TBytes ours = RandomBytes(random, 8), theirs = ours;
                const TBytes plain = ours;
                cipher.EncryptBlock(ours.data());
                BF_ecb_encrypt(theirs.data(), theirs.data(), &reference, BF_ENCRYPT);
                ASSERT_EQ(ToHex(ours), ToHex(theirs)) << "key " << ToHex(key) << " block " << ToHex(plain);
                // Decryption needs no reference of its own: the ciphertext has just matched
                // OpenSSL's, so getting the plaintext back proves it right.
                cipher.DecryptBlock(ours.data());
                ASSERT_EQ(ours, plain);
            }
        }
    }
}

// Pairs a hash class of the program with the OpenSSL function that digests a whole message in one
// call.
struct TOracle {
    THashClass Class;
    unsigned char* (*Reference)(const unsigned char*, size_t, unsigned char*);
};

TEST(OpenSSLOracle, HashesOfRandomMessagesInRandomPieces)
{
    const TOracle oracles[] = {{&THash_SHA1::Class, SHA1},
                               {&THash_MD4::Class, MD4},
                               {&THash_MD5::Class, MD5},
                               {&THash_RipeMD160::Class, RIPEMD160}};
    std::mt19937_64 random(test::TestSeed());
    for (const auto& oracle : oracles) {
        SCOPED_TRACE(oracle.Class->ClassName);
        for (int trial = 0; trial < 300; ++trial) {
            // The first 200 trials take the lengths 0 to 199, which pass every position in a
            // 64-byte hash block and so every case of the padding. The last 100 are random, below
            // 5000.
            const std::size_t length = trial < 200 ? trial : random() % 5000;
            const TBytes message = RandomBytes(random, length);
            // Room for the longest digest here; MD4 and MD5 fill only 16 bytes, so the comparison
            // goes by DigestSize.
            unsigned char expected[20];
            oracle.Reference(message.data(), message.size(), expected);

            auto hash = oracle.Class->Create();
            hash->Reset();
            for (std::size_t at = 0; at < message.size();) {
                // A piece has 0 to 149 bytes. An empty one leaves the position alone and the loop
                // draws again, so updates of length zero are tried too.
                const std::size_t n = std::min<std::size_t>(random() % 150, message.size() - at);
                hash->Update(message.data() + at, static_cast<std::int64_t>(n));
                at += n;
            }
            hash->Finish();
            ASSERT_EQ(ToHex(hash->Digest(), hash->DigestSize()), ToHex(expected, hash->DigestSize()))
                << length << " bytes";
        }
    }
}

// Past 2^29 bytes a 32-bit byte counter would write a wrong length into the
// padding; the counter is 64 bits wide, so the digest stays right.
TEST(OpenSSLOracle, SHA1OfMoreThan512MiB)
{
    const std::size_t chunk = 1 << 20;
    // 536875015 bytes, or 4295000120 bits, just more than 32 bits can count. The extra 4103 bytes
    // also end the message inside a block.
    const std::size_t total = (std::size_t{1} << 29) + 4096 + 7;
    std::vector<std::uint8_t> data(chunk);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes.
    for (std::size_t i = 0; i < chunk; ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));

    SHA_CTX reference;
    SHA1_Init(&reference);
    THash_SHA1 hash;
    hash.Reset();
    // The same 1 MiB is fed 512 times and then its first 4103 bytes, so the long message never has
    // to be in memory whole.
    for (std::size_t at = 0; at < total; at += chunk) {
        const std::size_t n = std::min(chunk, total - at);
        SHA1_Update(&reference, data.data(), n);
        hash.Update(data.data(), static_cast<std::int64_t>(n));
    }
    unsigned char expected[20];
    SHA1_Final(expected, &reference);
    hash.Finish();
    EXPECT_EQ(ToHex(hash.Digest(), 20), ToHex(expected, 20));
}

} // namespace
} // namespace kestrale
