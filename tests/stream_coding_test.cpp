// Stream and file coding: the coded layout with and without the key-check
// block, in-place growth and shrinking, ranges coded where they stand,
// progress reports, failing streams, and real files: which names lead to the
// same file, cutting, locks and a device that stops taking bytes.

#include "ciphers/Blowfish.h"
#include "os/FileStream.h"
#include "runtime/MemoryStream.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrale {
namespace {

namespace fs = std::filesystem;

using test::TBytes;
using test::RandomBytes;
using test::ToHex;

// Default pass phrase of the helpers below. The mismatch test uses "stream Coding", which differs
// from this only in one capital letter, so changing the text here means changing that case too.
constexpr const char* Phrase = "stream coding";
// Piece size the expected progress figures rest on: 10000 bytes are reported as 4096, 8192 and
// 10000. The tables spell these numbers out, so they must be changed together with this constant.
constexpr std::int64_t ChunkSize = 4096;

// Random sizes and contents rather than counting bytes: a pattern that
// repeats every 256 bytes would hide data moved by a multiple of 256.
std::mt19937_64& Random()
{
    // Created and seeded on first use, then shared by the tests that call Random(). What a test
    // draws depends on how many draws came before it, so repeating a failure takes the same seed
    // and the same tests in the same order.
    static std::mt19937_64 random(test::TestSeed());
    return random;
}

// The fold appends the parts from left to right. An empty part adds nothing, which is how callers
// write "no key-check block" without a second form of the expected value.
template <class... Parts> TBytes Join(const Parts&... parts)
{
    TBytes out;
    (out.insert(out.end(), std::begin(parts), std::end(parts)), ...);
    return out;
}

TBytes Slice(const TBytes& bytes, std::size_t from, std::size_t count)
{
    // The start is clamped first, so the subtraction on the next line cannot wrap below zero.
    // Callers rely on this by asking for more than there is: from 1000 in a 1000-byte vector gives
    // an empty result, not an error.
    from = std::min(from, bytes.size());
    count = std::min(count, bytes.size() - from);
    return TBytes(bytes.begin() + from, bytes.begin() + from + count);
}

// Names the first differing offset instead of printing kilobytes of bytes.
testing::AssertionResult SameBytes(const TBytes& actual, const TBytes& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const std::size_t common = std::min(actual.size(), expected.size());
    // The search covers only the length both have. If one is a start of the other, the offset is
    // the shorter length: 3 bytes against 5 with the same beginning report offset 3, and the
    // shorter side's slice is then empty.
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first - actual.begin());
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected, first difference at offset " << at << ": " << ToHex(Slice(actual, at, 8))
           << " instead of " << ToHex(Slice(expected, at, 8));
}

void KeyFromPhrase(TCipher& cipher, bool keyCheck, const char* phrase = Phrase)
{
    // Encoder and decoder have to agree on this setting as well as on the phrase. With it on,
    // decrypting expects the block at the front; with it off, a block that is there gets decoded
    // as ordinary data.
    cipher.ChangeFlag(TCipher::IncludeHashKey, keyCheck);
    cipher.InitKey(phrase, nullptr);
}

// One buffer call over the whole range from a freshly keyed cipher: what the
// chunked coding has to amount to.
TBytes OneCall(const TBytes& data, bool encrypt, const char* phrase = Phrase)
{
    // A new cipher for each call keeps earlier coding from influencing the result. The block
    // setting is not touched here, and the buffer calls produce as many bytes as they get, so
    // tests put KeyCheckBlock() in front themselves.
    TCipher_Blowfish cipher;
    cipher.InitKey(phrase, nullptr);
    TBytes out(data.size());
    const auto n = static_cast<std::int64_t>(data.size());
    encrypt ? cipher.EncryptBuffer(data.data(), out.data(), n)
            : cipher.DecryptBuffer(data.data(), out.data(), n);
    return out;
}

// The block is the digest held by the key hash after the pass phrase has been set, 20 bytes in
// these tests. It is copied into a vector because the cipher it is read from ends with this
// function.
TBytes KeyCheckBlock(const char* phrase = Phrase)
{
    TCipher_Blowfish cipher;
    cipher.InitKey(phrase, nullptr);
    const std::uint8_t* digest = cipher.KeyHash().Digest();
    return TBytes(digest, digest + cipher.KeyHash().DigestSize());
}

using TProgress = std::pair<std::int64_t, std::int64_t>;

// Records what a coding given Control reports. throwOnCall (counted from 0)
// makes that call of the handler raise.
class TProgressRecorder {
  public:
    explicit TProgressRecorder(int throwOnCall = -1)
    {
        Control.Progress = [this, throwOnCall](TObject* sender, std::int64_t current, std::int64_t maximum) {
            Senders.push_back(sender);
            Reports.emplace_back(current, maximum);
            // The report is stored before the check, so the call that raises is counted too: with
            // throwOnCall 2 the third report is recorded and then the exception leaves. The
            // default of -1 compares with 0, which the size cannot be at this point.
            if (static_cast<int>(Reports.size()) == throwOnCall + 1)
                throw std::runtime_error("progress handler failure");
        };
    }

    // The handler in Control captures this object's address. A copy would carry a handler that
    // still fills the vectors of the first object, so copying is ruled out.
    TProgressRecorder(const TProgressRecorder&) = delete;
    TProgressRecorder& operator=(const TProgressRecorder&) = delete;

    TCodingControl Control;
    std::vector<TProgress> Reports;
    std::vector<TObject*> Senders;
};

// A memory stream that fails on demand: a read reaching past ReadLimit raises
// EReadError (EIO); a write stores only the bytes below WriteLimit and answers
// that shorter count without raising, as a full device does.
class TFaultyStream final : public TStream {
  public:
    explicit TFaultyStream(TBytes bytes) : Data(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        // The test uses the number of bytes asked for, not the number held, and raises before
        // anything is consumed. With a limit of 4196, a 4096-byte read at 0 passes, while one at
        // 4096 would reach 8192 and fails.
        if (Data.Position() + count > ReadLimit)
            throw EReadError(EIO);
        return Data.Read(buffer, count);
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        // Room is counted from the current position and held at zero once the limit is behind it,
        // so the count handed on is not negative. With a limit of 5000, a write of 4096 bytes at
        // position 4096 stores 904.
        const std::int64_t room = std::max<std::int64_t>(WriteLimit - Data.Position(), 0);
        return Data.Write(buffer, std::min(count, room));
    }
    std::int64_t Position() const override { return Data.Position(); }
    void SetPosition(std::int64_t position) override { Data.SetPosition(position); }
    std::int64_t Size() const override { return Data.Size(); }
    void SetSize(std::int64_t size) override { Data.SetSize(size); }

    TMemoryStream Data;
    // Both limits start at the largest value, so a test sets just the one it wants to fail and the
    // other direction works like the plain memory stream.
    std::int64_t ReadLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t WriteLimit = std::numeric_limits<std::int64_t>::max();
};

// ---------------------------------------------------------------- streams

TEST(StreamCoding, TheKeyCheckBlockIsWrittenOnlyWithTheSettingAndAPassPhraseKey)
{
    // Given to Init() instead of InitKey(), so no pass phrase takes part. The table expects no
    // block for such a key even with the setting on.
    static const std::uint8_t rawKey[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct TKeying {
        const char* Name;
        bool IncludeHashKey;
        bool PassPhrase;
        bool Block;
    };
    const TKeying keyings[] = {
        {"setting off, pass phrase", false, true, false},
        {"setting on, raw key", true, false, false},
        {"setting on, pass phrase", true, true, true},
    };
    // Reference, encoder and decoder are all keyed through this one function, so a difference in
    // the results comes from the stream coding and not from the setup.
    auto keyAs = [](TCipher& cipher, const TKeying& k) {
        cipher.ChangeFlag(TCipher::IncludeHashKey, k.IncludeHashKey);
        if (k.PassPhrase)
            cipher.InitKey(Phrase, nullptr);
        else
            cipher.Init(rawKey, sizeof rawKey, nullptr);
    };
    // The last two are both in-place coding: a null target and the source passed as its own target
    // have to give the same bytes.
    enum TTarget { Separate, NoTarget, SameStream };
    static const char* const targetNames[] = {"separate target", "no target", "the source as target"};

    const TBytes plain = RandomBytes(5000);
    for (const TKeying& keying : keyings) {
        TCipher_Blowfish reference;
        keyAs(reference, keying);
        TBytes expected(plain.size());
        // The buffer call codes the data alone, even with the setting on. The block belongs to the
        // stream layout and is therefore put in front afterwards.
        reference.EncryptBuffer(plain.data(), expected.data(), static_cast<std::int64_t>(plain.size()));
        if (keying.Block)
            expected = Join(KeyCheckBlock(), expected);

        for (TTarget how : {Separate, NoTarget, SameStream}) {
            SCOPED_TRACE(std::string(keying.Name) + ", " + targetNames[how]);
            TMemoryStream source(plain), separate;
            TStream* target = how == Separate ? &separate : how == SameStream ? &source : nullptr;
            // Names the stream the result lands in, so the checks below read the same for all
            // three targets. In place that is the source, whose plain bytes are gone after
            // encrypting.
            TMemoryStream& coded = how == Separate ? separate : source;

            TCipher_Blowfish encoder;
            keyAs(encoder, keying);
            encoder.TransformStream(&source, target, -1, true);
            EXPECT_TRUE(SameBytes(coded.Bytes(), expected));
            if (how == Separate) {
                EXPECT_TRUE(SameBytes(source.Bytes(), plain));
            }

            TCipher_Blowfish decoder;
            keyAs(decoder, keying);
            TMemoryStream back;
            // No position is set back between the two calls. A size of -1 stands for the whole
            // source, so decoding has to cover it all wherever encrypting left the position.
            decoder.TransformStream(&coded, how == Separate ? &back : target, -1, false);
            EXPECT_TRUE(SameBytes(how == Separate ? back.Bytes() : coded.Bytes(), plain));
        }
    }
}

// In place, the block is written over bytes not yet coded; every write lands
// a block's length ahead of the read it came from.
TEST(StreamCoding, InPlaceTheKeyCheckBlockGrowsTheStreamAndDecryptingShrinksItBack)
{
    // The fixed sizes sit on the edges of the 20-byte block and the 4096-byte chunk. 4076 plus the
    // block fills exactly one chunk, 4116 is one chunk plus a block and 8212 is two chunks plus a
    // block. Size 0 must leave the block alone in the stream.
    std::vector<std::size_t> sizes{0, 1, 5, 19, 20, 21, 4076, 4096, 4097, 4116, 8212};
    for (int i = 0; i < 4; ++i)
        sizes.push_back(static_cast<std::size_t>(Random()() % 20000));
    const TBytes block = KeyCheckBlock();

    for (std::size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        const TBytes plain = RandomBytes(size);
        TMemoryStream stream(plain);
        TCipher_Blowfish encoder;
        KeyFromPhrase(encoder, true);
        encoder.TransformStream(&stream, nullptr, -1, true);
        // Stops the test on a wrong coded form, because the decoder below works on this same
        // stream and its failure would then say nothing of its own.
        ASSERT_TRUE(SameBytes(stream.Bytes(), Join(block, OneCall(plain, true))));

        TCipher_Blowfish decoder;
        KeyFromPhrase(decoder, true);
        decoder.TransformStream(&stream, nullptr, -1, false);
        EXPECT_TRUE(SameBytes(stream.Bytes(), plain));
    }
}

TEST(StreamCoding, InPlaceARangeIsCodedWhereItStandsAndWhatFollowsMovesWithTheBlock)
{
    struct TLayout {
        std::size_t Before, Length, After;
    };
    // The lengths after the range lie around the block's 20 bytes (19 and 20), where the tail just
    // fits or does not fit in the space it moves by, and above one chunk (4200 and 4116), where
    // moving it takes more than a chunk's worth of bytes. Two layouts have an empty range.
    std::vector<TLayout> layouts{{0, 5, 0},       {3, 5, 7},       {3, 5, 19}, {3, 5, 20},
                                 {3, 5, 45},      {10, 0, 50},     {7, 19, 1}, {1, 4096, 4200},
                                 {0, 4097, 4116}, {100, 8192, 20}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        layouts.push_back({static_cast<std::size_t>(Random()() % 100),
                           static_cast<std::size_t>(Random()() % 9000),
                           static_cast<std::size_t>(Random()() % 9000)});
    const TBytes block = KeyCheckBlock();

    for (bool keyCheck : {false, true}) {
        for (const TLayout& l : layouts) {
            SCOPED_TRACE(testing::Message() << (keyCheck ? "with" : "without") << " the block, " << l.Before
                                            << " + " << l.Length << " + " << l.After << " bytes");
            const TBytes before = RandomBytes(l.Before), range = RandomBytes(l.Length),
                         after = RandomBytes(l.After);
            const TBytes original = Join(before, range, after);
            TMemoryStream stream(original);
            stream.SetPosition(static_cast<std::int64_t>(l.Before));
            TCipher_Blowfish encoder;
            KeyFromPhrase(encoder, keyCheck);
            encoder.TransformStream(&stream, nullptr, static_cast<std::int64_t>(l.Length), true);
            // For 3 + 5 + 45 bytes with the block, the 53 bytes become 73: the block stands at 3
            // to 22, the coded range at 23 to 27, and the tail starts at 28 instead of 8. Without
            // the block, lengths and places stay as they were.
            ASSERT_TRUE(SameBytes(stream.Bytes(),
                                  Join(before, keyCheck ? block : TBytes{}, OneCall(range, true), after)));

            stream.SetPosition(static_cast<std::int64_t>(l.Before));
            TCipher_Blowfish decoder;
            KeyFromPhrase(decoder, keyCheck);
            // The size is the length of the data without the block. For a range of 5 it stays 5,
            // although 25 coded bytes stand in the stream, and the tail has to move back down by
            // 20.
            decoder.TransformStream(&stream, nullptr, static_cast<std::int64_t>(l.Length), false);
            EXPECT_TRUE(SameBytes(stream.Bytes(), original));
        }
    }
}

TEST(StreamCoding, ASizeCodesFromTheCurrentPositionsAndStopsWhereTheSourceEnds)
{
    // Cut to 32 bits this would be 300, and the same 100 bytes would still be coded because the
    // source ends there. The maximum in the progress reports is what would show the loss.
    constexpr std::int64_t Beyond32Bits = (std::int64_t{1} << 32) + 300;
    struct TCase {
        const char* Name;
        bool KeyCheck;
        bool InPlace;
        std::int64_t SourcePosition;
        std::int64_t Size;
        // This is the smaller of Size and what is left of the 1000 source bytes: from position 900
        // with a size of 300, only 100 remain. It must be kept in step with the source length by
        // hand.
        std::int64_t Coded; // bytes the source still holds within Size
    };
    const TCase cases[] = {
        {"range inside the source", false, false, 100, 300, 300},
        {"source ends first", false, false, 900, 300, 100},
        {"size beyond 32 bits", false, false, 900, Beyond32Bits, 100},
        {"size 0", false, false, 100, 0, 0},
        {"with the block", true, false, 100, 300, 300},
        {"with the block, size 0", true, false, 100, 0, 0},
        {"in place, source ends first", false, true, 900, 300, 100},
        {"in place with the block, source ends first", true, true, 900, 300, 100},
    };
    // An odd, non-zero start shows that writing begins at the target's own position. At most 320
    // bytes are written from here, so part of the 600 old bytes is left beyond them to check.
    constexpr std::int64_t TargetPosition = 7;
    const TBytes source = RandomBytes(1000);
    const TBytes oldTarget(600, 0xEE);

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto from = static_cast<std::size_t>(c.SourcePosition),
                   coded = static_cast<std::size_t>(c.Coded);
        const TBytes range = Slice(source, from, coded);
        const TBytes written = Join(c.KeyCheck ? KeyCheckBlock() : TBytes{}, OneCall(range, true));

        TMemoryStream input(source), output(oldTarget);
        input.SetPosition(c.SourcePosition);
        output.SetPosition(TargetPosition);
        TCipher_Blowfish encoder;
        KeyFromPhrase(encoder, c.KeyCheck);
        {
            TProgressRecorder progress;
            encoder.TransformStream(&input, c.InPlace ? nullptr : &output, c.Size, true, progress.Control);
            // The maximum is the size asked for, even if the source ends sooner: 300 from position
            // 900 gives 0/300, 100/300 and 0/0. No case here codes more than one chunk, hence a
            // single report in the middle, and none when nothing is coded.
            std::vector<TProgress> expected{{0, c.Size}};
            if (c.Coded > 0)
                expected.emplace_back(c.Coded, c.Size);
            expected.emplace_back(0, 0);
            EXPECT_EQ(progress.Reports, expected);
        }

        TMemoryStream& result = c.InPlace ? input : output;
        // Where the written bytes begin in the result. In place, that is the source position
        // itself, with the block going in front of the range at that spot.
        const std::size_t at = c.InPlace ? from : static_cast<std::size_t>(TargetPosition);
        // In place, what follows the range moves up by the block; a separate
        // target keeps its own bytes beyond the written ones and its size.
        const TBytes expected = c.InPlace
                                    ? Join(Slice(source, 0, at), written, Slice(source, at + coded, 1000))
                                    : Join(Slice(oldTarget, 0, at), written,
                                           Slice(oldTarget, at + written.size(), oldTarget.size()));
        EXPECT_TRUE(SameBytes(result.Bytes(), expected));
        if (!c.InPlace) {
            EXPECT_TRUE(SameBytes(input.Bytes(), source));
        }

        // Decrypting, a size counts the coded bytes after the block.
        result.SetPosition(static_cast<std::int64_t>(at));
        TMemoryStream back;
        TCipher_Blowfish decoder;
        KeyFromPhrase(decoder, c.KeyCheck);
        // Coded is passed and not Size, because the result holds other bytes behind the written
        // ones. With 100 bytes coded out of 300 asked for, decrypting 300 would run on into the
        // old target contents.
        decoder.TransformStream(&result, &back, c.Coded, false);
        EXPECT_TRUE(SameBytes(back.Bytes(), range));
    }
}

TEST(StreamCoding, WithoutASourceNothingIsWrittenOrReported)
{
    TCipher_Blowfish unkeyed; // coding anything would raise code 3
    TCipher_Blowfish withBlock;
    KeyFromPhrase(withBlock, true);
    for (TCipher* cipher : {static_cast<TCipher*>(&unkeyed), static_cast<TCipher*>(&withBlock)}) {
        TMemoryStream target(TBytes{1, 2, 3});
        target.SetPosition(1);
        TProgressRecorder progress;
        EXPECT_NO_THROW(cipher->TransformStream(nullptr, &target, -1, true, progress.Control));
        EXPECT_NO_THROW(cipher->TransformStream(nullptr, nullptr, 10, false, progress.Control));
        // The target keeps both its bytes and its position, even for the cipher whose settings
        // would otherwise put a block in front of the output.
        EXPECT_EQ(target.Bytes(), (TBytes{1, 2, 3}));
        EXPECT_EQ(target.Position(), 1);
        // One recorder serves both calls. Without a source even the closing 0/0 report is left
        // out, unlike a coding that starts and then fails.
        EXPECT_TRUE(progress.Reports.empty());
    }
}

TEST(StreamCoding, AKeyCheckBlockThatDoesNotMatchRaisesCode1BeforeAnythingIsWritten)
{
    const TBytes coded = Join(KeyCheckBlock(), OneCall(RandomBytes(3000), true));
    struct TCase {
        const char* Name;
        const char* Phrase;
        TBytes Source;
    };
    // A source of 19 bytes is one short of the block, so it must count as a mismatch although
    // those bytes are right. The empty source is treated the same way and is not taken for an
    // empty message.
    const TCase cases[] = {
        {"another pass phrase", "stream Coding", coded},
        {"the right phrase, source shorter than the block", Phrase, Slice(coded, 0, 19)},
        {"the right phrase, empty source", Phrase, {}},
    };
    const TBytes oldTarget(50, 0xEE);

    for (const TCase& c : cases) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (inPlace ? ", in place" : ", separate target"));
            TMemoryStream source(c.Source), target(oldTarget);
            TCipher_Blowfish decoder;
            KeyFromPhrase(decoder, true, c.Phrase);
            TProgressRecorder progress;
            try {
                // Reaching the line after this call means nothing was raised. The exception is
                // caught by hand so that its code and text can both be checked.
                decoder.TransformStream(&source, inPlace ? nullptr : &target, -1, false, progress.Control);
                ADD_FAILURE() << "no exception";
            } catch (const ECipherException& e) {
                EXPECT_EQ(e.Code, 1);
                EXPECT_STREQ(e.what(), "Encryptionkey is invalid");
            }
            EXPECT_TRUE(SameBytes(source.Bytes(), c.Source));
            EXPECT_TRUE(SameBytes(target.Bytes(), oldTarget));
            // The opening report comes before the block is compared, and its maximum includes the
            // block. The closing 0/0 is delivered although the call ends with an exception. For
            // the empty source both reports are 0/0.
            EXPECT_EQ(progress.Reports, (std::vector<TProgress>{{0, std::ssize(c.Source)}, {0, 0}}));
        }
    }
}

TEST(StreamCoding, WithTheSettingOffAKeyCheckBlockIsDecodedAsData)
{
    const TBytes plain = RandomBytes(3000);
    const TBytes coded = Join(KeyCheckBlock(), OneCall(plain, true));
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate target");
        TMemoryStream source(coded), target;
        TCipher_Blowfish decoder;
        KeyFromPhrase(decoder, false);
        EXPECT_NO_THROW(decoder.TransformStream(&source, inPlace ? nullptr : &target, -1, false));
        const TBytes& out = (inPlace ? source : target).Bytes();
        // The 20 block bytes are decoded like the rest and stay in the output, so 3000 plain bytes
        // come back as 3020.
        EXPECT_EQ(out.size(), plain.size() + 20);
        EXPECT_TRUE(SameBytes(out, OneCall(coded, false)));
        // Dropping the first 20 bytes does not recover the plain data: the cipher has already run
        // over the block when it reaches the real start, so it is not in the state the data was
        // coded from.
        EXPECT_NE(Slice(out, 20, plain.size()), plain);
    }
}

// ---------------------------------------------------------------- progress

TEST(Progress, EachChunkIsReportedThenZeroZeroWithTheCipherAsSender)
{
    struct TCase {
        const char* Name;
        // Length of the plain data, also for the decrypting cases. Their source is built from it
        // and is 20 bytes longer when the block is on.
        std::size_t PlainSize;
        bool KeyCheck;
        bool Encrypt;
        std::vector<TProgress> Expected;
    };
    const TCase cases[] = {
        {"10000 bytes",
         10000,
         false,
         true,
         {{0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}}},
        {"empty", 0, false, true, {{0, 0}, {0, 0}}},
        {"one whole chunk, decrypting", 4096, false, false, {{0, 4096}, {4096, 4096}, {0, 0}}},
        {"encrypting with the block", 4097, true, true, {{0, 4097}, {4096, 4097}, {4097, 4097}, {0, 0}}},
        // The whole source counts the block, though it is not coded.
        {"decrypting with the block",
         10000,
         true,
         false,
         {{0, 10020}, {4096, 10020}, {8192, 10020}, {10000, 10020}, {0, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes plain = RandomBytes(c.PlainSize);
        TMemoryStream source(c.Encrypt ? plain
                                       : Join(c.KeyCheck ? KeyCheckBlock() : TBytes{}, OneCall(plain, true)));
        TMemoryStream target;
        TCipher_Blowfish cipher;
        KeyFromPhrase(cipher, c.KeyCheck);
        TProgressRecorder progress;
        cipher.TransformStream(&source, &target, -1, c.Encrypt, progress.Control);
        EXPECT_EQ(progress.Reports, c.Expected);
        // One sender is recorded per report, so this checks the opening and closing reports as
        // well as those for the chunks.
        EXPECT_EQ(progress.Senders, std::vector<TObject*>(progress.Reports.size(), &cipher));
        if (!c.Encrypt) {
            EXPECT_TRUE(SameBytes(target.Bytes(), plain));
        }
    }
}

TEST(Progress, AHandlerThatThrowsIsDroppedAndTheCodingGoesOn)
{
    const TBytes plain = RandomBytes(10000);
    // Call 0 is the opening report, before any chunk is done. Call 2 is the one for 8192 bytes,
    // with the last chunk still to come.
    for (int throwOnCall : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "raising on call " << throwOnCall);
        TMemoryStream source(plain), target;
        TCipher_Blowfish cipher;
        KeyFromPhrase(cipher, false);
        TProgressRecorder progress(throwOnCall);
        EXPECT_NO_THROW(cipher.TransformStream(&source, &target, -1, true, progress.Control));
        // After the exception the handler gets no more calls, not even the closing 0/0, so the
        // recorder ends with 1 or 3 reports. The output must still be complete.
        EXPECT_EQ(progress.Reports.size(), static_cast<std::size_t>(throwOnCall + 1));
        EXPECT_TRUE(SameBytes(target.Bytes(), OneCall(plain, true)));
    }
}

TEST(Progress, ACipherWithoutAKeyRaisesCode3AndStillReportsTheEnd)
{
    TCipher_Blowfish unkeyed;
    TMemoryStream source(RandomBytes(5000)), target;
    TProgressRecorder progress;
    try {
        unkeyed.TransformStream(&source, &target, -1, true, progress.Control);
        ADD_FAILURE() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.Code, 3);
    }
    // The missing key is noticed only after the opening report, but before any output. The target
    // stays empty, and the closing report still arrives.
    EXPECT_EQ(target.Size(), 0);
    EXPECT_EQ(progress.Reports, (std::vector<TProgress>{{0, 5000}, {0, 0}}));
}

// ---------------------------------------------------------------- failing streams

// Chunks are read, coded and written in batches, so a failure may come before
// any of the chunks ahead of it were written; what was written is always a
// start of the right output, and no report claims more than was written.
void ExpectCutShortCleanly(const TBytes& written, const TBytes& expected, const std::vector<TProgress>& reports)
{
    // Comparing with a slice as long as the output accepts any true start, even an empty one.
    // Output longer than expected fails too, since the slice cannot grow past the expected bytes.
    EXPECT_TRUE(SameBytes(written, Slice(expected, 0, written.size())));
    // The checks after this read the first and last report, which needs a vector that is not
    // empty. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(reports.size(), 2u);
    // The coded length serves as the maximum, so this helper fits codings of a whole source
    // without the block, where both lengths are equal.
    EXPECT_EQ(reports.front(), (TProgress{0, static_cast<std::int64_t>(expected.size())}));
    EXPECT_EQ(reports.back(), (TProgress{0, 0}));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_LE(reports[i].first, static_cast<std::int64_t>(written.size()));
}

TEST(StreamFailures, AFailedReadPropagatesAfterTheChunksBeforeItAndReportsTheEnd)
{
    const TBytes plain = RandomBytes(10000);
    TFaultyStream source(plain);
    source.ReadLimit = ChunkSize + 100; // the second chunk's read fails
    TMemoryStream target;
    TCipher_Blowfish cipher;
    KeyFromPhrase(cipher, false);
    TProgressRecorder progress;
    try {
        cipher.TransformStream(&source, &target, -1, true, progress.Control);
        ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.ErrorCode, EIO);
    }
    // Only the first chunk can be read, so the target holds 0 or 4096 bytes, depending on whether
    // the batch was written before the failure. A part of a chunk would mean bytes were written
    // that did not belong to a finished chunk.
    EXPECT_EQ(target.Size() % ChunkSize, 0);
    ExpectCutShortCleanly(target.Bytes(), OneCall(plain, true), progress.Reports);
}

TEST(StreamFailures, AWriteThatStoresFewerBytesThanAskedRaisesEWriteError)
{
    const TBytes plain = RandomBytes(10000);
    TMemoryStream source(plain);
    TFaultyStream target(TBytes{});
    target.WriteLimit = 5000;
    TCipher_Blowfish cipher;
    KeyFromPhrase(cipher, false);
    TProgressRecorder progress;
    EXPECT_THROW(cipher.TransformStream(&source, &target, -1, true, progress.Control), EWriteError);
    // The bytes stored before the short write stay in the target; nothing is taken back. 5000 is
    // one chunk and 904 bytes of the next, so a report of 8192 would claim too much.
    EXPECT_EQ(target.Data.Size(), 5000);
    ExpectCutShortCleanly(target.Data.Bytes(), OneCall(plain, true), progress.Reports);
}

// ---------------------------------------------------------------- files

void WriteFile(const std::string& path, const TBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TBytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // These iterators take the raw bytes from the buffer. Formatted reading would skip bytes that
    // look like white space and damage binary data.
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TBytes ReadAt(const std::string& path, std::int64_t offset, std::size_t count)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        throw std::runtime_error("cannot open " + path);
    TBytes bytes(count);
    // Reads just the wanted piece at an absolute offset, so the 4 GiB in front of it need not be
    // loaded. At the end of the file fewer bytes come back and the vector shrinks to them; a
    // failed read gives an empty one.
    const ssize_t n = ::pread(handle, bytes.data(), count, static_cast<off_t>(offset));
    ::close(handle);
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

// The names in the current folder, sorted.
std::vector<std::string> Listing()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // The order in which a folder is walked is not fixed, so the names are sorted to let two
    // listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test works by relative names inside a fresh folder of its own.
class FileCoding : public testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a string of its own
        // that can be changed. The folder name is taken from it only after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "kestrale-stream-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        Folder = pattern;
        OldFolder = fs::current_path();
        // The current folder belongs to the whole process, so tests of this fixture cannot run
        // side by side on threads of one process.
        fs::current_path(Folder);
    }
    void TearDown() override
    {
        // The old folder is restored before the temporary one is deleted. Both paths are tested
        // for empty because TearDown also runs when SetUp stopped early, and then there is nothing
        // to restore or remove.
        if (!OldFolder.empty())
            fs::current_path(OldFolder);
        if (!Folder.empty())
            fs::remove_all(Folder);
    }
    void RemoveAllFiles()
    {
        // Listing() returns a finished vector, so files are not removed while the folder is still
        // being walked. A symbolic link is removed itself, not the file it leads to.
        for (const auto& name : Listing())
            fs::remove(name);
    }

    fs::path Folder, OldFolder;
};

TEST_F(FileCoding, EncryptFileAndDecryptFileRoundTripThroughSeparateFiles)
{
    const std::size_t sizes[] = {0, 1, 4096, 10000, static_cast<std::size_t>(Random()() % 30000)};
    for (bool keyCheck : {false, true}) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE(testing::Message()
                         << size << " bytes, " << (keyCheck ? "with" : "without") << " the block");
            RemoveAllFiles();
            const TBytes plain = RandomBytes(size);
            WriteFile("plain.bin", plain);
            TCipher_Blowfish encoder;
            KeyFromPhrase(encoder, keyCheck);
            encoder.EncryptFile("plain.bin", "coded.bin");
            EXPECT_TRUE(SameBytes(ReadFile("plain.bin"), plain));
            EXPECT_TRUE(SameBytes(ReadFile("coded.bin"),
                                  Join(keyCheck ? KeyCheckBlock() : TBytes{}, OneCall(plain, true))));

            TCipher_Blowfish decoder;
            KeyFromPhrase(decoder, keyCheck);
            decoder.DecryptFile("coded.bin", "back.bin");
            EXPECT_TRUE(SameBytes(ReadFile("back.bin"), plain));
        }
    }
}

TEST_F(FileCoding, AnExistingTargetIsOverwrittenAndCutToTheNewLength)
{
    const TBytes plain = RandomBytes(3000);
    for (bool keyCheck : {false, true}) {
        // With 3000 plain bytes the result is 3000 or 3020 long. An old size of 3010 therefore has
        // to be cut without the block and extended with it, while 20000 is cut and 10 extended in
        // both cases.
        for (std::size_t oldSize : {20000, 3010, 10}) {
            SCOPED_TRACE(testing::Message() << "old target of " << oldSize << " bytes, "
                                            << (keyCheck ? "with" : "without") << " the block");
            WriteFile("plain.bin", plain);
            WriteFile("target.bin", TBytes(oldSize, 0xEE));
            TCipher_Blowfish encoder;
            KeyFromPhrase(encoder, keyCheck);
            encoder.EncryptFile("plain.bin", "target.bin");
            EXPECT_TRUE(SameBytes(ReadFile("target.bin"),
                                  Join(keyCheck ? KeyCheckBlock() : TBytes{}, OneCall(plain, true))));
        }
    }
}

TEST_F(FileCoding, ATargetNameLeadingToTheSourceFileOrABlankOneCodesInPlace)
{
    // Leads out of the folder and back in under its real name, so the text differs from "data.bin"
    // while the file is the same.
    const std::string viaParent = "../" + Folder.filename().string() + "/data.bin";
    struct TCase {
        const char* Name;
        std::string Target;
        const char* HardLink;
        const char* SymbolicLink;
    };
    // Comparing names as text would catch only the first case. A hard link has a path of its own
    // that resolves to nothing else, so it can be recognised only by the identity of the file
    // behind it.
    const TCase cases[] = {
        {"the same name", "data.bin", nullptr, nullptr},
        {"dot slash", "./data.bin", nullptr, nullptr},
        {"through the parent folder", viaParent, nullptr, nullptr},
        {"a hard link", "link.bin", "link.bin", nullptr},
        {"a symbolic link", "symlink.bin", nullptr, "symlink.bin"},
        {"blanks", "  ", nullptr, nullptr},
        {"empty", "", nullptr, nullptr},
        {"control characters", "\t\r\n \x01", nullptr, nullptr},
    };
    const TBytes plain = RandomBytes(9000);
    const TBytes coded = Join(KeyCheckBlock(), OneCall(plain, true));

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RemoveAllFiles();
        WriteFile("data.bin", plain);
        if (c.HardLink) {
            ASSERT_EQ(::link("data.bin", c.HardLink), 0) << std::strerror(errno);
        }
        if (c.SymbolicLink) {
            ASSERT_EQ(::symlink("data.bin", c.SymbolicLink), 0) << std::strerror(errno);
        }
        // Taken after the links are made. The same list is expected after both codings, so a file
        // created under a blank name or a temporary one left behind would show up.
        const auto names = Listing();

        TCipher_Blowfish encoder;
        KeyFromPhrase(encoder, true);
        encoder.EncryptFile("data.bin", c.Target);
        EXPECT_TRUE(SameBytes(ReadFile("data.bin"), coded));
        EXPECT_EQ(Listing(), names);
        if (c.HardLink) {
            // Still two names for one file means the data was coded inside that file. Writing a
            // new file and renaming it over the old one would leave a count of 1 and the other
            // name with the plain data.
            EXPECT_EQ(fs::hard_link_count("data.bin"), 2u);
        }
        if (c.SymbolicLink) {
            EXPECT_TRUE(fs::is_symlink(c.SymbolicLink));
        }

        TCipher_Blowfish decoder;
        KeyFromPhrase(decoder, true);
        decoder.DecryptFile("data.bin", c.Target);
        EXPECT_TRUE(SameBytes(ReadFile("data.bin"), plain));
        EXPECT_EQ(Listing(), names);
    }
}

TEST_F(FileCoding, NamesThatDifferOnlyInLetterCaseAreTwoFiles)
{
    const TBytes plain = RandomBytes(5000);
    WriteFile("data.bin", plain);
    // Only "data.bin" has been written so far. If the other spelling exists as well, both lead to
    // one file here and the test has no meaning.
    if (fs::exists("DATA.bin"))
        GTEST_SKIP() << "this file system ignores letter case";

    TCipher_Blowfish encoder;
    KeyFromPhrase(encoder, true);
    encoder.EncryptFile("data.bin", "DATA.bin");
    const TBytes coded = Join(KeyCheckBlock(), OneCall(plain, true));
    EXPECT_TRUE(SameBytes(ReadFile("data.bin"), plain));
    EXPECT_TRUE(SameBytes(ReadFile("DATA.bin"), coded));

    // Both exist now; still two files.
    WriteFile("data.bin", TBytes(7, 0xEE));
    TCipher_Blowfish decoder;
    KeyFromPhrase(decoder, true);
    // The target is the 7-byte file just written, so it has to grow to 5000 bytes, while the coded
    // file under the other spelling stays as it is.
    decoder.DecryptFile("DATA.bin", "data.bin");
    EXPECT_TRUE(SameBytes(ReadFile("data.bin"), plain));
    EXPECT_TRUE(SameBytes(ReadFile("DATA.bin"), coded));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DATA.bin", "data.bin"}));
}

TEST_F(FileCoding, AMissingSourceRaisesENOENTAndCreatesNothing)
{
    for (bool encrypt : {true, false}) {
        // The blank target asks for coding in place. That path must not create the missing source
        // either, which is why the folder is expected to be empty in both cases.
        for (const char* target : {"out.bin", "  "}) {
            SCOPED_TRACE(testing::Message()
                         << (encrypt ? "encrypting" : "decrypting") << " into '" << target << "'");
            TCipher_Blowfish cipher;
            KeyFromPhrase(cipher, true);
            try {
                cipher.TransformFile("missing.bin", target, encrypt);
                ADD_FAILURE() << "no exception";
            } catch (const EFOpenError& e) {
                EXPECT_EQ(e.ErrorCode, ENOENT);
                EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
            }
            EXPECT_TRUE(Listing().empty());
        }
    }
}

TEST_F(FileCoding, AWrongPassPhraseLeavesASeparateTargetEmptyAndAnInPlaceFileUnchanged)
{
    const TBytes coded = Join(KeyCheckBlock(), OneCall(RandomBytes(6000), true));
    WriteFile("coded.bin", coded);
    WriteFile("existing.bin", TBytes(9000, 0xEE));
    // Covers a target that does not exist yet, one with 9000 old bytes, and coding in place. Only
    // the last has no separate file that could be emptied.
    for (const char* target : {"new.bin", "existing.bin", " "}) {
        SCOPED_TRACE(testing::Message() << "target '" << target << "'");
        TCipher_Blowfish decoder;
        KeyFromPhrase(decoder, true, "not the phrase");
        try {
            decoder.DecryptFile("coded.bin", target);
            ADD_FAILURE() << "no exception";
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.Code, 1);
        }
        EXPECT_TRUE(SameBytes(ReadFile("coded.bin"), coded));
        if (std::string(target) != " ") {
            ASSERT_TRUE(fs::exists(target));
            // The file call empties a separate target before the pass phrase is found to be wrong,
            // so the 9000 old bytes of existing.bin are lost. A stream target, in the matching
            // stream test, keeps its contents.
            EXPECT_EQ(fs::file_size(target), 0u);
        }
    }
}

// Holds an exclusive flock on a file through a descriptor of its own, as
// another run of the program would.
class TLockHolder {
  public:
    // An flock belongs to the opened descriptor and not to the process, so a lock taken through
    // this separate open conflicts with the coding's own even though both run in one process.
    explicit TLockHolder(const char* path) : FHandle(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~TLockHolder()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    // A copy would hold the same descriptor number, and both destructors would close it. Closing
    // is also what gives up the lock.
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    // Does not wait: if the file cannot be locked at once, or was not opened, the answer is false
    // and the test stops instead of hanging.
    bool Lock() { return FHandle >= 0 && ::flock(FHandle, LOCK_EX | LOCK_NB) == 0; }

  private:
    int FHandle;
};

TEST_F(FileCoding, AFileThatAnotherWriterHoldsLockedIsNotTouched)
{
    const TBytes plain = RandomBytes(5000), old(100, 0xEE);
    struct TCase {
        const char* Locked;
        const char* Target;
    };
    // The first case locks the target, the second the source that is to be coded in place. In
    // both, the locked file is the one that would be written.
    for (const TCase c : {TCase{"out.bin", "out.bin"}, TCase{"data.bin", ""}}) {
        SCOPED_TRACE(testing::Message() << c.Locked << " locked, target '" << c.Target << "'");
        WriteFile("data.bin", plain);
        WriteFile("out.bin", old);
        TCipher_Blowfish cipher;
        KeyFromPhrase(cipher, false);
        {
            TLockHolder holder(c.Locked);
            ASSERT_TRUE(holder.Lock()) << std::strerror(errno);
            try {
                cipher.EncryptFile("data.bin", c.Target);
                ADD_FAILURE() << "no exception";
            } catch (const EFOpenError& e) {
                EXPECT_EQ(e.ErrorCode, EBUSY);
            }
            EXPECT_TRUE(SameBytes(ReadFile("data.bin"), plain));
            // The old 100 bytes must still be there, so the lock has to be refused before the
            // target is cut. ReadFile() can read while the lock is held because flock binds only
            // programs that ask for it.
            EXPECT_TRUE(SameBytes(ReadFile("out.bin"), old));
        }
        // Once the lock is gone the same call goes through.
        cipher.ResetFeedback();
        // The same cipher object is used again without setting the key anew. The feedback is reset
        // first because the result is compared with that of a freshly keyed cipher.
        cipher.EncryptFile("data.bin", c.Target);
        EXPECT_TRUE(SameBytes(ReadFile(*c.Target ? c.Target : "data.bin"), OneCall(plain, true)));
    }
}

// Positions past 4 GiB in a sparse file: only the range and what follows it
// are read and written, so this stays small on disk.
TEST_F(FileCoding, RangesBeyond4GiBAreCodedAndMovedInPlace)
{
    // Cut to 32 bits this position would be 3, so a lost upper half would send reads and writes to
    // the start of the file and leave the checked region wrong.
    constexpr std::int64_t Far = (std::int64_t{1} << 32) + 3;
    const TBytes range = RandomBytes(500), after = RandomBytes(300);
    const TBytes zeros(3, 0);
    auto stream = TFileStream::Create("big.bin");
    try {
        // Growing the file by its size alone writes no data for the gap. Where the file system or
        // a limit does not allow that, the test is skipped instead of failing.
        stream->SetSize(Far);
    } catch (const EWriteError& e) {
        GTEST_SKIP() << "no sparse file of 4 GiB here: " << e.Reason();
    }
    stream->SetPosition(Far);
    stream->WriteBuffer(range.data(), std::ssize(range));
    stream->WriteBuffer(after.data(), std::ssize(after));

    TCipher_Blowfish encoder;
    KeyFromPhrase(encoder, true);
    stream->SetPosition(Far);
    encoder.TransformStream(stream.get(), nullptr, std::ssize(range), true);
    // 500 bytes of range, 300 behind it and the block of 20. Only the range is named in the call,
    // yet the 300 bytes must have moved up as well.
    EXPECT_EQ(stream->Size(), Far + 820);
    // Reading starts 3 bytes early to show that the zeros before the range are untouched. 1000
    // bytes are asked for but 823 exist, so stray bytes at the end would show as a longer result.
    EXPECT_TRUE(SameBytes(ReadAt("big.bin", Far - 3, 1000),
                          Join(zeros, KeyCheckBlock(), OneCall(range, true), after)));

    TCipher_Blowfish decoder;
    KeyFromPhrase(decoder, true);
    stream->SetPosition(Far);
    decoder.TransformStream(stream.get(), nullptr, std::ssize(range), false);
    // Decrypting must also cut the file by the 20 bytes of the block. Otherwise a stale copy of
    // the tail's end would remain.
    EXPECT_EQ(stream->Size(), Far + 800);
    EXPECT_TRUE(SameBytes(ReadAt("big.bin", Far - 3, 1000), Join(zeros, range, after)));
}

// The file size limit makes write() store part of a chunk and then fail with
// EFBIG: the same as a disk that fills up, without filling one. The limit
// would also bind the test runner, so the coding runs in a child process.
TEST_F(FileCoding, AWriteCutShortByTheDeviceRaisesEWriteError)
{
    constexpr rlim_t Limit = 10000;
    // Written before the fork, since the child's limit would also stop this 50000-byte file from
    // being stored.
    const TBytes plain = RandomBytes(50000);
    WriteFile("plain.bin", plain);

    // The exit status is all the child hands back, so its endings are numbered here. The order
    // must match the texts in outcomes further down, which are indexed by this number.
    enum TOutcome { WriteErrorEFBIG, ReturnedNormally, WriteErrorOtherCode, OtherException, NoLimit };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        // By default this signal ends the process when the limit is passed. Ignored, it lets
        // write() return EFBIG, which is the error the coding is meant to turn into an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(NoLimit);
        // Only the soft limit is lowered, which needs no special rights. 10000 is not a multiple
        // of 4096, so the limit falls inside a chunk.
        limit.rlim_cur = Limit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(NoLimit);
        // The branches end with _exit, so the child does not return into the test framework, run
        // TearDown on the shared folder or write out buffered output a second time.
        try {
            TCipher_Blowfish cipher;
            KeyFromPhrase(cipher, false);
            cipher.EncryptFile("plain.bin", "coded.bin");
            ::_exit(ReturnedNormally);
        } catch (const EWriteError& e) {
            ::_exit(e.ErrorCode == EFBIG ? WriteErrorEFBIG : WriteErrorOtherCode);
        } catch (...) {
            ::_exit(OtherException);
        }
    }

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    static const char* const outcomes[] = {"EWriteError with EFBIG", "a normal return",
                                           "EWriteError with another code", "another exception",
                                           "no file size limit could be set"};
    const int outcome = WEXITSTATUS(status);
    // Guards the table lookup on the next line: a child ended by something else, such as a
    // checking tool with its own exit status, could give a number beyond the five texts.
    ASSERT_LT(outcome, static_cast<int>(std::size(outcomes))) << "child exit status " << outcome;
    EXPECT_EQ(outcome, WriteErrorEFBIG) << "the coding ended with " << outcomes[outcome];

    // Whatever reached the disk is the true start of the coded file.
    const TBytes written = ReadFile("coded.bin");
    // Bounds the file from above only. How much was stored before the failure is left open, so the
    // next check compares whatever length is found.
    EXPECT_LE(written.size(), Limit);
    EXPECT_TRUE(SameBytes(written, Slice(OneCall(plain, true), 0, written.size())));
    EXPECT_TRUE(SameBytes(ReadFile("plain.bin"), plain));
}

} // namespace
} // namespace kestrale
