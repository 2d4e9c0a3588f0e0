// Key material is overwritten before its memory is released. This test binary
// replaces the global allocation functions so that it can look at every block
// as it is freed; a wipe that the optimiser removed shows up as key bytes
// still in the block.

#include "ciphers/Blowfish.h"
#include "hash/SHA.h"
#include "runtime/SecretString.h"
#include "runtime/SecureBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct TFreedBlock {
    std::size_t Size;
    bool AllZero;
    bool AllOnes;
    bool DigestZero; // the bytes of DigestRange within the block
};

struct TRange {
    std::size_t Offset, Length;
};
TRange DigestRange{0, 0};

// Recording is switched on only around the statement under test, and the
// record itself is a fixed array so that recording allocates nothing.
bool Recording = false;
TFreedBlock Freed[64];
int FreedCount = 0;

void Record(void* p, std::size_t size)
{
    if (!Recording || p == nullptr || size == 0 || FreedCount == 64)
        return;
    const auto* bytes = static_cast<const unsigned char*>(p);
    auto all = [](const unsigned char* first, std::size_t n, unsigned char value) {
        return std::all_of(first, first + n, [&](unsigned char b) { return b == value; });
    };
    const bool digestFits = DigestRange.Offset + DigestRange.Length <= size;
    Freed[FreedCount++] = {size, all(bytes, size, 0), all(bytes, size, 0xFF),
                           digestFits && all(bytes + DigestRange.Offset, DigestRange.Length, 0)};
}

std::vector<TFreedBlock> Capture(auto statement)
{
    FreedCount = 0;
    Recording = true;
    statement();
    Recording = false;
    return {Freed, Freed + FreedCount};
}

} // namespace

// Sized deallocation tells the size directly; the unsized forms are not used
// for key buffers, so they only forward.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t size) noexcept
{
    Record(p, size);
    std::free(p);
}
void operator delete[](void* p, std::size_t size) noexcept
{
    Record(p, size);
    std::free(p);
}

namespace kestrale {
namespace {

TEST(Wipe, SecureBufferIsZeroWhenReleased)
{
    auto* buffer = new TSecureBuffer(100);
    std::memset(buffer->data(), 0xA5, 100);
    const auto freed = Capture([&] { buffer->Release(); });
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].Size, 100u);
    EXPECT_TRUE(freed[0].AllZero);
    delete buffer;
}

TEST(Wipe, DestroyingAKeyedCipherOverwritesEveryBufferFirst)
{
    auto* cipher = new TCipher_Blowfish;
    const std::uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    cipher->Init(key, 20, nullptr);
    const auto freed = Capture([&] { delete cipher; });

    int keyBuffers = 0;
    for (const auto& block : freed) {
        if (block.Size == 8 || block.Size == 4168) {
            ++keyBuffers;
            EXPECT_TRUE(block.AllZero || block.AllOnes) << "a " << block.Size << "-byte buffer kept key bytes";
        }
    }
    EXPECT_EQ(keyBuffers, 4) << "Vector, Feedback, Scratch and KeyContext";
}

TEST(Wipe, DestroyingAHashOverwritesItsDigest)
{
    std::unique_ptr<THash> hash = THash_SHA1::Class.Create();
    hash->Reset();
    hash->Update("pass phrase", 11);
    hash->Finish();
    const auto* object = reinterpret_cast<const unsigned char*>(hash.get());
    const std::size_t offset = static_cast<std::size_t>(hash->Digest() - object);
    ASSERT_LE(offset + 20, sizeof(THash_SHA1));

    DigestRange = {offset, 20};
    const auto freed = Capture([&] { hash.reset(); });
    DigestRange = {0, 0};
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].Size, sizeof(THash_SHA1));
    EXPECT_TRUE(freed[0].DigestZero);
}

// Every block a secret string lets go of, as it grows, as copies and moves
// come and go, and at its end, is wiped first.
TEST(Wipe, ASecretStringWipesEveryBlockItReleases)
{
    const auto freed = Capture([] {
        TSecretString grown;
        for (int i = 0; i < 300; ++i)
            grown += static_cast<char>('a' + i % 26);
        TSecretString copy = grown;
        TSecretString assigned("x");
        assigned = copy;
        TSecretString moved = std::move(copy);
        moved.append(grown);
        assigned = std::move(moved);
        TSecretString shortOne("pin");
        shortOne = assigned;
    });
    ASSERT_GE(freed.size(), 8u) << "the growth and the copies alone free that many blocks";
    for (const auto& block : freed)
        EXPECT_TRUE(block.AllZero) << "a " << block.Size << "-byte block kept text";
}

// The standard string's inline buffer lies in the object, where no allocator
// sees it: a secret string keeps even one character on the heap, however it
// came to hold it.
TEST(Wipe, ASecretStringNeverKeepsTextInsideItself)
{
    const auto inside = [](const TSecretString& s) {
        const auto* object = reinterpret_cast<const char*>(&s);
        return s.data() >= object && s.data() < object + sizeof s;
    };
    TSecretString constructed("a");
    TSecretString pushed;
    pushed.push_back('b');
    TSecretString resized;
    resized.resize(2);
    TSecretString copied(constructed);
    TSecretString assigned;
    assigned = constructed;
    TSecretString movedFrom("c");
    TSecretString movedTo(std::move(movedFrom));
    movedFrom += 'd'; // a moved-from string is written again
    TSecretString reserved;
    reserved.reserve(1);
    for (const TSecretString* s :
         {&constructed, &pushed, &resized, &copied, &assigned, &movedTo, &movedFrom, &reserved})
        EXPECT_FALSE(inside(*s)) << "'" << s->view() << "'";
    EXPECT_EQ(copied, constructed);
    EXPECT_EQ(movedTo, "c");
    EXPECT_EQ(movedFrom, "d");
}

// What a secret string drops would stay in its block until the block goes,
// were it not wiped as it is dropped.
TEST(Wipe, ASecretStringWipesTheBytesItDropsAtOnce)
{
    const std::string_view text = "correct horse battery staple";
    const struct {
        const char* Name;
        void (*Drop)(TSecretString&);
        std::size_t Kept;
    } cases[] = {
        {"clear", [](TSecretString& s) { s.clear(); }, 0},
        {"resize", [](TSecretString& s) { s.resize(7); }, 7},
        {"pop_back", [](TSecretString& s) { s.pop_back(); }, text.size() - 1},
        {"a copy of a shorter one",
         [](TSecretString& s) {
             const TSecretString shorter("abc");
             s = shorter;
         },
         3},
    };
    for (const auto& c : cases) {
        TSecretString s(text);
        const char* block = s.data();
        c.Drop(s);
        ASSERT_EQ(s.size(), c.Kept) << c.Name;
        ASSERT_EQ(s.data(), block) << c.Name << " keeps its block";
        for (std::size_t i = c.Kept; i < text.size(); ++i)
            ASSERT_EQ(block[i], '\0') << c.Name << " left byte " << i;
    }
}

TEST(Wipe, ASecretVectorWipesEveryBlockItReleases)
{
    const auto freed = Capture([] {
        TSecretVector<char32_t> codePoints;
        for (char32_t c = U'a'; c < U'a' + 100; ++c)
            codePoints.push_back(c);
    });
    ASSERT_GE(freed.size(), 5u);
    for (const auto& block : freed)
        EXPECT_TRUE(block.AllZero) << "a " << block.Size << "-byte block kept code points";
}

} // namespace
} // namespace kestrale
