// The chaining modes: the engine's known answers, round trips in every mode,
// chunking rules and the register after each call.

#include "ciphers/Blowfish.h"
#include "hash/SHA.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace kestrale {
namespace {

using test::FromHex;
using test::TBytes;
using test::ToHex;

using test::Bytes;

// Reduces a long result to 40 hex digits, so that thousands of coded bytes can be compared with
// one literal. The 20 is the length of a SHA-1 digest in bytes.
std::string Sha1Hex(const TBytes& data)
{
    THash_SHA1 hash;
    hash.Reset();
    hash.Update(data.data(), static_cast<std::int64_t>(data.size()));
    hash.Finish();
    return ToHex(hash.Digest(), 20);
}

// Answers from an independent implementation of the file format.
TEST(KnownAnswers, PassPhraseSecretOverTheBytes0To99)
{
    TCipher_Blowfish cipher;
    cipher.InitKey("secret", nullptr);
    TBytes data(100);
    std::iota(data.begin(), data.end(), 0);
    // 100 bytes are twelve whole blocks and a tail of 4, so the answer covers the partial block
    // too. Mode is not set, so it also pins down the mode a new cipher starts in.
    cipher.EncryptBuffer(data.data(), data.data(), 100);
    EXPECT_EQ(ToHex(data), "4cb2633b11df697bb0208acbeb8e7e15d40e53eb4ac59fb579df8e446f74a3832d6ca3d9d351811d"
                           "0f7135d5fa724d4b81a57fcffddbb2f35d33ebb57936a06a2a6339f02573586d3e50c2d442c1e192"
                           "a7d5ac044f62e2fec36694c730bae514ec183dbc");
}

TEST(KnownAnswers, EmptyPassPhraseOverAbc)
{
    TCipher_Blowfish cipher;
    cipher.InitKey("", nullptr);
    // Checked before any coding: the starting vector and the key's digest tell a fault in the key
    // setup from one in the chaining.
    EXPECT_EQ(ToHex(cipher.Vector()), "c34ab87c500b4a92");
    EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 20), "261863278ee641b0ec1fb5f5eb9823b13a0e1b15");
    TBytes data{'a', 'b', 'c'};
    // Shorter than one block, so only the handling of a partial block is at work.
    cipher.EncryptBuffer(data.data(), data.data(), 3);
    EXPECT_EQ(ToHex(data), "cc6682");
}

TEST(KnownAnswers, PassPhraseKestraleOver4097Bytes)
{
    TCipher_Blowfish cipher;
    cipher.InitKey("Kestrale", nullptr);
    TBytes data(4097, 0x41);
    // 4097 is 512 blocks of 8 and one byte over.
    cipher.EncryptBuffer(data.data(), data.data(), 4097);
    EXPECT_EQ(Sha1Hex(data), "1b40c9fea6fd65008a062e615adda972abd32a91");
    EXPECT_EQ(ToHex(cipher.Feedback()), "d74894105e79bc5e");
}

constexpr TCipherMode AllModes[] = {cmCTS, cmCBC, cmCFB, cmOFB, cmECB};

// The test framework builds a new fixture for each test and mode, so no register or key state
// passes from one test to the next.
class Modes : public testing::TestWithParam<TCipherMode> {
protected:
    void SetUp() override
    {
        Cipher.InitKey("round trip", nullptr);
        Cipher.Mode = GetParam();
    }
    TCipher_Blowfish Cipher;
};

TEST_P(Modes, DecryptRestoresThePlaintextAndTheRegisterForAnyLength)
{
    std::mt19937_64 random(test::TestSeed());
    std::vector<int> lengths(41);
    // Lengths 0 to 40 combine every remainder modulo 8 with up to four whole blocks before it; the
    // larger ones lie around 4096 and 8192.
    std::iota(lengths.begin(), lengths.end(), 0);
    for (int n : {4095, 4096, 4097, 4098, 4099, 4100, 8191, 8192, 8193})
        lengths.push_back(n);

    for (int length : lengths) {
        TBytes plain(length);
        for (auto& b : plain)
            b = static_cast<std::uint8_t>(random());
        // Coding moves the register, so it goes back to its start before each direction. Without
        // the second reset, decryption would begin from the register that encryption left behind.
        Cipher.ResetFeedback();
        TBytes coded(length);
        Cipher.EncryptBuffer(plain.data(), coded.data(), length);
        const TBytes registerAfterEncrypt = Bytes(Cipher.Feedback());
        EXPECT_EQ(Bytes(Cipher.Scratch()), TBytes(8, 0));
        // A few bytes can code to themselves by chance, one byte about once in 256 tries, and an
        // empty buffer always equals its plaintext. From 8 bytes on a match is too unlikely to
        // matter.
        if (length >= 8) {
            EXPECT_NE(coded, plain) << length;
        }

        Cipher.ResetFeedback();
        TBytes back = coded; // in place
        Cipher.DecryptBuffer(back.data(), back.data(), length);
        ASSERT_EQ(back, plain) << "mode " << int(GetParam()) << ", " << length << " bytes";
        // Both directions must leave the same register, or a sender and a receiver would drift
        // apart on the next call.
        EXPECT_EQ(Bytes(Cipher.Feedback()), registerAfterEncrypt) << length;
        EXPECT_EQ(Bytes(Cipher.Scratch()), TBytes(8, 0));
    }
}

TEST_P(Modes, InPlaceAndSeparateBuffersGiveTheSameBytes)
{
    // 125 whole blocks and 3 bytes. The values count up from 7 and wrap at 256.
    TBytes plain(1003);
    std::iota(plain.begin(), plain.end(), 7);
    for (bool encrypt : {true, false}) {
        // The decrypting pass takes the same bytes as if they were ciphertext. That is enough,
        // since the two calls are compared only with each other.
        const TBytes input = plain;
        TBytes separate(input.size()), inPlace = input;
        Cipher.ResetFeedback();
        encrypt ? Cipher.EncryptBuffer(input.data(), separate.data(), 1003)
                : Cipher.DecryptBuffer(input.data(), separate.data(), 1003);
        const TBytes registerSeparate = Bytes(Cipher.Feedback());
        Cipher.ResetFeedback();
        encrypt ? Cipher.EncryptBuffer(inPlace.data(), inPlace.data(), 1003)
                : Cipher.DecryptBuffer(inPlace.data(), inPlace.data(), 1003);
        EXPECT_EQ(separate, inPlace);
        EXPECT_EQ(input, plain) << "a separate input stays unchanged";
        EXPECT_EQ(Bytes(Cipher.Feedback()), registerSeparate);
    }
}

// Several calls equal one call when every call but the last covers whole
// blocks (any length in the byte-wise modes).
TEST_P(Modes, ChunkedCallsContinueTheChain)
{
    const bool byteWise = GetParam() == cmCFB || GetParam() == cmOFB;
    TBytes plain(4097 + 13);
    std::iota(plain.begin(), plain.end(), 1);
    TBytes whole = plain, chunked = plain;
    Cipher.ResetFeedback();
    Cipher.EncryptBuffer(whole.data(), whole.data(), static_cast<std::int64_t>(whole.size()));
    const TBytes registerWhole = Bytes(Cipher.Feedback());

    Cipher.ResetFeedback();
    // The byte-wise pieces add up to 4100 and leave 10 of the 4110 bytes for the last call. The
    // block pieces add up to 4104 and leave 6, so the only partial block comes at the very end.
    const std::vector<int> pieces =
        byteWise ? std::vector<int>{1, 5, 4091, 3} : std::vector<int>{8, 4088, 8};
    std::size_t at = 0;
    for (int piece : pieces) {
        Cipher.EncryptBuffer(chunked.data() + at, chunked.data() + at, piece);
        at += piece;
    }
    Cipher.EncryptBuffer(chunked.data() + at, chunked.data() + at, static_cast<std::int64_t>(plain.size() - at));
    EXPECT_EQ(ToHex(chunked), ToHex(whole));
    EXPECT_EQ(Bytes(Cipher.Feedback()), registerWhole);
}

TEST_P(Modes, CodingWithoutAKeyRaisesCode3BeforeReadingAnything)
{
    TCipher_Blowfish fresh;
    fresh.Mode = GetParam();
    // Zero and -1 code nothing once there is a key, yet here they must raise as well: the key is
    // checked before the count.
    for (std::int64_t count : {0, 8, -1}) {
        for (bool encrypt : {true, false}) {
            try {
                // A null buffer: nothing may be read before the check.
                encrypt ? fresh.EncryptBuffer(nullptr, nullptr, count) : fresh.DecryptBuffer(nullptr, nullptr, count);
                // Records the failure and lets the loops go on to the remaining combinations.
                ADD_FAILURE() << "no exception";
            } catch (const ECipherException& e) {
                EXPECT_EQ(e.Code, 3);
                EXPECT_STREQ(e.what(), "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
            }
        }
    }
    // The register of a cipher without a key reads as all ones, and the six refused calls must
    // leave it so.
    EXPECT_EQ(ToHex(fresh.Feedback()), "ffffffffffffffff");
}

TEST_P(Modes, ACountOfZeroOrLessCodesNothing)
{
    const TBytes before = Bytes(Cipher.Feedback());
    // One byte is enough, because no call may touch it.
    std::uint8_t byte = 0x5A;
    // Down to a whole block and beyond: a negative count must never become a
    // block count.
    for (const std::int64_t count : {0, -1, -4, -8, -9, -4096}) {
        Cipher.EncryptBuffer(&byte, &byte, count);
        Cipher.DecryptBuffer(&byte, &byte, count);
    }
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(Bytes(Cipher.Feedback()), before);
    EXPECT_EQ(Bytes(Cipher.Scratch()), TBytes(8, 0));
}

std::string ModeName(const testing::TestParamInfo<TCipherMode>& info)
{
    static const char* const names[] = {"CTS", "CBC", "CFB", "OFB", "ECB"};
    // Indexed by the mode's own value, not by its place in AllModes, so the names must stay in the
    // order of the enumeration.
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllModes, Modes, testing::ValuesIn(AllModes), ModeName);

// The register's movement, written out from single block operations.
TEST(ModeRegister, FollowsEachModesRule)
{
    TCipher_Blowfish cipher;
    cipher.InitKey("register", nullptr);
    const TBytes f0 = Bytes(cipher.Vector());
    // Takes its block by value, so the caller's bytes stay as they were. It runs on the cipher
    // under test between a coding call and the look at the register, so EncryptBlock must not move
    // the register.
    auto E = [&](TBytes block) {
        cipher.EncryptBlock(block.data());
        return block;
    };
    auto Xor = [](TBytes a, const TBytes& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] ^= b[i];
        return a;
    };
    const TBytes p1 = FromHex("0011223344556677"), tail = FromHex("a1b2c3");

    // cmCTS: F = F xor C per block, then F = F xor E(F) for a partial block.
    cipher.Mode = cmCTS;
    TBytes data = p1;
    data.insert(data.end(), tail.begin(), tail.end());
    cipher.EncryptBuffer(data.data(), data.data(), 11);
    const TBytes c1 = E(Xor(p1, f0));
    const TBytes f1 = Xor(c1, f0);
    const TBytes t = E(f1);
    EXPECT_EQ(ToHex({data.data(), 8}), ToHex(c1));
    EXPECT_EQ(ToHex({data.data() + 8, 3}), ToHex(Xor(tail, TBytes(t.begin(), t.begin() + 3))));
    // The register takes in all 8 bytes of t, although only 3 of them were used on the tail.
    EXPECT_EQ(Bytes(cipher.Feedback()), Xor(t, f1));

    // cmCBC: F = the last ciphertext block; a partial block leaves F alone.
    cipher.ResetFeedback();
    cipher.Mode = cmCBC;
    data = p1;
    data.insert(data.end(), tail.begin(), tail.end());
    cipher.EncryptBuffer(data.data(), data.data(), 11);
    // The first block is the same as under cmCTS, since both encrypt p1 xor f0. The modes part
    // only in what the register holds afterwards.
    EXPECT_EQ(ToHex({data.data(), 8}), ToHex(c1));
    const TBytes t2 = E(c1);
    EXPECT_EQ(ToHex({data.data() + 8, 3}), ToHex(Xor(tail, TBytes(t2.begin(), t2.begin() + 3))));
    EXPECT_EQ(Bytes(cipher.Feedback()), c1);

    // cmCFB: per byte, F shifts left and takes the ciphertext byte.
    cipher.ResetFeedback();
    cipher.Mode = cmCFB;
    std::uint8_t one = 0x42;
    cipher.EncryptBuffer(&one, &one, 1);
    // Only the first byte of the encrypted register serves as keystream; the other seven are
    // dropped.
    EXPECT_EQ(one, 0x42 ^ E(f0)[0]);
    TBytes shifted(f0.begin() + 1, f0.end());
    shifted.push_back(one);
    EXPECT_EQ(Bytes(cipher.Feedback()), shifted);

    // cmOFB: F takes the keystream byte; encrypting again decrypts.
    cipher.ResetFeedback();
    cipher.Mode = cmOFB;
    TBytes text = FromHex("000102030405060708090a0b");
    const TBytes original = text;
    cipher.EncryptBuffer(text.data(), text.data(), 12);
    // The keystream depends on the register alone, so starting again from the same register yields
    // the same 12 bytes, and the second xor cancels the first.
    cipher.ResetFeedback();
    cipher.EncryptBuffer(text.data(), text.data(), 12);
    EXPECT_EQ(text, original);

    // cmECB: blocks by themselves, F untouched.
    cipher.ResetFeedback();
    cipher.Mode = cmECB;
    data = p1;
    cipher.EncryptBuffer(data.data(), data.data(), 8);
    EXPECT_EQ(data, E(p1));
    EXPECT_EQ(Bytes(cipher.Feedback()), f0);
}

// Eight bytes in one call are a whole block, but 4 and 4 are two partial blocks, each xored with a
// keystream. Callers who split a message must therefore cut it at multiples of 8.
TEST(ModeRegister, CTSPartialBlocksBreakTheChainBetweenCalls)
{
    TCipher_Blowfish cipher;
    cipher.InitKey("partial", nullptr);
    TBytes once(8, 0x33), twice(8, 0x33);
    cipher.EncryptBuffer(once.data(), once.data(), 8);
    cipher.ResetFeedback();
    cipher.EncryptBuffer(twice.data(), twice.data(), 4);
    cipher.EncryptBuffer(twice.data() + 4, twice.data() + 4, 4);
    EXPECT_NE(once, twice);
}

TEST(XorBuffers, ProducesTheByteWiseXorAlsoInPlace)
{
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31}) {
        TBytes a(n), b(n), expected(n);
        for (int i = 0; i < n; ++i) {
            // Both patterns wrap at 256: for i = 7, a is 260 - 256 = 4.
            a[i] = static_cast<std::uint8_t>(i * 37 + 1);
            b[i] = static_cast<std::uint8_t>(i * 11 + 200);
            expected[i] = a[i] ^ b[i];
        }
        // The 0xEE filling makes a byte that was never written stand out.
        TBytes out(n, 0xEE), inA = a, inB = b;
        XorBuffers(a.data(), b.data(), n, out.data());
        // The output may be the first operand or, in the next call, the second.
        XorBuffers(inA.data(), b.data(), n, inA.data());
        XorBuffers(a.data(), inB.data(), n, inB.data());
        EXPECT_EQ(out, expected);
        EXPECT_EQ(inA, expected);
        EXPECT_EQ(inB, expected);
    }
}

} // namespace
} // namespace kestrale
