// No piece of a pass phrase stays behind in memory the program releases.
//
// This binary replaces the global allocation functions: every block freed is
// searched for pieces of the pass phrase (its UTF-8 bytes, its Windows-1252
// bytes, its UTF-32 code points) and cleared before it goes back, so that no
// piece is carried from one block into the next. The command line runs in a
// child process of this binary, started as the program (--as-program), with
// the search on for the whole run; the file list runs here.

#include "app/CommandLine.h"
#include "app/FileList.h"
#include "cipher/Progress.h"
#include "managers/Registry.h"
#include "os/Process.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- the search

// Every character differs from every other, so that a piece found anywhere
// is known by its first unit; "ü" gives the Windows-1252 form bytes of its own.
constexpr char32_t Phrase[] = U"Tq7#kZ!mXp2$wR9&bN\u00fc4@";
constexpr std::size_t PhraseLength = sizeof Phrase / sizeof Phrase[0] - 1;

// The shortest run of units that counts as a piece: a string grown a
// character at a time leaves prefixes of every length behind.
constexpr std::size_t ShortestBytePiece = 6;
constexpr std::size_t ShortestCodePointPiece = 4;

struct TForm {
    const char* Name;
    unsigned char Bytes[4 * PhraseLength];
    std::size_t Size = 0;
    std::size_t Unit = 1;
};

// Built once, before any allocation is watched, in storage of their own.
struct TForms {
    TForm Utf8{"UTF-8", {}}, Windows1252{"Windows-1252", {}}, Utf32{"UTF-32", {}, 0, 4};

    TForms()
    {
        for (std::size_t i = 0; i < PhraseLength; ++i) {
            const char32_t c = Phrase[i];
            if (c < 0x80) {
                Utf8.Bytes[Utf8.Size++] = static_cast<unsigned char>(c);
            } else {
                Utf8.Bytes[Utf8.Size++] = static_cast<unsigned char>(0xC0 | (c >> 6));
                Utf8.Bytes[Utf8.Size++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            Windows1252.Bytes[Windows1252.Size++] = static_cast<unsigned char>(c);
            std::memcpy(Utf32.Bytes + Utf32.Size, &c, 4);
            Utf32.Size += 4;
        }
    }
};
const TForms Forms;

struct TPiece {
    const char* Form;
    std::size_t BlockSize, Offset, Length; // Offset and Length in units of the form
};

std::atomic<bool> Searching{false};
std::atomic<int> PiecesFound{0};
TPiece Pieces[16]; // the first pieces found, for the message

void Note(const TForm& form, std::size_t blockSize, std::size_t offset, std::size_t length)
{
    const int n = PiecesFound++;
    if (n < 16)
        Pieces[n] = {form.Name, blockSize, offset, length};
}

// Finds the runs of units of form in the block that are pieces of it.
void Search(const TForm& form, const unsigned char* block, std::size_t size, std::size_t shortest)
{
    const std::size_t unit = form.Unit;
    const std::size_t units = form.Size / unit;
    for (std::size_t at = 0; at + shortest * unit <= size;) {
        std::size_t k = 0;
        while (k < units && std::memcmp(block + at, form.Bytes + k * unit, unit) != 0)
            ++k;
        std::size_t length = 0;
        while (k + length < units && at + (length + 1) * unit <= size &&
               std::memcmp(block + at + length * unit, form.Bytes + (k + length) * unit, unit) == 0)
            ++length;
        if (length >= shortest) {
            Note(form, size, k, length);
            at += length * unit;
        } else {
            at += unit;
        }
    }
}

void Release(void* p) noexcept
{
    if (p == nullptr)
        return;
    const std::size_t size = ::malloc_usable_size(p);
    if (Searching) {
        const auto* block = static_cast<const unsigned char*>(p);
        Search(Forms.Utf8, block, size, ShortestBytePiece);
        Search(Forms.Windows1252, block, size, ShortestBytePiece);
        Search(Forms.Utf32, block, size, ShortestCodePointPiece);
    }
    // A plain memset before free is a dead store the optimiser may drop.
    ::explicit_bzero(p, size);
    std::free(p);
}

void* Allocate(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    const auto a = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (::posix_memalign(&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

// The pieces found while statement ran.
int PiecesFreedDuring(auto statement)
{
    PiecesFound = 0;
    Searching = true;
    statement();
    Searching = false;
    return PiecesFound;
}

std::string Describe(int found)
{
    std::string text;
    for (int i = 0; i < std::min(found, 16); ++i)
        text += std::string(Pieces[i].Form) + " units " + std::to_string(Pieces[i].Offset) + "+" +
                std::to_string(Pieces[i].Length) + " in a block of " + std::to_string(Pieces[i].BlockSize) +
                "; ";
    return text;
}

} // namespace

// ---------------------------------------------------------------- allocation

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept
{
    return operator new(size, a, t);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(p);
}

namespace kestrale {
namespace {

const std::string Utf8Phrase(reinterpret_cast<const char*>(Forms.Utf8.Bytes), Forms.Utf8.Size);
constexpr const char* PiecesLine = "freed pieces of the pass phrase: ";

std::string Self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The search itself: plain copies are found, in every form, even when they
// only held a part of the pass phrase.
TEST(PieceSearch, FindsPiecesOfPlainCopies)
{
    const struct {
        const char* Name;
        void (*Copy)();
    } cases[] = {
        {"a UTF-8 copy", [] { const std::string copy = Utf8Phrase; }},
        {"a string grown a character at a time",
         [] {
             std::string grown;
             for (char c : Utf8Phrase)
                 grown += c;
         }},
        {"the code points", [] { const std::vector<char32_t> copy(Phrase, Phrase + PhraseLength); }},
        {"the Windows-1252 bytes",
         [] {
             std::string bytes;
             for (std::size_t i = 0; i < PhraseLength; ++i)
                 bytes += static_cast<char>(Phrase[i]);
         }},
        {"a middle part", [] { const std::string part = Utf8Phrase.substr(3, 16); }},
    };
    for (const auto& c : cases)
        EXPECT_GT(PiecesFreedDuring(c.Copy), 0) << c.Name;
    EXPECT_EQ(PiecesFreedDuring([] { std::string unrelated = "Tq7#k and more words, but only five"; }), 0);
}

// ---------------------------------------------------------------- the command line

class FreedMemory : public testing::Test {
  protected:
    static void SetUpTestSuite() { StartEngine(); }

    std::string Path(const std::string& name) const { return Folder / name; }

    test::TTempFolder Folder;
};

// The number of pieces a child run reports, or -1 when it reported none.
int PiecesReported(const std::string& text)
{
    const std::size_t at = text.find(PiecesLine);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(PiecesLine));
}

TEST_F(FreedMemory, HoldsNoPieceOfThePassPhraseAfterEachCommandLineForm)
{
    const std::string plain = "what the pass phrase guards";
    test::WriteFile(Path("phrase"), Utf8Phrase + "\n");
    const struct {
        const char* Form;
        std::vector<std::string> Encrypt, Decrypt;
        bool Ask;
        const char* Left; // the file there afterwards
    } cases[] = {
        {"FILE KEY", {"plan.txt", Utf8Phrase}, {"plan_txt.zxb", Utf8Phrase}, false, "plan.txt"},
        {"--passphrase-file",
         {"--passphrase-file", "phrase", "plan.txt"},
         {"--passphrase-file", "phrase", "plan_txt.zxb"},
         false,
         "plan.txt"},
        {"--check --passphrase-file",
         {"--passphrase-file", "phrase", "plan.txt"},
         {"--check", "--passphrase-file", "phrase", "plan_txt.zxb"},
         false,
         "plan_txt.zxb"},
        {"--ask", {"--ask", "plan.txt"}, {"--ask", "plan_txt.zxb"}, true, "plan.txt"},
    };
    const std::string self = Self();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Form);
        test::WriteFile(Path("plan.txt"), plain);
        for (const auto* arguments : {&c.Encrypt, &c.Decrypt}) {
            std::vector<std::string> line{"--as-program"};
            line.insert(line.end(), arguments->begin(), arguments->end());
            std::string report;
            test::TRun run;
            if (c.Ask) {
                const bool encrypting = arguments == &c.Encrypt;
                run = test::RunOnTerminal(
                    self, line, Folder.Path(),
                    encrypting ? std::vector{Utf8Phrase, Utf8Phrase} : std::vector{Utf8Phrase}, report);
            } else {
                run = test::RunProgram(self, line, Folder.Path());
                report = run.Output + run.Errors;
            }
            EXPECT_EQ(run.ExitStatus, 0) << report;
            EXPECT_EQ(PiecesReported(report), 0) << report;
        }
        EXPECT_TRUE(test::Exists(Path(c.Left)));
        ::unlink(Path("plan.txt").c_str());
        ::unlink(Path("plan_txt.zxb").c_str());
    }
}

// ---------------------------------------------------------------- the file list

TEST_F(FreedMemory, HoldsNoPieceOfThePassPhraseAfterAFileListRun)
{
    test::WriteFile(Path("plan.txt"), "what the pass phrase guards");
    test::WriteFile(Path("notes.md"), "more of it");
    TFileList list;
    list.Add(Path("plan.txt"));
    list.Add(Path("notes.md"));
    const TSecretString passPhrase(Utf8Phrase);
    TFileList::TOutcome outcome;
    // Once to encrypt, once to decrypt again.
    for (int run = 0; run < 2; ++run) {
        const int found = PiecesFreedDuring([&] { outcome = list.Run(passPhrase, {}); });
        EXPECT_EQ(outcome.Kind, TFileList::TOutcome::Succeeded) << outcome.Error;
        EXPECT_EQ(found, 0) << Describe(found);
    }
    EXPECT_EQ(test::ReadFile(Path("plan.txt")), "what the pass phrase guards");
}

} // namespace
} // namespace kestrale

// Started as --as-program ARGUMENTS..., this binary is the program, with the
// search on from the start of the run to its end; its last line says what
// was found.
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--as-program") == 0) {
        kestrale::PrepareStandardStreams();
        std::signal(SIGXFSZ, SIG_IGN);
        kestrale::StartEngine();
        int status = 0;
        // As the program's main does it.
        const int found = PiecesFreedDuring([&] {
            const std::vector<std::string_view> arguments(argv + 2, argv + argc);
            status = kestrale::RunProgram(arguments, [] { return kestrale::ExitUsage; });
        });
        std::printf("%s%d\n%s\n", kestrale::PiecesLine, found, Describe(found).c_str());
        std::fflush(stdout);
        return status;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
