// The fast paths of cmCTS coding (whole-register loops, decryption of several
// blocks at once and over several threads, batched and pipelined stream
// coding) against the plain definition, written here one block at a time
// with nothing but EncryptBlock and DecryptBlock.

#include "ciphers/Blowfish.h"
#include "runtime/MemoryStream.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace kestrale {
namespace {

using test::RandomBytes;
using test::TBytes;

// cmCTS as defined: C = E(P xor F), F = F xor C; a tail of r bytes is xored
// with E(F) and F becomes F xor E(F).
struct TPlainCTS {
    TCipher& Cipher;
    TBytes Feedback;

    void Code(TBytes& data, std::size_t from, std::size_t count, bool encrypt)
    {
        std::size_t at = from;
        for (; count >= 8; count -= 8, at += 8) {
            std::uint8_t block[8];
            if (encrypt) {
                for (int i = 0; i < 8; ++i)
                    block[i] = data[at + i] ^ Feedback[i];
                Cipher.EncryptBlock(block);
                for (int i = 0; i < 8; ++i) {
                    data[at + i] = block[i];
                    Feedback[i] ^= block[i];
                }
            } else {
                std::copy(&data[at], &data[at] + 8, block);
                Cipher.DecryptBlock(block);
                for (int i = 0; i < 8; ++i) {
                    const std::uint8_t c = data[at + i];
                    data[at + i] = block[i] ^ Feedback[i];
                    Feedback[i] ^= c;
                }
            }
        }
        if (count > 0) {
            TBytes stream = Feedback;
            Cipher.EncryptBlock(stream.data());
            for (std::size_t i = 0; i < count; ++i)
                data[at + i] ^= stream[i];
            for (int i = 0; i < 8; ++i)
                Feedback[i] ^= stream[i];
        }
    }
};

// Lengths around the block, the four-block interleave, the 4096-byte chunk,
// the 1 MiB batch and the size at which decryption splits over threads.
std::vector<std::size_t> InterestingLengths(std::mt19937_64& random)
{
    std::vector<std::size_t> lengths = {0, 1, 7, 8, 9, 31, 32, 33, 39, 40, 4095, 4096, 4097, 65535, 65536, 131072,
                                        131073, 131080, (1u << 20) - 1, 1u << 20, (1u << 20) + 12345, 3u << 20};
    for (int i = 0; i < 8; ++i)
        lengths.push_back(random() % (600 << 10));
    return lengths;
}

TEST(FastPaths, BuffersInPiecesEqualThePlainDefinition)
{
    std::mt19937_64 random(test::TestSeed());
    TCipher_Blowfish cipher;
    cipher.InitKey("fast paths", nullptr);
    for (std::size_t length : InterestingLengths(random)) {
        SCOPED_TRACE(length);
        const TBytes plain = RandomBytes(random, length);

        // Random pieces: whole blocks, all but the last.
        std::vector<std::size_t> pieces;
        for (std::size_t left = length; left > 0;) {
            std::size_t piece = 8 * (1 + random() % 40000);
            if (random() % 3 == 0)
                piece = left; // sometimes the rest in one go
            piece = std::min(piece, left);
            pieces.push_back(piece);
            left -= piece;
        }

        TPlainCTS reference{cipher, test::Bytes(cipher.Vector())};
        TBytes expected = plain;
        reference.Code(expected, 0, length, true);

        cipher.ResetFeedback();
        TBytes coded = plain;
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            cipher.EncryptBuffer(coded.data() + at, coded.data() + at, static_cast<std::int64_t>(piece));
            at += piece;
        }
        ASSERT_EQ(coded, expected);
        ASSERT_EQ(test::Bytes(cipher.Feedback()), reference.Feedback);

        cipher.ResetFeedback();
        TBytes decoded(length);
        at = 0;
        for (std::size_t piece : pieces) {
            cipher.DecryptBuffer(coded.data() + at, decoded.data() + at, static_cast<std::int64_t>(piece));
            at += piece;
        }
        ASSERT_EQ(decoded, plain);
        ASSERT_EQ(test::Bytes(cipher.Feedback()), reference.Feedback);
    }
}

// Decryption split into more parts than there are helper threads, and by
// several callers at once, so that parts also fall back to the caller.
TEST(FastPaths, DecryptionOverThreadsEqualsThePlainDefinition)
{
    std::mt19937_64 random(test::TestSeed());
    TCipher_Blowfish cipher;
    cipher.InitKey("fast paths", nullptr);
    const TBytes plain = RandomBytes(random, (3u << 20) + 12345);
    TPlainCTS reference{cipher, test::Bytes(cipher.Vector())};
    TBytes coded = plain;
    reference.Code(coded, 0, coded.size(), true);

    // A length of whole blocks (or everything), then the rest from the
    // register that decryption left: a piece decoded from a wrong starting
    // register, or a wrong register at the end, shows in the bytes.
    const auto decodes = [&](unsigned threads, std::size_t length) {
        TCipher_Blowfish own;
        own.CodingThreads = threads;
        own.InitKey("fast paths", nullptr);
        TBytes decoded(coded.size());
        own.DecryptBuffer(coded.data(), decoded.data(), static_cast<std::int64_t>(length));
        own.DecryptBuffer(coded.data() + length, decoded.data() + length,
                          static_cast<std::int64_t>(coded.size() - length));
        return decoded == plain;
    };
    // The least that is spread over threads and a block more, odd numbers of
    // blocks (so that pieces end between the eight blocks decoded at once),
    // and a few at random.
    std::vector<std::size_t> lengths = {
        131072,      131080, 8 * (3 * 8192 + 5), 8 * (2 * 65536 + 1), 8 * 200003, (1u << 20) + 12344,
        coded.size()};
    for (int i = 0; i < 3; ++i)
        lengths.push_back(8 * (16384 + random() % (coded.size() / 8 - 16384)));
    for (const unsigned threads : {1u, 2u, 3u, 5u, 8u})
        for (const std::size_t length : lengths)
            EXPECT_TRUE(decodes(threads, length)) << threads << " threads, " << length << " bytes";

    std::vector<std::thread> callers;
    std::atomic<int> right{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                right += decodes(4, coded.size()) ? 1 : 0;
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(right, 20);
}

// A cipher whose blocks pass unchanged and whose decoding of whole blocks
// raises: on the thread that called it, while a helper is still at its part,
// or on a helper.
class TCipher_Raising final : public TCipher {
public:
    static const TCipherClassInfo Class;
    TCipher_Raising() : TCipher(&Class) {}

    std::thread::id Caller = std::this_thread::get_id();
    bool RaiseOnCaller = true;
    mutable std::atomic<int> HelpersAtWork{0};
    mutable std::atomic<int> HelperPieces{0};

protected:
    void Init(const void*, int, const void* vector) override { CompleteInit(vector); }
    void DecryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) const override
    {
        if (std::this_thread::get_id() == Caller) {
            if (RaiseOnCaller) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (HelpersAtWork == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                throw std::runtime_error("the caller's part");
            }
            // Pieces go to whichever thread is free: the caller leaves some
            // for a helper.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (HelperPieces == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            TCipher::DecryptCTSBlocks(data, blocks, feedback);
            return;
        }
        ++HelperPieces;
        ++HelpersAtWork;
        if (RaiseOnCaller) // still at work when the caller raises
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TCipher::DecryptCTSBlocks(data, blocks, feedback);
        --HelpersAtWork;
        if (!RaiseOnCaller)
            throw std::runtime_error("a helper's part");
    }
};

const std::uint8_t NoKnownAnswer[32] = {};
const TCipherClassInfo TCipher_Raising::Class{
    {"TCipher_Raising", NoKnownAnswer, CreateInstance<TCipher, TCipher_Raising>}, {8, 16, 16}};

// A part that raises, on either side, reaches the caller as an exception, and
// only once no helper writes into the buffer or its registers any more; the
// helpers serve the next caller as before.
TEST(FastPaths, APartThatRaisesReachesTheCallerAfterEveryHelperHasStopped)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: decryption has no helper threads here";
    TBytes data(3 * 8192 * 8); // three parts of the smallest size that is spread
    for (const bool onCaller : {true, false}) {
        SCOPED_TRACE(onCaller ? "raised on the caller" : "raised on a helper");
        TCipher_Raising cipher;
        cipher.RaiseOnCaller = onCaller;
        cipher.InitKey("raising", nullptr);
        cipher.CodingThreads = 3;
        EXPECT_THROW(cipher.DecryptBuffer(data.data(), data.data(), static_cast<std::int64_t>(data.size())),
                     std::runtime_error);
        EXPECT_EQ(cipher.HelpersAtWork.load(), 0) << "a helper went on after the call had ended";
    }

    std::mt19937_64 random(test::TestSeed());
    const TBytes plain = RandomBytes(random, data.size());
    TCipher_Blowfish cipher;
    cipher.InitKey("after a failure", nullptr);
    TBytes coded(plain.size());
    cipher.EncryptBuffer(plain.data(), coded.data(), static_cast<std::int64_t>(coded.size()));
    cipher.ResetFeedback();
    cipher.CodingThreads = 3;
    cipher.DecryptBuffer(coded.data(), coded.data(), static_cast<std::int64_t>(coded.size()));
    EXPECT_EQ(coded, plain);
}

TEST(FastPaths, StreamCodingEqualsThePlainDefinition)
{
    std::mt19937_64 random(test::TestSeed());
    TCipher_Blowfish cipher;
    cipher.InitKey("streams", nullptr);
    for (std::size_t length : InterestingLengths(random)) {
        SCOPED_TRACE(length);
        const TBytes plain = RandomBytes(random, length);
        TPlainCTS reference{cipher, test::Bytes(cipher.Vector())};
        TBytes expected = plain;
        // Stream coding goes in 4096-byte chunks; only the last may be partial.
        reference.Code(expected, 0, length, true);

        for (bool inPlace : {false, true}) {
            cipher.ResetFeedback();
            TMemoryStream source(plain), target;
            cipher.TransformStream(&source, inPlace ? nullptr : &target, -1, true);
            const TBytes& coded = inPlace ? source.Bytes() : target.Bytes();
            ASSERT_EQ(coded, expected) << (inPlace ? "in place" : "separate");

            cipher.ResetFeedback();
            TMemoryStream back(coded), decoded;
            cipher.TransformStream(&back, inPlace ? nullptr : &decoded, -1, false);
            ASSERT_EQ(inPlace ? back.Bytes() : decoded.Bytes(), plain);
        }
    }
}

} // namespace
} // namespace kestrale
