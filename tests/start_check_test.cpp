// The judgement of a decryption's start: real data passes, random bytes do
// not, and the bound on random bytes passing holds by construction.

#include "app/Signatures.h"
#include "app/StartCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <set>
#include <stdexcept>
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
    const auto add = [&extensions](std::string_view listed) {
        const std::string list(listed);
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t blank = std::min(list.find(' ', start), list.size());
            extensions.insert(list.substr(start, blank - start));
            start = blank + 1;
        }
    };
    for (const TSignature& signature : Signatures())
        add(signature.Extensions);
    for (const TFramedSignature& signature : FramedSignatures())
        add(signature.Extensions);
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

// The single-byte scores' chances, counted through every string there is.
TEST(StartCheckBound, SingleByteChancesAreTheShareOfAllStringsThatScore)
{
    for (const TSingleByteModel model : SingleByteModels)
        for (std::size_t length = 1; length <= 3; ++length) {
            std::map<int, std::uint64_t> byScore; // strings with each score
            std::string bytes(length, '\0');
            for (std::uint64_t value = 0; value < (std::uint64_t(1) << (8 * length)); ++value) {
                for (std::size_t i = 0; i < length; ++i)
                    bytes[i] = static_cast<char>(value >> (8 * i));
                if (const std::optional<int> score = SingleByteTextScore(Bytes(bytes), model))
                    byScore[*score]++;
            }
            ASSERT_FALSE(byScore.empty());
            std::uint64_t atLeast = 0;
            for (int score = byScore.rbegin()->first + 1; score >= byScore.begin()->first - 1; --score) {
                atLeast += byScore.count(score) ? byScore[score] : 0;
                EXPECT_EQ(SingleByteScoreChance(length, model, score), std::ldexp(double(atLeast), -8 * int(length)))
                    << "model " << int(model) << ", " << length << " bytes, score " << score;
            }
            // Control characters rule strings out: 30 of the 256 byte values.
            EXPECT_EQ(atLeast, std::uint64_t(std::pow(226.0, double(length))));
        }
}

TEST(StartCheckBound, SingleByteThresholdsAreTheLeastWithinTheBudget)
{
    for (const TSingleByteModel model : SingleByteModels)
        for (const std::size_t length : {16, 17, 20, 21, 39, 40, 100, 255, 256}) {
            const int threshold = SingleByteTextThreshold(length, model);
            EXPECT_LE(SingleByteScoreChance(length, model, threshold), SingleByteTextBudget / 2) << length;
            // A lower threshold would overrun the budget, unless every
            // string free of control characters passes already: on a start
            // long enough, (226/256)^n alone is within it.
            const double lower = SingleByteScoreChance(length, model, threshold - 1);
            const double allWithoutControls = std::pow(226.0 / 256, double(length));
            if (lower <= SingleByteTextBudget / 2)
                EXPECT_NEAR(lower, allWithoutControls, 1e-12 * allWithoutControls) << length;
            else
                EXPECT_GT(lower, SingleByteTextBudget / 2) << length;
        }
    // Beyond the window only its bytes are judged, by the window's threshold.
    for (const TSingleByteModel model : SingleByteModels)
        EXPECT_EQ(SingleByteTextThreshold(CheckedStartSize, model), SingleByteTextThreshold(SingleByteTextWindow, model));
    EXPECT_EQ(SingleByteTextBound(ShortestSingleByteText - 1), 0);
    for (const std::size_t length : {ShortestSingleByteText, std::size_t(30), SingleByteTextWindow, CheckedStartSize}) {
        double sum = 0;
        for (const TSingleByteModel model : SingleByteModels)
            sum += SingleByteScoreChance(std::min(length, SingleByteTextWindow), model,
                                         SingleByteTextThreshold(length, model));
        EXPECT_DOUBLE_EQ(SingleByteTextBound(length), sum) << length;
        EXPECT_LE(SingleByteTextBound(length), SingleByteTextBudget) << length;
    }
}

// Header values counted through each framed signature's own reader: a
// header's chance is the share of all values it takes, and no value may
// pass without the sync bits.
TEST(StartCheckBound, FramedSignaturesCountTheirHeaders)
{
    for (const TFramedSignature& signature : FramedSignatures())
        EXPECT_LE(signature.Chance(), std::ldexp(1.0, -27)) << signature.Kind;
    const auto find = [](std::size_t headerSize) -> const TFramedSignature& {
        for (const TFramedSignature& signature : FramedSignatures())
            if (signature.HeaderSize == headerSize)
                return signature;
        throw std::logic_error("no framed signature of that header size");
    };

    // MPEG audio: a header starts with FF, so every other value is counted
    // by its first two bytes with valid last ones.
    const TFramedSignature& mpeg = find(4);
    EXPECT_EQ(mpeg.Kind, "MPEG audio");
    std::array<std::uint8_t, 4> header{};
    std::uint64_t firsts = 0;
    for (std::uint32_t tail = 0; tail < (1u << 24); ++tail) {
        header = {0xFF, std::uint8_t(tail >> 16), std::uint8_t(tail >> 8), std::uint8_t(tail)};
        firsts += mpeg.FrameLength(header) != 0;
    }
    EXPECT_EQ(firsts, mpeg.FirstHeaders);
    for (unsigned lead = 0; lead < 0xFF00; ++lead) {
        header = {std::uint8_t(lead >> 8), std::uint8_t(lead), 0x90, 0x44};
        EXPECT_EQ(mpeg.FrameLength(header), 0u) << std::hex << lead;
    }
    // Next headers, after first ones of each version and layer and at each
    // sampling rate.
    const std::array<std::uint8_t, 4> firstsToFollow[] = {
        {0xFF, 0xFB, 0x90, 0x44}, {0xFF, 0xFD, 0xA4, 0x00}, {0xFF, 0xFF, 0x58, 0xC1},
        {0xFF, 0xF3, 0x80, 0x40}, {0xFF, 0xE2, 0x18, 0x00}, {0xFF, 0xF6, 0xE8, 0x03}};
    for (const auto& first : firstsToFollow) {
        ASSERT_NE(mpeg.FrameLength(first), 0u);
        std::uint64_t nexts = 0;
        for (std::uint32_t tail = 0; tail < (1u << 24); ++tail) {
            header = {0xFF, std::uint8_t(tail >> 16), std::uint8_t(tail >> 8), std::uint8_t(tail)};
            nexts += mpeg.Continues(first, header);
        }
        EXPECT_EQ(nexts, mpeg.NextHeaders) << std::hex << int(first[1]) << " " << int(first[2]);
        header = {0xFE, first[1], first[2], first[3]};
        EXPECT_FALSE(mpeg.Continues(first, header));
    }

    // Transport streams: one sync byte value of 256, after any time stamp.
    std::mt19937_64 generator(188);
    for (const std::size_t headerSize : {1, 5}) {
        const TFramedSignature& stream = find(headerSize);
        EXPECT_EQ(stream.Kind, "an MPEG transport stream");
        for (int stamp = 0; stamp < 16; ++stamp) {
            std::string bytes = RandomBytes(generator, headerSize);
            std::uint64_t passing = 0;
            for (int sync = 0; sync < 256; ++sync) {
                bytes.back() = char(sync);
                passing += stream.FrameLength(Bytes(bytes)) != 0;
                EXPECT_EQ(stream.Continues(Bytes(bytes), Bytes(bytes)), sync == 0x47);
            }
            EXPECT_EQ(passing, 1u);
        }
        EXPECT_EQ(std::ldexp(double(stream.FirstHeaders), -8 * int(headerSize)), 1.0 / 256);
        EXPECT_EQ(stream.FirstHeaders, stream.NextHeaders);
    }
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

// The counted chances hold where they are large enough to see: scores far
// below the thresholds, on uniform strings from a seeded generator, land
// within five standard deviations of the count.
TEST(StartCheckRandom, SingleByteScoresOfUniformBytesFollowTheirCountedChances)
{
    constexpr int strings = 200000;
    std::mt19937_64 generator(1252);
    for (const TSingleByteModel model : SingleByteModels)
        for (const std::size_t length : {4, 16, 24}) {
            std::vector<int> scores;
            for (int i = 0; i < strings; ++i) {
                const std::string bytes = RandomBytes(generator, length);
                if (const std::optional<int> score = SingleByteTextScore(Bytes(bytes), model))
                    scores.push_back(*score);
            }
            for (const int score : {-2 * int(length), -int(length), 0}) {
                const double chance = SingleByteScoreChance(length, model, score);
                const double expected = chance * strings;
                const auto seen = std::count_if(scores.begin(), scores.end(), [score](int s) { return s >= score; });
                EXPECT_NEAR(double(seen), expected, 5 * std::sqrt(expected * (1 - chance)) + 1)
                    << "model " << int(model) << ", " << length << " bytes, score " << score;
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

// A file's first bytes (the whole file when shorter than the checked start),
// and what the check is to see in them.
struct TRealStart {
    const char* What;
    std::string Bytes;
    std::string Extension;
    std::string Evidence;
};

void ExpectPlausible(std::span<const TRealStart> cases)
{
    for (const TRealStart& c : cases) {
        const std::size_t length = std::min(c.Bytes.size(), CheckedStartSize);
        const bool whole = c.Bytes.size() <= CheckedStartSize;
        const TStartJudgement judgement = JudgeStart(Bytes(c.Bytes).first(length), whole, c.Extension);
        EXPECT_EQ(judgement.Verdict, TStartVerdict::Plausible) << c.What;
        EXPECT_EQ(judgement.Evidence, c.Evidence) << c.What;
    }
}

TEST(StartCheckReal, RealStartsArePlausibleForTheirReason)
{
    const std::string randomTail = [] {
        std::mt19937_64 generator(1);
        return RandomBytes(generator, 4000);
    }();
    const TRealStart cases[] = {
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
    ExpectPlausible(cases);
}

// Text of one byte a character, from the code point of each character: at
// A0..FF Windows-1252 has the characters of Latin-1, at 80..9F signs of its
// own; Windows-1251 puts А..я at C0..FF.
std::string Windows1252(const std::u16string& text)
{
    const std::map<char16_t, char> signs = {
        {u'€', '\x80'}, {u'„', '\x84'}, {u'“', '\x93'}, {u'”', '\x94'}, {u'–', '\x96'}};
    std::string bytes;
    for (const char16_t unit : text) {
        EXPECT_TRUE(unit < 0x80 || (unit >= 0xA0 && unit < 0x100) || signs.count(unit)) << "not in Windows-1252";
        bytes += signs.count(unit) ? signs.at(unit) : char(unit);
    }
    return bytes;
}

std::string Windows1251(const std::u16string& text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        EXPECT_TRUE(unit < 0x80 || (unit >= u'А' && unit <= u'я')) << "not in Windows-1251's letters";
        bytes += char(unit < 0x80 ? unit : unit - u'А' + 0xC0);
    }
    return bytes;
}

// MPEG audio frames: each header with its frame length, worked out by hand
// from the bitrate and the sampling rate, then random bytes for the rest.
struct TMpegFrame {
    std::array<std::uint8_t, 4> Header;
    std::size_t Length;
};

std::string MpegAudio(const std::vector<TMpegFrame>& pattern, std::size_t length, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < length; ++i) {
        const TMpegFrame& frame = pattern[i % pattern.size()];
        bytes.append(frame.Header.begin(), frame.Header.end());
        bytes += RandomBytes(generator, frame.Length - 4);
    }
    return bytes;
}

// MPEG-1 layer III, 128 kbit/s at 44.1 kHz: 144 x 128000 / 44100 = 417
// bytes, 418 with the padding most frames carry.
const std::vector<TMpegFrame> Mp3At128 = {{{0xFF, 0xFB, 0x92, 0x44}, 418},
                                         {{0xFF, 0xFB, 0x92, 0x44}, 418},
                                         {{0xFF, 0xFB, 0x90, 0x44}, 417}};
// Variable bitrate at 48 kHz, joint stereo: 64, 128 and 320 kbit/s give
// 192, 384 and 960 bytes.
const std::vector<TMpegFrame> Mp3Variable = {
    {{0xFF, 0xFB, 0x54, 0x64}, 192}, {{0xFF, 0xFB, 0x94, 0x44}, 384}, {{0xFF, 0xFB, 0xE4, 0x54}, 960}};
// MPEG-2 layer III at 22.05 kHz, 64 kbit/s: 72 x 64000 / 22050 = 208, 209
// padded.
const std::vector<TMpegFrame> Mp3Mpeg2 = {{{0xFF, 0xF3, 0x82, 0xC4}, 209}, {{0xFF, 0xF3, 0x80, 0xC4}, 208}};
// MPEG-1 layer II at 48 kHz, 192 kbit/s, with a CRC: 144 x 192000 / 48000
// = 576.
const std::vector<TMpegFrame> Mp2 = {{{0xFF, 0xFC, 0xA4, 0x04}, 576}};

// Transport stream packets: a 4-byte header (sync byte 0x47, the PID of the
// programme table, a payload, a continuity counter), then random payload;
// with stamped, a 4-byte time stamp before each.
std::string TransportStream(std::size_t packets, bool stamped, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::string bytes;
    for (std::size_t i = 0; i < packets; ++i) {
        if (stamped)
            bytes += RandomBytes(generator, 4);
        bytes += std::string{'\x47', '\x40', '\x00', char(0x10 | (i & 0x0F))};
        bytes += RandomBytes(generator, 184);
    }
    return bytes;
}

// Starts the check refused, or took for too short, before it knew
// single-byte text and MPEG streams: each is the file's first bytes, a
// whole file when shorter than the checked start.
TEST(StartCheckReal, NotesOfOneByteACharacterAndMpegStreamsArePlausible)
{
    const TRealStart cases[] = {
        {"a German note, 20 bytes", Windows1252(u"Schlüssel für Büro\r\n"), "txt", "single-byte text"},
        {"a German note, 16 bytes", Windows1252(u"Grüße an Jörg!\r\n"), "txt", "single-byte text"},
        {"a French note, 21 bytes", Windows1252(u"Réunion à Genève 9h\r\n"), "txt", "single-byte text"},
        {"a Swedish note, 22 bytes", Windows1252(u"Hälsningar från Åsa\r\n"), "txt", "single-byte text"},
        {"a Spanish note with digits, 25 bytes", Windows1252(u"Código del garaje: 4711\r\n"), "txt",
         "single-byte text"},
        {"a note of three lines, 29 bytes", Windows1252(u"Tür 12\r\nFenster 3\r\nKeller 7\r\n"), "txt",
         "single-byte text"},
        {"a note with euro signs, 39 bytes", Windows1252(u"Kühlschrank 7€, Taxi 23€, Brötchen 4€\r\n"), "txt",
         "single-byte text"},
        {"a note with quotes, 31 bytes", Windows1252(u"„Wohnung“ – Schlüssel im Büro\r\n"), "txt",
         "single-byte text"},
        {"a German note, 39 bytes", Windows1252(u"Geburtstag Jörg 12.5., Geschenk: Buch\r\n"), "",
         "single-byte text"},
        {"a Russian note in Windows-1251, 22 bytes", Windows1251(u"Секретный ключ Ивана\r\n"), "txt",
         "single-byte text"},
        {"MP3 without a tag, 128 kbit/s", MpegAudio(Mp3At128, 3 * CheckedStartSize, 1), "mp3", "MPEG audio"},
        {"MP3 without a tag, variable bitrate", MpegAudio(Mp3Variable, 3 * CheckedStartSize, 2), "mp3",
         "MPEG audio"},
        {"MPEG-2 layer III, by any extension", MpegAudio(Mp3Mpeg2, 3 * CheckedStartSize, 3), "bin", "MPEG audio"},
        {"MPEG-1 layer II", MpegAudio(Mp2, 3 * CheckedStartSize, 4), "mp2", "MPEG audio"},
        {"a short MP3 of two frames", MpegAudio(Mp3At128, 836, 5).substr(0, 836), "mp3", "MPEG audio"},
        {"a transport stream", TransportStream(100, false, 6), "ts", "an MPEG transport stream"},
        {"a transport stream of four packets", TransportStream(4, false, 7), "ts", "an MPEG transport stream"},
        {"a Blu-ray transport stream", TransportStream(100, true, 8), "m2ts", "an MPEG transport stream"},
    };
    ExpectPlausible(cases);
}

// Streams that break off, and frames whose headers do not continue the
// first, are no evidence: around them the bytes are random.
TEST(StartCheckReal, BrokenMpegStreamsAreNoEvidence)
{
    const auto broken = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    const std::string mp3 = MpegAudio(Mp3At128, CheckedStartSize, 11);
    const std::string stream = TransportStream(30, false, 12);
    const std::string stamped = TransportStream(30, true, 13);
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"the second header a byte late", mp3.substr(0, 4) + "\x55" + mp3.substr(4, CheckedStartSize - 5)},
        {"the second frame at another sampling rate", broken(mp3, 418 + 2, '\x96')},
        {"the second frame of another layer", broken(mp3, 418 + 1, '\xFD')},
        {"a later frame without its sync", broken(mp3, 418 + 418 + 417 + 418, '\x7F')},
        {"one frame header in a file shorter than its frame", mp3.substr(0, 400)},
        {"a free-format header", broken(broken(mp3, 2, '\x02'), 420, '\x02')},
        {"a transport stream whose seventh packet lost its sync", broken(stream, 6 * 188, '\x46')},
        {"a transport stream of three packets", stream.substr(0, 3 * 188)},
        {"stamped packets read without their stamps", stamped.substr(4)},
    };
    for (const TCase& c : cases) {
        const std::size_t length = std::min(c.Bytes.size(), CheckedStartSize);
        const bool whole = c.Bytes.size() <= CheckedStartSize;
        const TStartJudgement judgement = JudgeStart(Bytes(c.Bytes).first(length), whole, "mp3");
        EXPECT_EQ(judgement.Verdict, TStartVerdict::RandomLooking) << c.What << ": " << judgement.Evidence;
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
    // Below 16 bytes no test tells text. From there ASCII is single-byte
    // text, as the legacy tool's notes were; UTF-8 beyond ASCII keeps to the
    // UTF-8 test's length.
    for (const std::string text : {"hello", "x", "Dear Anna,\n", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n"}) {
        ASSERT_LT(text.size(), ShortestText());
        EXPECT_EQ(JudgeStart(Bytes(text), true, "txt").Verdict, TStartVerdict::TooShort) << text;
    }
    const TStartJudgement note = JudgeStart(Bytes("Meeting at noon.\r\n"), true, "txt");
    EXPECT_EQ(note.Verdict, TStartVerdict::Plausible);
    EXPECT_EQ(note.Evidence, "single-byte text");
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

TEST(StartCheckText, SingleByteTextIsLettersAndBlanksWithoutControls)
{
    const std::string note = Windows1252(u"Schlüssel für Büro\r\n");
    struct TCase {
        const char* What;
        std::string Bytes;
        bool Text;
    };
    const TCase cases[] = {
        {"a note", note, true},
        {"a note in Windows-1251", Windows1251(u"Ключ от офиса и гаража\r\n"), true},
        {"a note with an escape", note.substr(0, 10) + "\x1B" + note.substr(10), false},
        {"a note with a NUL", note.substr(0, 10) + std::string(1, '\0') + note.substr(10), false},
        {"a note with DEL", note.substr(0, 10) + "\x7F" + note.substr(10), false},
        {"a note one byte too short", note.substr(0, ShortestSingleByteText - 1), false},
        {"its first 16 bytes", note.substr(0, ShortestSingleByteText), true},
        {"signs and digits", "#4711-0815/42 (9) %$ 77;", false},
        {"capitals and signs", "K7#Q@~Z}9$%^&*(X!", false},
        {"bytes above 0x7F that are no letters", "\x80\x85\x91\x92\x93\x94\x95\x96\x97\x99\xA9\xAB\xBB\xB0\xB1\xB5\xB6\xA7", false},
        {"a control character beyond the window",
         Repeat(Windows1252(u"Grüße aus Köln und Bonn. "), SingleByteTextWindow) + "\x01", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsSingleByteText(Bytes(c.Bytes)), c.Text) << c.What;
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
