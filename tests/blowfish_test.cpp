// Blowfish against the published vectors, and the key schedule's rules.

#include "ciphers/Blowfish.h"
#include "ciphers/BlowfishTables.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrale {
namespace {

using test::FromHex;
using test::TBytes;
using test::ToHex;

using test::Bytes;

// Changes target in place and reads exactly n bytes from each side, so both buffers must hold at
// least n.
void XorInto(std::uint8_t* target, const std::uint8_t* source, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        target[i] ^= source[i];
}

// The published chaining examples use the standard 64-bit modes; they are
// built here from EncryptBlock alone.
TBytes EncryptChained(TCipher& cipher, const std::string& mode, TBytes iv, TBytes data)
{
    // Works through the by-value copy in place, eight bytes a step. ECB and CBC touch a full block
    // each time, so their data must be a multiple of 8 bytes long; only the stream modes may end
    // on a shorter piece.
    for (std::size_t at = 0; at < data.size(); at += 8) {
        const std::size_t n = std::min<std::size_t>(8, data.size() - at);
        std::uint8_t* block = data.data() + at;
        if (mode == "ECB") {
            cipher.EncryptBlock(block);
        } else if (mode == "CBC") {
            XorInto(block, iv.data(), 8);
            cipher.EncryptBlock(block);
            // The next block is mixed with this ciphertext, so the copy has to come after the
            // encryption.
            iv.assign(block, block + 8);
        } else {
            // The chaining value is encrypted rather than the data, so a short tail simply uses
            // the first n bytes of the stream: 29 bytes of data end with n = 5. CFB64 then carries
            // the ciphertext on and OFB the stream itself. A mode name not matched above is
            // handled as OFB.
            TBytes stream = iv;
            cipher.EncryptBlock(stream.data());
            XorInto(block, stream.data(), n);
            if (mode == "CFB64" && n == 8)
                iv.assign(block, block + 8);
            else
                iv = stream;
        }
    }
    return data;
}

TEST(Blowfish, PublishedVectors)
{
    const auto cases = test::ReadVectorFile("blowfish.txt");
    // Stops here on a wrong count, since a vector file read as empty would otherwise pass without
    // running a single case.
    ASSERT_EQ(cases.size(), 63u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Comment);
        const TBytes key = FromHex(c["key"]);
        const TBytes plain = FromHex(c["plaintext"]);
        TCipher_Blowfish cipher;
        cipher.Init(key.data(), static_cast<int>(key.size()), nullptr);
        // An absent iv becomes an empty vector, which only the ECB branch can take; the other
        // modes read eight bytes from it.
        const TBytes iv = c.Has("iv") ? FromHex(c["iv"]) : TBytes{};
        const TBytes cipherText = EncryptChained(cipher, c["mode"], iv, plain);
        // The expected text goes through FromHex and ToHex so that both sides are spelled the same
        // way.
        EXPECT_EQ(ToHex(cipherText), ToHex(FromHex(c["ciphertext"])));

        // Only ECB can be undone with DecryptBlock alone: CBC would also need the chaining undone,
        // and the stream modes decrypt with EncryptBlock.
        if (c["mode"] == "ECB") {
            TBytes back = cipherText;
            for (std::size_t at = 0; at < back.size(); at += 8)
                cipher.DecryptBlock(back.data() + at);
            EXPECT_EQ(back, plain);
        }
    }
}

TEST(Blowfish, KnownAnswerIsThePublishedChainingExample)
{
    const auto key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    TCipher_Blowfish cipher;
    cipher.Init(key.data(), 16, nullptr);
    // The example has 28 characters, so the last four of the 32 bytes stay zero and fill up the
    // fourth block.
    TBytes text(32, 0);
    const std::string example = "7654321 Now is the time for ";
    std::copy(example.begin(), example.end(), text.begin());
    const TBytes answer = EncryptChained(cipher, "CBC", FromHex("FEDCBA9876543210"), text);
    EXPECT_EQ(ToHex(answer), ToHex(TCipher_Blowfish::Class.KnownAnswer(), 32));
}

TEST(Blowfish, InitialTablesAreTheDigitsOfPi)
{
    // The first and last words of each table are checked: a word lost or doubled in between would
    // shift the last one.
    EXPECT_EQ(BlowfishInitialP[0], 0x243F6A88u);
    EXPECT_EQ(BlowfishInitialP[1], 0x85A308D3u);
    EXPECT_EQ(BlowfishInitialP[17], 0x8979FB1Bu);
    EXPECT_EQ(BlowfishInitialS[0][0], 0xD1310BA6u);
    EXPECT_EQ(BlowfishInitialS[0][1], 0x98DFB5ACu);
    EXPECT_EQ(BlowfishInitialS[3][255], 0x3AC372E6u);
}

TEST(Blowfish, DecryptInvertsEncryptForRandomKeysAndBlocks)
{
    std::mt19937_64 random(test::TestSeed());
    for (int trial = 0; trial < 200; ++trial) {
        // The remainder is 0 to 55, so the length is 1 to 56: never the empty key that Init
        // refuses, never one that it would cut.
        TBytes key(1 + random() % 56);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(random());
        TCipher_Blowfish cipher;
        cipher.Init(key.data(), static_cast<int>(key.size()), nullptr);
        std::uint8_t block[8], original[8];
        for (auto& b : block)
            b = static_cast<std::uint8_t>(random());
        std::copy(block, block + 8, original);
        cipher.EncryptBlock(block);
        // Without this check, an EncryptBlock and DecryptBlock that both did nothing would pass
        // the round trip. A block that encrypts to itself by chance is too rare to matter, at
        // about 1 in 2^64.
        ASSERT_FALSE(std::equal(block, block + 8, original));
        cipher.DecryptBlock(block);
        ASSERT_TRUE(std::equal(block, block + 8, original)) << "key " << ToHex(key);
    }
}

// The key bytes are used cyclically, byte by byte: a key and the same key
// written out several times give the same schedule. A whole-word wrap or a
// wrap at MaxKeySize instead of at the key's length breaks this.
TEST(Blowfish, KeyBytesAreTakenCyclically)
{
    const TBytes base = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344");
    // Most of these lengths are not multiples of four, so key words straddle the wrap: with 3
    // bytes, the first word takes bytes 0, 1, 2, 0.
    for (std::size_t length : {1, 2, 3, 5, 7, 20}) {
        const TBytes key(base.begin(), base.begin() + static_cast<long>(length));
        TBytes repeated;
        // Only whole copies are added, and never past 56 bytes: 5 gives 55 bytes, 20 gives 40. A
        // partial copy would break the cycle where the long key itself wraps.
        while (repeated.size() + length <= 56)
            repeated.insert(repeated.end(), key.begin(), key.end());
        TCipher_Blowfish once, written;
        once.Init(key.data(), static_cast<int>(length), nullptr);
        written.Init(repeated.data(), static_cast<int>(repeated.size()), nullptr);
        EXPECT_EQ(Bytes(once.KeyContext()), Bytes(written.KeyContext())) << length << "-byte key";
    }
}

TEST(Blowfish, TheScheduleDependsOnTheKeyAlone)
{
    const TBytes first = FromHex("0123456789ABCDEF"), other = FromHex("FEDCBA9876543210");
    TCipher_Blowfish cipher;
    cipher.Init(first.data(), 8, nullptr);
    // A copy is needed, as the next Init overwrites the context in the object.
    const TBytes tables = Bytes(cipher.KeyContext());
    cipher.Init(other.data(), 8, nullptr);
    EXPECT_NE(Bytes(cipher.KeyContext()), tables);
    // Going back to the first key on the same object shows that Init starts from fresh tables;
    // anything left over from the other key would change the result.
    cipher.Init(first.data(), 8, nullptr);
    EXPECT_EQ(Bytes(cipher.KeyContext()), tables);
}

} // namespace
} // namespace kestrale
