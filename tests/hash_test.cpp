// Hash classes against their published vectors, fed whole and in pieces, and
// the block layer's edge cases.

#include "hash/CRC32.h"
#include "hash/MD4.h"
#include "hash/MD5.h"
#include "hash/RipeMD160.h"
#include "hash/SHA.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrale {
namespace {

using test::TBytes;
using test::ToHex;

// Checks the hash classes through their class objects, with published vectors and with messages
// cut at awkward places. The calls follow one order: Reset, any number of Update calls, Finish,
// and then Digest is read. This function feeds a message in one call and gives the reference that
// split feeding is compared with. The block tests at the end use the SHA classes, whose 64-byte
// blocks decide which lengths are interesting.
std::string DigestOf(THashClass cls, const TBytes& message)
{
    auto hash = cls->Create();
    hash->Reset();
    hash->Update(message.data(), static_cast<std::int64_t>(message.size()));
    hash->Finish();
    return ToHex(hash->Digest(), hash->DigestSize());
}

// Feeds the message in random pieces, some of them empty, so that partial
// blocks stay pending across several calls.
std::string DigestInPieces(THashClass cls, const TBytes& message, std::mt19937_64& random)
{
    auto hash = cls->Create();
    hash->Reset();
    std::size_t at = 0;
    while (at < message.size()) {
        // About one piece in four may reach 199 bytes and so span several 64-byte blocks; the
        // others stay below 70, around one block. A piece of 0 bytes makes no progress, and the
        // loop simply draws again.
        const std::size_t limit = random() % 4 == 0 ? 200 : 70;
        const std::size_t n = std::min<std::size_t>(random() % limit, message.size() - at);
        hash->Update(message.data() + at, static_cast<std::int64_t>(n));
        at += n;
    }
    hash->Finish();
    return ToHex(hash->Digest(), hash->DigestSize());
}

struct THashVectorFile {
    const char* File;
    THashClass Class;
};

class HashVectors : public testing::TestWithParam<THashVectorFile> {};

TEST_P(HashVectors, EveryCaseWholeAndInPieces)
{
    const auto [file, cls] = GetParam();
    const auto cases = test::ReadVectorFile(file);
    // Keeps a vector file that is empty or cut short from passing because the loop had little or
    // nothing to check.
    ASSERT_GE(cases.size(), 10u);
    // One generator serves the whole file, so the pieces of a case depend on the cases before it.
    // Repeating a failure takes the same seed and the same cases in the same order.
    std::mt19937_64 random(test::TestSeed());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Comment);
        const TBytes message = test::MessageOf(c);
        // Compares the decoded message with the length stated in the file, so a misread vector is
        // reported as such and not as a wrong digest.
        ASSERT_EQ(message.size(), std::stoul(c["len"]));
        const std::string expected = c.Has("digest") ? c["digest"] : c["crc"];
        EXPECT_EQ(DigestOf(cls, message), expected);
        EXPECT_EQ(DigestInPieces(cls, message, random), expected);
    }
}

// THash_SHA is paired with the SHA-0 vectors and THash_SHA1 with those of SHA-1: their digests are
// equally long but differ. The class name becomes the test's suffix, so it must be unique in this
// list.
INSTANTIATE_TEST_SUITE_P(Published, HashVectors,
                         testing::Values(THashVectorFile{"md4.txt", &THash_MD4::Class},
                                         THashVectorFile{"md5.txt", &THash_MD5::Class},
                                         THashVectorFile{"crc32.txt", &THash_CRC32::Class},
                                         THashVectorFile{"ripemd160.txt", &THash_RipeMD160::Class},
                                         THashVectorFile{"sha0.txt", &THash_SHA::Class},
                                         THashVectorFile{"sha1.txt", &THash_SHA1::Class}),
                         [](const auto& info) { return std::string(info.param.Class->ClassName); });

TEST(HashClasses, AnswerTheirNameSizeAndKnownAnswerWithoutAnInstance)
{
    const TBytes abc{'a', 'b', 'c'};
    struct {
        THashClass Class;
        const char* Name;
        int DigestSize;
    } const table[] = {{&THash::Class, "THash", 0},
                       {&THash_MD4::Class, "THash_MD4", 16},
                       {&THash_MD5::Class, "THash_MD5", 16},
                       {&THash_RipeMD160::Class, "THash_RipeMD160", 20},
                       {&THash_SHA::Class, "THash_SHA", 20},
                       {&THash_SHA1::Class, "THash_SHA1", 20}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(row.Class->ClassName, row.Name);
        EXPECT_EQ(row.Class->DigestSize, row.DigestSize);
        auto instance = row.Class->Create();
        EXPECT_EQ(instance->ClassType(), row.Class);
        // A class's known answer is its digest of "abc".
        if (row.DigestSize > 0) {
            // The base class THash has digest size 0 and is left out here, having no digest to
            // compare.
            EXPECT_EQ(ToHex(row.Class->KnownAnswer(), row.DigestSize), DigestOf(row.Class, abc));
        }
    }
}

TEST(HashBlockLayer, SplitsOfTheSameBytesGiveOneDigest)
{
    // 200 bytes make three full blocks and 8 bytes over. The factor 7 is odd, so no two of these
    // bytes are equal, and a piece lost or misplaced shows in the digest.
    TBytes message(200);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string whole = DigestOf(&THash_SHA1::Class, message);
    // The cuts fall around the 64-byte block: 10 + 54 fills one exactly, 63 + 1 completes one with
    // a single byte, and 12 pending bytes + 60 run 8 past its end.
    const std::vector<std::vector<int>> splits = {{1, 199}, {10, 190}, {10, 54, 136}, {32, 168},
                                                  {3, 3, 3, 3, 60, 128}, {63, 1, 64, 72}};
    for (const auto& split : splits) {
        THash_SHA1 hash;
        hash.Reset();
        std::size_t at = 0;
        for (int n : split) {
            hash.Update(message.data() + at, n);
            at += n;
        }
        // Guards the table: a split that does not add up to 200 would hash another message.
        ASSERT_EQ(at, message.size());
        hash.Finish();
        EXPECT_EQ(ToHex(hash.Digest(), 20), whole) << "split of " << split.size() << " pieces";
    }
}

TEST(HashBlockLayer, EmptyAndNegativeUpdatesChangeNothing)
{
    const std::uint8_t byte = 0x61;
    THash_SHA1 hash;
    hash.Reset();
    hash.Update(nullptr, 0);
    // A negative length must be neither read nor added to the message length. The expected digest
    // is SHA-1 of the empty message, so even one counted byte would change it.
    hash.Update(&byte, -1);
    hash.Update(&byte, 0);
    hash.Finish();
    EXPECT_EQ(ToHex(hash.Digest(), 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // Reset after a finished digest starts afresh.
    hash.Reset();
    hash.Update("abc", 3);
    hash.Finish();
    EXPECT_EQ(ToHex(hash.Digest(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Counts compressions, to see the padding take one final block or two.
class TCountingSHA final : public THash_SHA {
public:
    int Compressions = 0;
    // Overrides the virtual step through which the block layer hands on full blocks, and passes
    // the block to the base class so that hashing goes on as usual.
    void CompressBlock(const std::uint8_t* block) override
    {
        ++Compressions;
        THash_SHA::CompressBlock(block);
    }
};

// Padding adds one marker byte and an 8-byte length, so a message of n bytes needs n + 9 rounded
// up to whole blocks. 55 + 9 = 64 fits one block, 56 + 9 = 65 takes two, 119 + 9 = 128 still fits
// two, and 120 takes three. The count covers blocks compressed during Update as well as in Finish.
TEST(HashBlockLayer, FinishTakesASecondBlockOnlyWhenTheLengthDoesNotFit)
{
    const struct {
        int Length;
        int Blocks;
    } table[] = {{0, 1}, {55, 1}, {56, 2}, {63, 2}, {64, 2}, {119, 2}, {120, 3}};
    for (const auto& row : table) {
        TCountingSHA hash;
        hash.Reset();
        const TBytes message(row.Length, 0x5A);
        hash.Update(message.data(), row.Length);
        hash.Finish();
        EXPECT_EQ(hash.Compressions, row.Blocks) << row.Length << " bytes";
    }
}

} // namespace
} // namespace kestrale
