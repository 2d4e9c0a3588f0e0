// The judgement of a decryption's start: real data passes, random bytes do
// not, and the bound on random bytes passing holds by construction.

#include "app/Signatures.h"
#include "app/StartCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kestrale {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Repeat(const std::string& text, std::size_t length)
{
    std::string result;
    while (result.size() < length)
        result += text;
    return result.substr(0, length);
}

// Uniform bytes from a generator the standard defines exactly, so that every
// platform judges the same strings.
std::string RandomBytes(std::mt19937_64& generator, std::size_t length)
{
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Every extension a signature is limited to, and some that none is.
std::set<std::string> ExtensionsToTry()
{
    std::set<std::string> extensions = {"", "txt", "pdf", "bin", "PDF", "Lzma"};
    for (const TSignature& signature : Signatures()) {
        std::string list(signature.Extensions);
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t blank = std::min(list.find(' ', start), list.size());
            extensions.insert(list.substr(start, blank - start));
            start = blank + 1;
        }
    }
    return extensions;
}

// ---------------------------------------------------------------- the bound

TEST(StartCheckBound, StaysBelowOneInAMillionForEveryLengthAndExtension)
{
    for (const std::string& extension : ExtensionsToTry())
        EXPECT_LE(SignatureBound(extension), SignatureBudget) << "." << extension;
    for (const std::string& extension : ExtensionsToTry())
        for (std::size_t length = 1; length <= CheckedStartSize + 1; ++length)
            ASSERT_LE(RandomPassBound(length, extension), 1e-6) << "length " << length << ", ." << extension;
}

TEST(StartCheckBound, EverySignatureFixesEnoughBitsInPlacesOfItsOwn)
{
    for (const TSignature& signature : Signatures()) {
        EXPECT_GE(signature.FixedBits(), 27) << signature.Kind;
        std::vector<bool> used(CheckedStartSize, false);
        for (const TSignaturePart& part : signature.Parts) {
            EXPECT_TRUE(part.Mask.empty() || part.Mask.size() == part.Bytes.size()) << signature.Kind;
            ASSERT_LE(part.Offset + part.Bytes.size(), CheckedStartSize) << signature.Kind;
            for (std::size_t i = part.Offset; i < part.Offset + part.Bytes.size(); ++i) {
                // Two parts on one byte would count its bits twice.
                EXPECT_FALSE(used[i]) << signature.Kind << " at " << i;
                used[i] = true;
            }
        }
    }
}

// The text tests' chances, counted through every string there is.
TEST(StartCheckBound, TextChancesAreTheShareOfAllStringsThatPass)
{
    for (std::size_t length = 1; length <= 3; ++length) {
        const std::uint64_t strings = std::uint64_t(1) << (8 * length);
        std::uint64_t utf8 = 0, utf16 = 0;
        std::string bytes(length, '\0');
        for (std::uint64_t value = 0; value < strings; ++value) {
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = static_cast<char>(value >> (8 * i));
            utf8 += IsUtf8Text(Bytes(bytes), false);
            utf16 += IsUtf16Text(Bytes(bytes), false);
        }
        EXPECT_EQ(Utf8TextChance(length), std::ldexp(double(utf8), -8 * int(length))) << length;
        EXPECT_EQ(Utf16TextChance(length), std::ldexp(double(utf16), -8 * int(length))) << length;
    }
    // A code unit after each mark: every unit but the controls, the
    // noncharacters and the low surrogates.
    std::uint64_t units = 0;
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const std::string bytes = {'\xFF', '\xFE', char(unit & 0xFF), char(unit >> 8)};
        units += IsUtf16Text(Bytes(bytes), false);
    }
    EXPECT_EQ(Utf16TextChance(4), 2 * std::ldexp(double(units), -32));
    EXPECT_EQ(units, 0x10000u - 28 - 33 - 2 - 0x400);
}

TEST(StartCheckBound, TextIsJudgedFromAboutTwentyBytesOn)
{
    EXPECT_GE(ShortestText(), 16u);
    EXPECT_LE(ShortestText(), 24u);
    EXPECT_LE(Utf8TextChance(ShortestText()), 2e-7);
    EXPECT_GT(Utf8TextChance(ShortestText() - 1), 2e-7);
    EXPECT_LE(ShortestUtf16Text(), 512u);
}

// ---------------------------------------------------------------- random bytes

// Under a wrong key a start comes out as uniform bytes: none of them may
// pass, at any length. The generator is seeded, so the strings are the same
// on every run.
TEST(StartCheckRandom, UniformBytesAreNeverPlausible)
{
    struct TBucket {
        std::size_t Shortest, Longest, Strings;
    };
    const TBucket buckets[] = {
        {1, 15, 20000}, {16, 63, 20000}, {64, 511, 10000}, {512, 4095, 2000}, {4096, 4096, 2000}};
    std::mt19937_64 generator(20261216);
    for (const TBucket& bucket : buckets) {
        for (std::size_t i = 0; i < bucket.Strings; ++i) {
            const std::size_t length = bucket.Shortest + i % (bucket.Longest - bucket.Shortest + 1);
            const std::string bytes = RandomBytes(generator, length);
            const TStartJudgement judgement = JudgeStart(Bytes(bytes), true, "pdf");
            ASSERT_NE(judgement.Verdict, TStartVerdict::Plausible)
                << length << " random bytes judged " << judgement.Evidence;
            EXPECT_EQ(judgement.Verdict,
                      length < ShortestText() ? TStartVerdict::TooShort : TStartVerdict::RandomLooking)
                << length;
        }
    }
}

TEST(StartCheckRandom, AStartOfALongerFileIsNeverTooShort)
{
    std::mt19937_64 generator(7);
    const std::string bytes = RandomBytes(generator, CheckedStartSize);
    EXPECT_EQ(JudgeStart(Bytes(bytes), false, "").Verdict, TStartVerdict::RandomLooking);
    // More than the start is given: only the start counts.
    const std::string longer = RandomBytes(generator, 3 * CheckedStartSize);
    EXPECT_EQ(JudgeStart(Bytes(longer), true, "").Verdict, TStartVerdict::RandomLooking);
}

// ---------------------------------------------------------------- real data

std::string Utf16Little(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

TEST(StartCheckReal, RealStartsArePlausibleForTheirReason)
{
    struct TCase {
        const char* What;
        std::string Bytes;
        std::string Extension;
        std::string Evidence;
    };
    const std::string randomTail = [] {
        std::mt19937_64 generator(1);
        return RandomBytes(generator, 4000);
    }();
    const TCase cases[] = {
        {"English text", "Dear Anna,\r\nthe minutes of Tuesday's meeting are attached.\r\n", "txt", "text"},
        {"German text", "Grüße aus Köln — die Übersetzung folgt morgen.\n", "md", "text"},
        {"Chinese text", "会议记录已附上，请查收。谢谢！", "txt", "text"},
        {"text cut inside a character", std::string("x") + Repeat("ö", 2 * CheckedStartSize), "txt", "text"},
        {"UTF-16 text with its mark", Utf16Little(std::u16string(300, u'\u0416') + u"\u4E2D\u6587"), "txt",
         "UTF-16 text"},
        {"UTF-16 text without a mark", Utf16Little(u"Meeting notes, Tuesday").substr(2), "txt",
         "bytes far from random"},
        {"Windows-1252 text",
         Repeat("Gr\xFC\xDF"
                "e aus K\xF6ln, \x84"
                "Entwurf\x93.\r\n",
                200),
         "txt", "bytes far from random"},
        {"zeros", std::string(CheckedStartSize, '\0'), "img", "bytes far from random"},
        {"a few zeros", std::string(12, '\0'), "bin", "bytes far from random"},
        {"PNG", std::string("\x89PNG\r\n\x1A\n") + std::string("\0\0\0\x0DIHDR", 8) + randomTail, "png",
         "a PNG image"},
        {"PNG signature alone", "\x89PNG\r\n\x1A\n", "png", "a PNG image"},
        {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10) + randomTail, "gz", "gzip data"},
        {"PDF", std::string("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") + randomTail, "pdf", "a PDF document"},
        {"zip", std::string("PK\x03\x04\x14\x00\x08\x00", 8) + randomTail, "docx", "a zip archive"},
        {"ELF",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00",
                     8) +
             randomTail,
         "", "an ELF program or library"},
        {"SQLite", std::string("SQLite format 3\0", 16) + randomTail, "db", "an SQLite database"},
        {"JPEG", std::string("\xFF\xD8\xFF\xE1") + randomTail, "jpg", "a JPEG image"},
        {"xz",
         std::string("\xFD"
                     "7zXZ\0\0\x04",
                     8) +
             randomTail,
         "xz", "xz data"},
        {"LZMA by its extension",
         std::string("\x5D\0\0\x80\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13) + randomTail, "LZMA", "LZMA data"},
        {"an Ed25519 key", std::string("\x98\x33\x04\x68\x1C\x2A\x9B\x16\x09\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01", 18) +
                               randomTail.substr(0, 40), "gpg", "OpenPGP data"},
        {"an empty file", "", "txt", "an empty file"},
    };
    for (const TCase& c : cases) {
        const std::size_t length = std::min(c.Bytes.size(), CheckedStartSize);
        const bool whole = c.Bytes.size() <= CheckedStartSize;
        const TStartJudgement judgement = JudgeStart(Bytes(c.Bytes).first(length), whole, c.Extension);
        EXPECT_EQ(judgement.Verdict, TStartVerdict::Plausible) << c.What;
        EXPECT_EQ(judgement.Evidence, c.Evidence) << c.What;
    }
}

TEST(StartCheckReal, ASignatureOfAnotherKindOfFileDoesNotCount)
{
    std::mt19937_64 generator(3);
    const std::string lzma = std::string("\x5D\0\0\x80\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13) +
                             RandomBytes(generator, CheckedStartSize - 13);
    EXPECT_EQ(JudgeStart(Bytes(lzma), false, "txt").Verdict, TStartVerdict::RandomLooking);
}

TEST(StartCheckReal, ShortStartsWithoutEvidenceAreTooShort)
{
    for (const std::string text : {"hello", "x", "Dear Anna,\n"}) {
        ASSERT_LT(text.size(), ShortestText());
        EXPECT_EQ(JudgeStart(Bytes(text), true, "txt").Verdict, TStartVerdict::TooShort) << text;
    }
}

// ---------------------------------------------------------------- readers

TEST(StartCheckText, Utf8TextIsValidUtf8WithoutControls)
{
    struct TCase {
        std::string Bytes;
        bool Whole, Text;
    };
    const TCase cases[] = {
        {"plain ASCII\twith tabs\r\n", true, true},
        {"\xEF\xBB\xBF"
         "after a byte-order mark",
         true, true},
        {"a form feed \f is text", true, true},
        {"an escape \x1B[1m is not", true, false},
        {std::string("a NUL \0 is not", 14), true, false},
        {"DEL \x7F is not", true, false},
        {"C1 control \xC2\x85 is not", true, false},
        {"no-break space \xC2\xA0 is", true, true},
        {"overlong \xC0\xAF slash", true, false},
        {"overlong \xE0\x80\xAF slash", true, false},
        {"surrogate \xED\xA0\x80", true, false},
        {"above U+10FFFF \xF4\x90\x80\x80", true, false},
        {"U+10FFFF \xF4\x8F\xBF\xBF", true, true},
        {"a stray continuation \x80", true, false},
        {"cut at the end \xE2\x82", false, true},
        {"cut at the end of a whole file \xE2\x82", true, false},
        {"Latin-1 \xE9t\xE9", true, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsUtf8Text(Bytes(c.Bytes), c.Whole), c.Text) << c.Bytes;
}

TEST(StartCheckText, Utf16TextNeedsItsMarkAndPairedSurrogates)
{
    EXPECT_TRUE(IsUtf16Text(Bytes(Utf16Little(u"text")), true));
    EXPECT_TRUE(IsUtf16Text(Bytes(std::string("\xFE\xFF\0t\0e\0x\0t", 10)), true)); // big-endian
    EXPECT_FALSE(IsUtf16Text(Bytes(Utf16Little(u"text").substr(2)), true));
    EXPECT_TRUE(IsUtf16Text(Bytes(Utf16Little(u"\U0001F600 smile")), true));
    EXPECT_FALSE(IsUtf16Text(Bytes(Utf16Little(u"\xD83D alone")), true));
    EXPECT_FALSE(IsUtf16Text(Bytes(Utf16Little(u"a\x0001b")), true));
    const std::string cut = Utf16Little(u"text\xD83D");
    EXPECT_FALSE(IsUtf16Text(Bytes(cut), true));
    EXPECT_TRUE(IsUtf16Text(Bytes(cut), false));
    EXPECT_TRUE(IsUtf16Text(Bytes(cut + "x"), false));
}

} // namespace
} // namespace kestrale
