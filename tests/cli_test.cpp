// The kestrale program end to end, in temporary folders: names, the legacy
// form's bytes, failures with their exit status and message, the options
// forms, and interrupts.

#include "Version.h"
#include "support/FaultRuns.h"
#include "support/Program.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <numeric>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::TRun;
using test::WriteFile;

const std::string Program = KESTRALE_PROGRAM;

class CommandLine : public testing::Test {
protected:
    TRun Run(const std::vector<std::string>& arguments, const std::function<void()>& prepare = {})
    {
        return test::RunProgram(Program, arguments, Folder.Path(), prepare);
    }
    // The program coding a given number of files at once, whatever the
    // machine's cores.
    TRun RunFilesAtOnce(int count, const std::vector<std::string>& arguments)
    {
        return test::RunProgram(KESTRALE_SEAMED, arguments, Folder.Path(),
                                [value = std::to_string(count)] { ::setenv("KESTRALE_FILES_AT_ONCE", value.c_str(), 1); });
    }
    std::string Path(const std::string& name) const { return Folder / name; }
    void MakeFolder(const std::string& name) const { ASSERT_EQ(::mkdir(Path(name).c_str(), 0777), 0); }

    test::TTempFolder Folder;
};

std::string SampleText(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + (i * 7) % 26);
    return text;
}

// ---------------------------------------------------------------- names

struct TNameCase {
    const char* Plain;
    const char* Encrypted;
    const char* Decrypted; // where decryption puts it back
};

TEST_F(CommandLine, EncryptsBesideTheFileAndDecryptsBack)
{
    const TNameCase cases[] = {
        {"plan.txt", "plan_txt.zxb", "plan.txt"},
        {"a.b", "a_b.zxb", "a.b"},
        {"my_file.txt", "my_file_txt.zxb", "my_file.txt"},
        {"b.x_y", "b_x_y.zxb", "b_x.y"}, // an underscore in the extension moves the dot
        {"b.tar.gz", "b.tar_gz.zxb", "b.tar.gz"},
        {"my.docs/README", "my.docs/README_.zxb", "my.docs/README"},
        {"my_dir/notes.md", "my_dir/notes_md.zxb", "my_dir/notes.md"},
        {"file.", "file_.zxb", "file"},
        {"README", "README_.zxb", "README"},
    };
    MakeFolder("my.docs");
    MakeFolder("my_dir");
    std::size_t length = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Plain);
        const std::string text = SampleText(length += 37);
        WriteFile(Path(c.Plain), text);

        TRun run = Run({c.Plain, "secret"});
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors + run.Output, "");
        EXPECT_FALSE(Exists(Path(c.Plain)));
        ASSERT_TRUE(Exists(Path(c.Encrypted)));
        const std::string coded = ReadFile(Path(c.Encrypted));
        EXPECT_EQ(coded.size(), text.size());
        EXPECT_NE(coded, text);

        run = Run({c.Encrypted, "secret"});
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_FALSE(Exists(Path(c.Encrypted)));
        ASSERT_TRUE(Exists(Path(c.Decrypted)));
        EXPECT_EQ(ReadFile(Path(c.Decrypted)), text);
        ::unlink(Path(c.Decrypted).c_str());
    }
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"my.docs", "my_dir"})) << "nothing left behind";
}

// The temporary file's name is longer than its target's; a target at the
// file system's limit must work all the same.
TEST_F(CommandLine, ATargetNameAtTheLimitOfTheFileSystemRoundTrips)
{
    const std::string plain = std::string(249, 'n') + ".t";
    const std::string encrypted = std::string(249, 'n') + "_t.zxb";
    ASSERT_EQ(encrypted.size(), 255u);
    WriteFile(Path(plain), "at the limit");
    TRun run = Run({plain, "key"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{encrypted});
    run = Run({encrypted, "key"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(ReadFile(Path(plain)), "at the limit");
}

TEST_F(CommandLine, DecryptsAnyLetterCaseOfTheEndingAndNamesWithoutAnUnderscore)
{
    MakeFolder("my_dir");
    WriteFile(Path("PLAN.TXT"), "upper case");
    WriteFile(Path("my_dir/x"), "no underscore in the name");
    ASSERT_EQ(Run({"PLAN.TXT", "k"}).ExitStatus, 0);
    ASSERT_EQ(::rename(Path("PLAN_TXT.zxb").c_str(), Path("PLAN_TXT.ZXB").c_str()), 0);
    ASSERT_EQ(Run({"my_dir/x", "k"}).ExitStatus, 0);

    EXPECT_EQ(Run({"PLAN_TXT.ZXB", "k"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("PLAN.TXT")), "upper case");
    // my_dir/x_.zxb renamed to my_dir/x.zxb still comes back as my_dir/x.
    ASSERT_EQ(::rename(Path("my_dir/x_.zxb").c_str(), Path("my_dir/x.zxb").c_str()), 0);
    EXPECT_EQ(Run({"my_dir/x.zxb", "k"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("my_dir/x")), "no underscore in the name");
}

// ---------------------------------------------------------------- the bytes

TEST_F(CommandLine, WritesTheLegacyFormatByteForByte)
{
    std::string data(100, '\0');
    std::iota(data.begin(), data.end(), '\0');
    WriteFile(Path("data.bin"), data);
    ASSERT_EQ(Run({"data.bin", "secret"}).ExitStatus, 0);
    const std::string coded = ReadFile(Path("data_bin.zxb"));
    EXPECT_EQ(test::ToHex(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size()),
              "4cb2633b11df697bb0208acbeb8e7e15d40e53eb4ac59fb579df8e446f74a3832d6ca3d9d351811d0f7135d5fa724d4b"
              "81a57fcffddbb2f35d33ebb57936a06a2a6339f02573586d3e50c2d442c1e192a7d5ac044f62e2fec36694c730bae514"
              "ec183dbc");
}

// ---------------------------------------------------------------- the pass phrase

// "plan.txt" gives "plan_txt.zxb", "program" "program_.zxb".
std::string EncryptedName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name + "_.zxb"
                                    : name.substr(0, dot) + "_" + name.substr(dot + 1) + ".zxb";
}

// Every name in a folder with what it holds.
std::map<std::string, std::string> Contents(const test::TTempFolder& folder)
{
    std::map<std::string, std::string> contents;
    for (const std::string& name : folder.Names())
        contents[name] = ReadFile(folder / name);
    return contents;
}

std::string Refusal(const std::string& path)
{
    return std::string("kestrale: ") + path +
           ": the pass phrase does not seem to be the one this file was encrypted with (its start decrypts "
           "to "
           "random bytes); nothing was written\n"
           "kestrale: " +
           path +
           ": if it really holds random bytes, decrypt it anyway with: kestrale --no-check --ask FILE "
           "(the encrypted file stays beside what it gives)\n";
}

// Real files of several kinds: a wrong pass phrase leaves the folder byte for
// byte as it was and says so; the right one decrypts them exactly.
TEST_F(CommandLine, AWrongPassPhraseIsRefusedAndChangesNothing)
{
    struct TCase {
        const char* Name;
        std::string Content;
    };
    const TCase cases[] = {
        {"short-note.txt", SampleText(64)},
        {"minutes.txt", SampleText(5000)},
        {"photo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string(3000, '\x7F')},
        {"program", ReadFile(Program)},
        {"disk.img", std::string(70000, '\0')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path(c.Name), c.Content);
        ASSERT_EQ(Run({c.Name, "right"}).ExitStatus, 0);
        const std::string encrypted = EncryptedName(c.Name);
        const auto before = Contents(Folder);

        const TRun wrong = Run({encrypted, "wrong"});
        EXPECT_EQ(wrong.ExitStatus, 1);
        EXPECT_EQ(wrong.Errors, Refusal(encrypted));
        EXPECT_EQ(Contents(Folder), before) << "the folder changed";

        const TRun right = Run({encrypted, "right"});
        EXPECT_EQ(right.ExitStatus, 0) << right.Errors;
        EXPECT_EQ(right.Errors, "");
        EXPECT_EQ(ReadFile(Path(c.Name)), c.Content);
        EXPECT_FALSE(Exists(Path(encrypted)));
        ::unlink(Path(c.Name).c_str());
    }
}

// Below 16 bytes text cannot be told from random bytes, nor random bytes
// from text below about 20: the file is decrypted and its only copy kept. At
// no length does a wrong pass phrase cost the encrypted file.
TEST_F(CommandLine, AnEncryptedFileOfAnyLengthSurvivesAWrongPassPhrase)
{
    WriteFile(Path("wrong"), "wrong\n");
    for (std::size_t length = 1; length <= 70; ++length) {
        SCOPED_TRACE(length);
        const std::string text = SampleText(length);
        WriteFile(Path("n.txt"), text);
        ASSERT_EQ(Run({"n.txt", "right"}).ExitStatus, 0);
        const std::string encrypted = ReadFile(Path("n_txt.zxb"));

        const TRun wrong = Run({"--passphrase-file", "wrong", "n_txt.zxb"});
        EXPECT_EQ(ReadFile(Path("n_txt.zxb")), encrypted);
        ::unlink(Path("n.txt").c_str());

        const TRun right = Run({"n_txt.zxb", "right"});
        EXPECT_EQ(right.ExitStatus, 0) << right.Errors;
        EXPECT_EQ(ReadFile(Path("n.txt")), text);
        if (length <= 20) {
            EXPECT_EQ(wrong.ExitStatus, 0) << wrong.Errors;
            const std::string kept = std::string("kestrale: n_txt.zxb: kept, as at ") +
                                     std::to_string(length) + (length == 1 ? " byte" : " bytes") +
                                     " it is too short to tell whether the pass phrase was right; delete it "
                                     "once n.txt is what you expected\n";
            EXPECT_EQ(wrong.Errors, kept);
            // From 16 bytes on the right pass phrase's text is told as text.
            EXPECT_EQ(right.Errors, length < 16 ? kept : "");
            EXPECT_EQ(Exists(Path("n_txt.zxb")), length < 16);
        } else {
            EXPECT_EQ(wrong.ExitStatus, 1);
            EXPECT_EQ(wrong.Errors, Refusal("n_txt.zxb"));
            EXPECT_FALSE(Exists(Path("n_txt.zxb")));
        }
        ::unlink(Path("n.txt").c_str());
        ::unlink(Path("n_txt.zxb").c_str());
    }
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"wrong"});
}

// Data that really is random is refused under the right pass phrase too;
// --no-check decrypts it, and decrypts with a wrong pass phrase as the legacy
// tool did: into other bytes, which that pass phrase encrypts back to the
// very same file. Without a verdict on the pass phrase the encrypted file
// may be the only copy left, so it stays, and a line says so.
TEST_F(CommandLine, NoCheckDecryptsWhatLooksRandomAndKeepsTheEncryptedFile)
{
    const test::TBytes random = test::RandomBytes(10000);
    const std::string noise(random.begin(), random.end());
    WriteFile(Path("noise.bin"), noise);
    WriteFile(Path("right"), "right\n");
    WriteFile(Path("wrong"), "wrong\n");
    ASSERT_EQ(Run({"--passphrase-file", "right", "noise.bin"}).ExitStatus, 0);
    const std::string encrypted = ReadFile(Path("noise_bin.zxb"));

    TRun run = Run({"--passphrase-file", "right", "noise_bin.zxb"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, Refusal("noise_bin.zxb"));
    run = Run({"--no-check", "--passphrase-file", "right", "noise_bin.zxb"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(ReadFile(Path("noise.bin")), noise);
    EXPECT_EQ(ReadFile(Path("noise_bin.zxb")), encrypted);
    EXPECT_EQ(run.Errors, "kestrale: noise_bin.zxb: kept, as the pass phrase was not checked; delete it once "
                          "noise.bin is what you expected\n");
    ASSERT_EQ(::unlink(Path("noise_bin.zxb").c_str()), 0);

    WriteFile(Path("plan.txt"), SampleText(5000));
    ASSERT_EQ(Run({"--passphrase-file", "right", "plan.txt"}).ExitStatus, 0);
    const std::string plan = ReadFile(Path("plan_txt.zxb"));
    run = Run({"--passphrase-file", "wrong", "--no-check", "plan_txt.zxb"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(ReadFile(Path("plan.txt")), SampleText(5000));
    EXPECT_EQ(ReadFile(Path("plan_txt.zxb")), plan) << "the only copy of the text is kept";
    // The file the wrong pass phrase gave encrypts back to the very same
    // file under it, so the pair is taken for a run's leftover and settled.
    run = Run({"--passphrase-file", "wrong", "plan.txt"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(ReadFile(Path("plan_txt.zxb")), plan);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"noise.bin", "plan_txt.zxb", "right", "wrong"}));
}

// In a list, a refused file is a failure like any other: nothing after it
// starts, and with a wrong pass phrase for all of them nothing changes.
TEST_F(CommandLine, AWrongPassPhraseOnAListChangesNoFile)
{
    WriteFile(Path("right"), "right\n");
    WriteFile(Path("wrong"), "wrong\n");
    std::vector<std::string> arguments = {"--passphrase-file", "right"};
    for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5"}) {
        WriteFile(Path(name + std::string(".txt")), SampleText(100 + 3000 * arguments.size()));
        arguments.push_back(name + std::string(".txt"));
    }
    ASSERT_EQ(RunFilesAtOnce(2, arguments).ExitStatus, 0);
    const auto before = Contents(Folder);
    arguments = {"--passphrase-file", "wrong"};
    for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5"})
        arguments.push_back(name + std::string("_txt.zxb"));
    const TRun run = RunFilesAtOnce(2, arguments);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(Contents(Folder), before);
    EXPECT_EQ(run.Errors.rfind(Refusal("f0_txt.zxb"), 0), 0u) << run.Errors;
}

// --check says for each file whether the pass phrase fits, and writes nothing.
TEST_F(CommandLine, CheckSaysWhetherThePassPhraseFitsAndWritesNothing)
{
    WriteFile(Path("right"), "right\n");
    WriteFile(Path("wrong"), "wrong\n");
    WriteFile(Path("letter.txt"), SampleText(3000));
    WriteFile(Path("tiny.txt"), "hi");
    const test::TBytes random = test::RandomBytes(500);
    WriteFile(Path("noise.bin"), std::string(random.begin(), random.end()));
    ASSERT_EQ(Run({"--passphrase-file", "right", "letter.txt", "tiny.txt", "noise.bin"}).ExitStatus, 0);
    WriteFile(Path("plain.txt"), SampleText(100));
    const auto before = Contents(Folder);

    TRun run = Run({"--check", "--passphrase-file", "right", "letter_txt.zxb", "tiny_txt.zxb",
                    "noise_bin.zxb", "plain.txt", "missing.zxb"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output,
              "letter_txt.zxb: the pass phrase fits (it decrypts to text)\n"
              "tiny_txt.zxb: too short to tell whether the pass phrase fits\n"
              "noise_bin.zxb: the pass phrase does not seem to fit (its start decrypts to random bytes)\n");
    EXPECT_EQ(run.Errors, "kestrale: plain.txt: is not an encrypted file (its name does not end in .zxb)\n"
                          "kestrale: missing.zxb: No such file or directory\n");
    EXPECT_EQ(Contents(Folder), before);

    run = Run({"--passphrase-file", "right", "--check", "letter_txt.zxb"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    run = Run({"--passphrase-file", "wrong", "--check", "letter_txt.zxb"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output,
              "letter_txt.zxb: the pass phrase does not seem to fit (its start decrypts to random bytes)\n");
    EXPECT_EQ(Contents(Folder), before);

    run = Run({"--check", "--no-check", "--passphrase-file", "right", "letter_txt.zxb"});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Errors.rfind("kestrale: give either --check or --no-check\n", 0), 0u) << run.Errors;
}

TEST_F(CommandLine, KeysWithWindows1252BytesWhereTheyExist)
{
    const std::string text = "an umlaut in the pass phrase";
    WriteFile(Path("plan.txt"), text);
    ASSERT_EQ(Run({"plan.txt", "Schl\xC3\xBCssel"}).ExitStatus, 0); // typed as UTF-8
    ASSERT_EQ(Run({"plan_txt.zxb", "Schl\xFCssel"}).ExitStatus, 0); // the raw legacy bytes
    EXPECT_EQ(ReadFile(Path("plan.txt")), text);

    // Outside Windows-1252 the UTF-8 bytes are the key.
    ASSERT_EQ(Run({"plan.txt", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"}).ExitStatus, 0);
    ASSERT_EQ(Run({"plan_txt.zxb", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("plan.txt")), text);
}

// ---------------------------------------------------------------- failures

using test::ActAsOrdinaryUser;

const std::string& ProgramForOrdinaryUser() { return test::ProgramForOrdinaryUser(Program); }

// The signal the limit raises keeps its default action (to end the
// process): the program must hold its own ground against it.
void LimitFileSizeTo(rlim_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(CommandLine, AFailedFileKeepsItsSourceLeavesNothingAndSaysWhy)
{
    ::chmod(Folder.Path().c_str(), 0777);
    MakeFolder("locked");
    MakeFolder("folder");
    WriteFile(Path("locked/plan.txt"), "in a folder nobody may write to");
    ::chmod(Path("locked").c_str(), 0555);
    WriteFile(Path("secret.txt"), "nobody may read this");
    ::chmod(Path("secret.txt").c_str(), 0);
    WriteFile(Path("big.txt"), SampleText(50000));
    WriteFile(Path("taken.txt"), "the plain file");
    WriteFile(Path("taken_txt.zxb"), "an older encrypted copy");
    WriteFile(Path("real.txt"), "behind a link");
    ASSERT_EQ(::symlink("real.txt", Path("link.txt").c_str()), 0);
    WriteFile(Path("linked.txt"), "another name holds it too");
    ASSERT_EQ(::link(Path("linked.txt").c_str(), Path("linked-copy.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    const std::string longName = std::string(250, 'n') + ".tx"; // its target's name is 257 bytes
    WriteFile(Path(longName), "a long name");
    for (const char* name : {".zxb", "_.zxb", "..."})
        WriteFile(Path(name), "a name with nothing in it");

    const struct {
        const char* File;
        std::string Reason;
        std::function<void()> Prepare;
    } cases[] = {
        {"missing.txt", "No such file or directory", {}},
        {"folder", "is a directory", {}},
        {"link.txt", "is a symbolic link, not a file", {}},
        {"taken.txt", "taken_txt.zxb already exists", {}},
        {"secret.txt", "Permission denied", ActAsOrdinaryUser},
        {"locked/plan.txt", "cannot create locked/plan_txt.zxb: Permission denied", ActAsOrdinaryUser},
        {"big.txt", "File too large", [] { LimitFileSizeTo(10000); }},
        {"linked.txt", "has 1 other link; its plain data would stay there", {}},
        {"fifo", "is not a regular file", {}},
        {longName.c_str(), "cannot create " + std::string(250, 'n') + "_tx.zxb: File name too long", {}},
        {".zxb", "leaves no name to decrypt to", {}},
        {"_.zxb", "leaves no name to decrypt to", {}},
        {"...", "is named only with dots; its encrypted name would not decrypt back to a file", {}},
    };
    const auto before = Folder.Names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const bool existed = Exists(Path(c.File));
        struct stat info;
        const bool readable = ::lstat(Path(c.File).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                              c.Reason != "Permission denied";
        const std::string content = readable ? ReadFile(Path(c.File)) : "";
        // Nothing may hang: a run that does is ended by the alarm.
        const auto prepare = [&c] {
            ::alarm(20);
            if (c.Prepare)
                c.Prepare();
        };
        const TRun run = test::RunProgram(ProgramForOrdinaryUser(), {c.File, "key"}, Folder.Path(), prepare);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Errors, "kestrale: " + std::string(c.File) + ": " + c.Reason + "\n");
        EXPECT_EQ(Exists(Path(c.File)), existed) << "the source stays";
        if (!content.empty()) {
            EXPECT_EQ(ReadFile(Path(c.File)), content);
        }
        EXPECT_EQ(Folder.Names(), before) << "no target, no temporary file";
    }
    EXPECT_EQ(ReadFile(Path("taken_txt.zxb")), "an older encrypted copy");
}

// Window mode is a program of its own; without a display it says so in one
// line instead of failing inside the window library.
void WithoutDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(name);
}

TEST_F(CommandLine, WithoutTwoArgumentsItIsWindowMode)
{
    WriteFile(Path("plan.txt"), "untouched");
    WriteFile(Path("other.txt"), "untouched too");
    // An empty file name or pass phrase is refused instead (see the usage
    // errors): an unset variable in a script must not open a window. Files
    // dropped on the program come as full paths, and the second one is not
    // a pass phrase for the first.
    const std::vector<std::string> cases[] = {{},
                                              {"plan.txt"},
                                              {Path("plan.txt"), Path("other.txt")},
                                              {Path("plan.txt"), Folder.Path() + "/"},
                                              {Path("other.txt"), Path("plan.txt"), Path("other.txt")}};
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        const TRun run = Run(arguments, WithoutDisplay);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors, "kestrale: cannot open the window: no display (DISPLAY is not set); to code files "
                              "without one: kestrale --ask FILE...\n");
    }
    EXPECT_EQ(ReadFile(Path("plan.txt")), "untouched");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"other.txt", "plan.txt"}));

    // A key that only looks like a full path is a key.
    const TRun run = Run({Path("plan.txt"), Path("no such key")}, WithoutDisplay);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"other.txt", "plan_txt.zxb"}));
}

// A display that is named but cannot be reached is the same one line, not
// an abort inside the window library.
TEST_F(CommandLine, AnUnreachableDisplayIsOneLineAndStatus2)
{
    const struct {
        const char* Variable;
        const char* Value;
    } cases[] = {{"DISPLAY", "127.0.0.1:97"}, {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "nowhere"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TRun run = Run({}, [&c] {
            WithoutDisplay();
            ::setenv(c.Variable, c.Value, 1);
        });
        EXPECT_EQ(run.Signal, 0);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors, "kestrale: cannot open the window: no display at " + std::string(c.Value) +
                                  "; to code files without one: kestrale --ask FILE...\n");
    }
}

// A name may hold a line break; the message must stay one line.
TEST_F(CommandLine, ControlCharactersInNamesAreShownEscaped)
{
    const struct {
        const char* Name;
        const char* Shown;
    } cases[] = {
        {"gone\nkestrale: forged.txt\x1b[2J", "gone\\nkestrale: forged.txt\\x1b[2J"},
        // Bytes that are no UTF-8, and the C1 control that starts a
        // terminal's commands, are shown as bytes; characters as they are.
        {"caf\xe9\xff.txt", "caf\\xe9\\xff.txt"},
        {"x\xc2\x9b" "2J.txt", "x\\xc2\\x9b2J.txt"},
        {"\xed\xa0\x80\xc0\xaf.txt", "\\xed\\xa0\\x80\\xc0\\xaf.txt"}, // a surrogate, an overlong slash
        {"R\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91.txt", "R\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        const TRun run = Run({c.Name, "key"});
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Errors, "kestrale: " + std::string(c.Shown) + ": No such file or directory\n");
    }
}

TEST_F(CommandLine, LoadsNoWindowLibrary)
{
    // The dynamic loader lists what it would load instead of running.
    const TRun run = Run({"plan.txt", "key"}, [] { ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1); });
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_NE(run.Output.find("libc.so"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("libQt"), std::string::npos) << run.Output;
}

// ---------------------------------------------------------------- options

TEST_F(CommandLine, PassPhraseFileStopsAtTheFirstFailure)
{
    WriteFile(Path("phrase"), "from a file\r\nsecond line ignored\n");
    WriteFile(Path("a.txt"), "first");
    WriteFile(Path("c.txt"), "third");
    const TRun run = RunFilesAtOnce(1, {"--passphrase-file", "phrase", "a.txt", "missing.txt", "c.txt"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, "kestrale: missing.txt: No such file or directory\n"
                          "kestrale: c.txt was not started, as the run stopped\n");
    EXPECT_TRUE(Exists(Path("a_txt.zxb")));
    EXPECT_EQ(ReadFile(Path("c.txt")), "third");

    // The same key as the legacy form with the first line as KEY.
    EXPECT_EQ(Run({"a_txt.zxb", "from a file"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), "first");
}

// Two files at once: the one beside the failure finishes, the one after it
// never starts, and standard error says both, in the order of the files.
TEST_F(CommandLine, SeveralFilesAtOnceReportEveryOutcomeInOrder)
{
    WriteFile(Path("phrase"), "key");
    const std::string large = SampleText(8 << 20);
    WriteFile(Path("large.txt"), large);
    WriteFile(Path("last.txt"), "last");
    const TRun run = RunFilesAtOnce(2, {"--passphrase-file", "phrase", "missing.txt", "large.txt", "last.txt"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, "kestrale: missing.txt: No such file or directory\n"
                          "kestrale: large.txt: finished into large_txt.zxb, as it was under way when the run "
                          "stopped\n"
                          "kestrale: last.txt was not started, as the run stopped\n");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large_txt.zxb", "last.txt", "phrase"}));

    // All at once, all coded: nothing said.
    const TRun back = RunFilesAtOnce(2, {"--passphrase-file", "phrase", "large_txt.zxb", "last.txt"});
    EXPECT_EQ(back.ExitStatus, 0);
    EXPECT_EQ(back.Errors, "");
    EXPECT_EQ(ReadFile(Path("large.txt")), large);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large.txt", "last_txt.zxb", "phrase"}));
}

// One job codes the files in turn, each under a freshly set key: the same
// bytes give the same file whatever came before them.
TEST_F(CommandLine, OneRunCodesEachFileAfreshFromTheKey)
{
    WriteFile(Path("phrase"), "same key");
    WriteFile(Path("first.txt"), SampleText(10003));
    WriteFile(Path("second.txt"), SampleText(10003));
    ASSERT_EQ(Run({"--passphrase-file", "phrase", "first.txt", "second.txt"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("first_txt.zxb")), ReadFile(Path("second_txt.zxb")));
    WriteFile(Path("alone.txt"), SampleText(10003));
    ASSERT_EQ(Run({"alone.txt", "same key"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("alone_txt.zxb")), ReadFile(Path("second_txt.zxb")));
}

// --keep leaves the file coded from beside the new one, which is made as
// safely as ever; a forced direction refuses, before anything is done, every
// file whose name says the other one.
TEST_F(CommandLine, KeepAndAForcedDirectionDoWhatTheySay)
{
    WriteFile(Path("phrase"), "secret");
    WriteFile(Path("a.txt"), "the letter");
    TRun run = Run({"-k", "--passphrase-file", "phrase", "a.txt"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb", "phrase"}));
    EXPECT_EQ(ReadFile(Path("a.txt")), "the letter");
    ::unlink(Path("a.txt").c_str());
    run = Run({"--keep", "--passphrase-file", "phrase", "a_txt.zxb"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(ReadFile(Path("a.txt")), "the letter") << "kept, and decrypted as without --keep";
    EXPECT_TRUE(Exists(Path("a_txt.zxb")));
    ::unlink(Path("a_txt.zxb").c_str());

    WriteFile(Path("b_txt.zxb"), "looks encrypted");
    const struct {
        std::vector<std::string> Arguments;
        std::string Says;
    } refused[] = {
        {{"-e", "--passphrase-file", "phrase", "a.txt", "b_txt.zxb"},
         "kestrale: b_txt.zxb: its name ends in .zxb, so it is taken for an encrypted file; to encrypt it again, "
         "rename it first\nkestrale: nothing was done\n"},
        {{"--decrypt", "--passphrase-file", "phrase", "b_txt.zxb", "a.txt"},
         "kestrale: a.txt: its name does not end in .zxb, so it is not an encrypted file\nkestrale: nothing was "
         "done\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Arguments[0]);
        run = Run(c.Arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors, c.Says);
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "b_txt.zxb", "phrase"})) << "nothing was done";
    }
    // Clustered, and in the direction the names fit.
    run = Run({"-ke", "--passphrase-file", "phrase", "a.txt"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb", "b_txt.zxb", "phrase"}));
}

// --recursive with a direction codes every regular file below the folders
// given whose name fits, never through a link, and says what it did.
TEST_F(CommandLine, RecursiveCodesTheFilesBelowThatFitWithoutFollowingLinks)
{
    const std::string text = "a letter long enough to be judged as text\n";
    WriteFile(Path("phrase"), "secret");
    MakeFolder("d");
    MakeFolder("d/sub");
    MakeFolder("d/.hidden");
    MakeFolder("elsewhere");
    for (const char* name : {"d/a.txt", "d/sub/b.txt", "d/.hidden/c.txt", "elsewhere/e.txt", "outside.txt"})
        WriteFile(Path(name), text);
    WriteFile(Path("d/z_txt.zxb"), "already encrypted, and left alone by -e");
    ASSERT_EQ(::symlink("../outside.txt", Path("d/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", Path("d/folder-link").c_str()), 0);

    TRun run = Run({"-re", "--passphrase-file", "phrase", "d"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "kestrale: 3 files encrypted\n");
    for (const char* name : {"d/a_txt.zxb", "d/sub/b_txt.zxb", "d/.hidden/c_txt.zxb"})
        EXPECT_TRUE(Exists(Path(name))) << name;
    EXPECT_EQ(ReadFile(Path("d/z_txt.zxb")), "already encrypted, and left alone by -e");
    EXPECT_EQ(ReadFile(Path("outside.txt")), text) << "a link was followed";
    EXPECT_EQ(ReadFile(Path("elsewhere/e.txt")), text) << "a link to a folder was followed";

    // Back again, with -k: every source stays, and a file given by name
    // beside the folder is coded too. The folder's last file, z_txt.zxb, is
    // no real encrypted file and fails after every other has started.
    WriteFile(Path("named_txt.zxb"), ReadFile(Path("d/a_txt.zxb")));
    run = Run({"--recursive", "--decrypt", "--keep", "--passphrase-file", "phrase", "named_txt.zxb", "d"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(ReadFile(Path("d/sub/b.txt")), text);
    EXPECT_EQ(ReadFile(Path("named.txt")), text);
    EXPECT_TRUE(Exists(Path("d/sub/b_txt.zxb"))) << "kept";
    EXPECT_NE(run.Errors.find("d/z_txt.zxb: "), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("kestrale: 4 of 5 files decrypted (1 failed or cancelled, 0 not started)\n"),
              std::string::npos)
        << run.Errors;
}

// What a walk cannot look into is said and makes the run fail, and a file
// named twice, given and found below a folder given, is coded once.
TEST_F(CommandLine, RecursiveSaysWhatItLeftAloneAndCodesAFileNamedTwiceOnce)
{
    const std::string text = "a letter long enough to be judged as text\n";
    ::chmod(Folder.Path().c_str(), 0777);
    for (const char* name : {"d", "d/sub", "d/shut"})
        MakeFolder(name);
    WriteFile(Path("phrase"), "secret");
    for (const char* name : {"d/a.txt", "d/sub/b.txt", "d/shut/c.txt"})
        WriteFile(Path(name), text);
    for (const char* name : {"phrase", "d", "d/sub", "d/shut", "d/a.txt", "d/sub/b.txt", "d/shut/c.txt"})
        ASSERT_EQ(::chown(Path(name).c_str(), test::OrdinaryUser, test::OrdinaryUser), 0) << name;
    // Listed, but not to be entered: its files cannot even be looked at.
    ::chmod(Path("d/shut").c_str(), 0600);

    const TRun run = test::RunProgram(ProgramForOrdinaryUser(),
                                      {"-re", "--passphrase-file", "phrase", "d/sub/b.txt", "d"}, Folder.Path(),
                                      ActAsOrdinaryUser);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, "kestrale: d/sub/b.txt: named more than once; it is coded once\n"
                          "kestrale: d/shut: cannot be entered (Permission denied); the files in it were left alone\n"
                          "kestrale: 2 files encrypted\n");
    EXPECT_TRUE(Exists(Path("d/a_txt.zxb")));
    EXPECT_TRUE(Exists(Path("d/sub/b_txt.zxb")));
    EXPECT_FALSE(Exists(Path("d/sub/b.txt")));
    ::chmod(Path("d/shut").c_str(), 0700);
    EXPECT_EQ(ReadFile(Path("d/shut/c.txt")), text);
}

// A run through many folders holds some open until their deletions are
// flushed: never so many that its files find no descriptor left.
TEST_F(CommandLine, RecursiveThroughManyFoldersUnderALowLimitOfOpenFiles)
{
    WriteFile(Path("phrase"), "secret");
    MakeFolder("d");
    for (int i = 0; i < 40; ++i) {
        MakeFolder("d/" + std::to_string(i));
        WriteFile(Path("d/" + std::to_string(i) + "/a.txt"), "a letter long enough to be judged as text\n");
    }
    const TRun run = test::RunProgram(KESTRALE_SEAMED, {"-re", "--passphrase-file", "phrase", "d"}, Folder.Path(), [] {
        ::setenv("KESTRALE_FILES_AT_ONCE", "2", 1);
        const rlimit limit{40, 40};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "kestrale: 40 files encrypted\n");
}

// Below the longest path the system names, a file could be found but never
// opened by its path: the walk says where it stopped. A temporary file of
// another run under way is that run's, not the user's.
TEST_F(CommandLine, RecursiveSaysWhereAPathGrowsTooLongAndLeavesOtherRunsFilesAlone)
{
    const std::string text = "a letter long enough to be judged as text\n";
    WriteFile(Path("phrase"), "secret");
    MakeFolder("d");
    WriteFile(Path("d/a.txt"), text);
    WriteFile(Path("d/.other.txt.kestrale-Ab3dEf.tmp"), "another run's file under way");
    // Deep enough that the last folder's path is longer than PATH_MAX; made
    // and removed from folder to folder, as no path reaches the bottom.
    const std::string step(200, 'x');
    std::vector<int> chain{::open(Path("d").c_str(), O_RDONLY | O_DIRECTORY)};
    std::size_t length = Path("d").size();
    while (length <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(chain.back(), step.c_str(), 0700), 0);
        chain.push_back(::openat(chain.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(chain.back(), 0);
        length += 1 + step.size();
    }
    const int deep = ::openat(chain.back(), "deep.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(deep, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(deep);

    const TRun run = Run({"-re", "--passphrase-file", "phrase", "d"});
    EXPECT_EQ(run.ExitStatus, 1);
    const std::vector<std::string> lines = test::Lines(run.Errors);
    ASSERT_EQ(lines.size(), 2u) << run.Errors;
    EXPECT_TRUE(lines[0].starts_with("kestrale: " + std::string("d/") + step + "/")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(": File name too long; the files in it were left alone")) << lines[0];
    EXPECT_EQ(lines[1], "kestrale: 1 file encrypted");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"d", "phrase"}));
    std::vector<std::string> inD;
    for (const auto& entry : std::filesystem::directory_iterator(Path("d")))
        inD.push_back(entry.path().filename().string());
    std::sort(inD.begin(), inD.end());
    EXPECT_EQ(inD, (std::vector<std::string>{".other.txt.kestrale-Ab3dEf.tmp", "a_txt.zxb", step}));
    char back[64] = {};
    const int file = ::openat(chain.back(), "deep.txt", O_RDONLY);
    EXPECT_EQ(::read(file, back, sizeof back), static_cast<ssize_t>(text.size())) << "the deep file is untouched";
    ::close(file);

    ::unlinkat(chain.back(), "deep.txt", 0);
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        ::close(chain[i]);
        ::unlinkat(chain[i - 1], step.c_str(), AT_REMOVEDIR);
    }
    ::close(chain[0]);
}

TEST_F(CommandLine, UsageErrorsExitWith2AndCodeNothing)
{
    WriteFile(Path("phrase"), "p");
    WriteFile(Path("a.txt"), "first");
    WriteFile(Path("b.txt"), "second");
    const struct {
        std::vector<std::string> Arguments;
        const char* Says; // a part of the first line
    } cases[] = {
        {{"--frobnicate", "a.txt"}, "unknown option --frobnicate"},
        {{"--ask", "--passphrase-file", "phrase", "a.txt"}, "either --ask or --passphrase-file"},
        {{"--passphrase-file", "phrase"}, "no file given"},
        {{"--passphrase-file"}, "needs a path"},
        {{"--passphrase-file=", "a.txt"}, "needs a path"},
        {{"--passphrase-file", "", "a.txt"}, "needs a path"},
        // Which of two would be meant cannot be known.
        {{"--passphrase-file", "phrase", "--passphrase-file=other", "a.txt"}, "--passphrase-file is given twice"},
        {{"--ask"}, "no file given"},
        // What a shell makes of "kestrale *.txt KEY", and options typed last:
        // neither may key a file with a word nobody meant as the pass phrase.
        {{"a.txt", "b.txt", "KEY"}, "FILE KEY takes one file and its key"},
        {{"a.txt", "--ask"}, "--ask is an option"},
        {{"a.txt", "--passphrase-file=phrase"}, "--passphrase-file=phrase is an option"},
        // The key's only copy must never be encrypted under itself.
        {{"--passphrase-file", "phrase", "a.txt", "phrase"}, "phrase: is the pass-phrase file; nothing was done"},
        // An unset variable in a script: never a window, never an empty key.
        {{"a.txt", ""}, "the pass phrase is empty"},
        {{"", "KEY"}, "an empty file name"},
        {{"-x", "a.txt"}, "unknown option -x"},
        {{"-kq", "--ask", "a.txt"}, "unknown option -q"},
        {{"-e", "--decrypt", "--ask", "a.txt"}, "give either --encrypt or --decrypt"},
        {{"-e", "--check", "--ask", "a.txt"}, "--check judges files to decrypt"},
        {{"a.txt", "-k"}, "-k is an option"},
        {{"-r", "--ask", "a.txt"}, "--recursive needs --encrypt or --decrypt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.back());
        const TRun run = Run(c.Arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors.rfind("kestrale: ", 0), 0u) << run.Errors;
        EXPECT_NE(run.Errors.substr(0, run.Errors.find('\n')).find(c.Says), std::string::npos) << run.Errors;
        // One line, and where the rest is: the help would push it off the screen.
        if (std::string(c.Says).find("is the pass-phrase file") == std::string::npos) { // a refusal of a file
            EXPECT_EQ(run.Errors.substr(run.Errors.find('\n') + 1), "Try 'kestrale --help'.\n") << run.Errors;
        }
    }
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "b.txt", "phrase"}));
    EXPECT_EQ(ReadFile(Path("phrase")), "p");

    const TRun version = Run({"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Output, "kestrale " KESTRALE_VERSION "\n");
    EXPECT_EQ(Run({"--help"}).ExitStatus, 0);
}

TEST_F(CommandLine, AFailedWriteOfHelpOrVersionIsAFailure)
{
    for (const char* option : {"--help", "--version"}) {
        const TRun run = Run({option}, [] {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, 1);
        });
        EXPECT_EQ(run.ExitStatus, 1) << option;
        EXPECT_EQ(run.Errors, "kestrale: cannot write to standard output: No space left on device\n");
    }
}

TEST_F(CommandLine, PassPhraseFilesFromOtherEditorsAndWrongOnes)
{
    const std::string plain = "the plain text of a.txt";
    WriteFile(Path("a.txt"), plain);
    // Saved by a Windows editor: UTF-8 with a byte-order mark keys as without.
    WriteFile(Path("marked"), "\xEF\xBB\xBFSchl\xC3\xBCssel\r\n");
    TRun run = Run({"--passphrase-file", "marked", "a.txt"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    ASSERT_EQ(Run({"a_txt.zxb", "Schl\xC3\xBCssel"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), plain);
    // A line ending doubled by an editor is still a line ending (found by
    // fuzzing: the key kept a carriage return).
    WriteFile(Path("doubled"), "secret\r\r\n");
    ASSERT_EQ(Run({"--passphrase-file", "doubled", "a.txt"}).ExitStatus, 0);
    ASSERT_EQ(Run({"a_txt.zxb", "secret"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), plain);

    MakeFolder("folder");
    WriteFile(Path("utf16"), std::string("\xFF\xFEk\0e\0y\0\r\0\n\0", 12));
    WriteFile(Path("utf16-unmarked"), std::string("k\0e\0y\0", 6));
    WriteFile(Path("empty"), "");
    WriteFile(Path("blank-line"), "\nthe pass phrase is the first line\n");
    WriteFile(Path("nul"), std::string("pass\0word\n", 10));
    // One byte over the longest pass phrase, which would key as its first
    // 65536 bytes if it were cut.
    WriteFile(Path("long"), std::string(65536, 'p') + "q\n");
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {"utf16", "kestrale: utf16: is UTF-16 text; save it as UTF-8\n"},
        {"utf16-unmarked", "kestrale: utf16-unmarked: is UTF-16 text; save it as UTF-8\n"},
        {"folder", "kestrale: folder: is a directory, not a pass-phrase file\n"},
        {"empty", "kestrale: empty: is empty; the pass phrase is its first line\n"},
        {"blank-line", "kestrale: the pass phrase is empty; nothing was done\n"},
        {"missing", "kestrale: missing: No such file or directory\n"},
        {"nul", "kestrale: nul: holds a NUL byte in its first line, which no pass phrase can hold\n"},
        {"long", "kestrale: long: its first line is longer than 65536 bytes, the most a pass phrase may have\n"},
    };
    for (const auto& c : cases) {
        run = Run({"--passphrase-file", c.File, "a.txt"});
        EXPECT_EQ(run.ExitStatus, 2) << c.File;
        EXPECT_EQ(run.Errors, c.Message);
    }
    EXPECT_EQ(ReadFile(Path("a.txt")), plain);

    // The longest pass phrase is taken whole: it keys as the same words
    // given as KEY.
    const std::string longest(65536, 'p');
    WriteFile(Path("longest"), longest + "\n");
    ASSERT_EQ(Run({"--passphrase-file", "longest", "a.txt"}).ExitStatus, 0);
    ASSERT_EQ(Run({"a_txt.zxb", longest}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), plain);
}

using test::EndOfInput;

TRun AskThroughTerminal(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& answers, std::string& screen)
{
    return test::RunOnTerminal(Program, arguments, folder, answers, screen);
}

TEST_F(CommandLine, AskPromptsWithoutEchoAndTwiceForEncryption)
{
    const std::string asked = "asked for on the terminal";
    WriteFile(Path("plan.txt"), asked);
    std::string screen;
    TRun run = AskThroughTerminal(Folder.Path(), {"--ask", "plan.txt"}, {"typed secret", "typed secret"}, screen);
    EXPECT_EQ(run.ExitStatus, 0) << screen;
    EXPECT_NE(screen.find("Pass phrase: "), std::string::npos);
    EXPECT_NE(screen.find("Repeat the pass phrase: "), std::string::npos);
    EXPECT_EQ(screen.find("typed secret"), std::string::npos) << "the pass phrase was echoed";
    ASSERT_TRUE(Exists(Path("plan_txt.zxb")));

    screen.clear();
    run = AskThroughTerminal(Folder.Path(), {"--ask", "plan_txt.zxb"}, {"typed secret"}, screen);
    EXPECT_EQ(run.ExitStatus, 0) << screen;
    EXPECT_EQ(screen.find("Repeat"), std::string::npos) << "decryption asks once";
    EXPECT_EQ(ReadFile(Path("plan.txt")), asked);

    screen.clear();
    // No usable pass phrase, however it comes about, is status 2: nothing
    // was done, and no file failed.
    run = AskThroughTerminal(Folder.Path(), {"--ask", "plan.txt"}, {"one", "another"}, screen);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_NE(screen.find("the two pass phrases differ"), std::string::npos) << screen;
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"plan.txt"});

    for (const std::vector<std::string>& answers : {std::vector<std::string>{EndOfInput}, {"one", EndOfInput}}) {
        screen.clear();
        run = AskThroughTerminal(Folder.Path(), {"--ask", "plan.txt"}, answers, screen);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(screen.find("kestrale: no pass phrase was entered; nothing was done"), std::string::npos) << screen;
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"plan.txt"});
    }
    screen.clear();
    run = AskThroughTerminal(Folder.Path(), {"--ask", "plan.txt"}, {"", ""}, screen);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_NE(screen.find("kestrale: the pass phrase is empty; nothing was done"), std::string::npos) << screen;
}

// ---------------------------------------------------------------- --stdout

// Whatever the source (a named file, a pipe, a file as standard input),
// standard output gets exactly the bytes the file would have held, and no
// file changes. The lengths cross a block, the judged start and a batch of
// the coder's reads.
TEST_F(CommandLine, StdoutGetsWhatTheFileWouldHoldFromANameAPipeOrAFile)
{
    WriteFile(Path("phrase"), "secret");
    for (const std::size_t length :
         {0u, 1u, 7u, 8u, 9u, 4095u, 4096u, 4097u, 1u << 20, (1u << 20) + 3, (3u << 20) + 5}) {
        SCOPED_TRACE(length);
        const std::string plain = SampleText(length);
        WriteFile(Path("a.txt"), plain);
        TRun run = Run({"-k", "--passphrase-file", "phrase", "a.txt"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
        const std::string encrypted = ReadFile(Path("a_txt.zxb"));
        const struct {
            std::vector<std::string> Arguments;
            std::function<void()> Input;
            const std::string& Wanted;
        } cases[] = {
            {{"-c", "--passphrase-file", "phrase", "a.txt"}, {}, encrypted},
            {{"-c", "--passphrase-file", "phrase", "-"}, [] { test::InputFromPipe("a.txt"); }, encrypted},
            {{"--stdout", "--passphrase-file", "phrase", "--", "-"}, [] { test::InputFromFile("a.txt"); }, encrypted},
            {{"-kcd", "--passphrase-file", "phrase", "a_txt.zxb"}, {}, plain},
            {{"-dc", "--passphrase-file", "phrase", "-"}, [] { test::InputFromPipe("a_txt.zxb"); }, plain},
            {{"-c", "-d", "--passphrase-file", "phrase", "-"}, [] { test::InputFromFile("a_txt.zxb"); }, plain},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Arguments[0] + " " + c.Arguments.back());
            run = Run(c.Arguments, c.Input);
            EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
            EXPECT_TRUE(run.Output == c.Wanted) << run.Output.size() << " bytes written";
            // Only a start too short to judge has anything to say.
            if (length >= 4096) {
                EXPECT_EQ(run.Errors, "");
            }
        }
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb", "phrase"}));
        EXPECT_EQ(ReadFile(Path("a_txt.zxb")), encrypted);
        ::unlink(Path("a_txt.zxb").c_str());
    }
}

TEST_F(CommandLine, StdoutRefusesWhatItCannotDoAndSaysWhatFailed)
{
    WriteFile(Path("phrase"), "secret");
    WriteFile(Path("wrong"), "not the secret");
    const std::string plain = SampleText(5000);
    WriteFile(Path("a.txt"), plain);
    WriteFile(Path("b.txt"), "another");
    ASSERT_EQ(Run({"-k", "--passphrase-file", "phrase", "a.txt"}).ExitStatus, 0);
    const std::string encrypted = ReadFile(Path("a_txt.zxb"));
    const auto names = Folder.Names();

    const struct {
        std::vector<std::string> Arguments;
        std::function<void()> Prepare;
        int Status;
        std::string Says; // the messages, or the start of a usage error's
        const std::string& Output;
    } cases[] = {
        {{"-c", "--check", "--passphrase-file", "phrase", "a_txt.zxb"}, {}, 2,
         "kestrale: give either --check or --stdout\n", {}},
        {{"--passphrase-file", "phrase", "-"}, {}, 2, "kestrale: reading standard input (-) needs --stdout", {}},
        {{"-c", "--passphrase-file", "phrase", "-", "--", "-"}, {}, 2, "kestrale: - (standard input) is given twice",
         {}},
        // One stream could not be parted into the files again.
        {{"-c", "--passphrase-file", "phrase", "a.txt", "b.txt"}, {}, 2,
         "kestrale: --stdout encrypts one file at a time\n", {}},
        {{"-c", "--passphrase-file", "wrong", "a_txt.zxb"}, {}, 1,
         "kestrale: a_txt.zxb: the pass phrase does not seem to be the one this file was encrypted with (its start "
         "decrypts to random bytes); nothing was written\nkestrale: a_txt.zxb: if it really holds random bytes, "
         "decrypt it anyway with: kestrale --no-check --stdout --ask FILE\n",
         {}},
        // The files after a failure would pass for the rest of the one that
        // failed.
        {{"-cd", "--passphrase-file", "phrase", "a_txt.zxb", "missing.zxb", "a_txt.zxb"}, {}, 1,
         "kestrale: missing.zxb: No such file or directory\nkestrale: a_txt.zxb was not started, as the run "
         "stopped\n",
         plain},
        {{"-c", "--passphrase-file", "/dev/stdin", "-"}, [] { test::InputFromPipe("a.txt"); }, 2,
         "kestrale: standard input: is the pass-phrase file; nothing was done\n", {}},
        {{"-c", "--passphrase-file", "phrase", "a.txt"},
         [] {
             const int full = ::open("/dev/full", O_WRONLY);
             ::dup2(full, 1);
         },
         1, "kestrale: a.txt: cannot write to standard output: No space left on device\n", {}},
        // Closed streams are the null device: the bytes would be lost, or
        // nothing read would pass for an empty file.
        {{"-c", "--passphrase-file", "phrase", "a.txt"}, [] { ::close(1); }, 2,
         "kestrale: standard output is closed; nothing was done\n", {}},
        {{"-c", "--passphrase-file", "phrase", "-"}, [] { ::close(0); }, 2,
         "kestrale: standard input is closed; nothing was done\n", {}},
        // Reading what is being appended to would never end.
        {{"-c", "--passphrase-file", "phrase", "a.txt"},
         [] {
             const int same = ::open("a.txt", O_WRONLY | O_APPEND);
             ::dup2(same, 1);
         },
         1, "kestrale: a.txt: is standard output too; nothing was written\n", {}},
        // Nor may a later input be standard output: the earlier ones would
        // already have been written into it.
        {{"-cd", "--passphrase-file", "phrase", "-", "a_txt.zxb"},
         [] {
             test::InputFromPipe("a_txt.zxb");
             const int same = ::open("a_txt.zxb", O_WRONLY | O_APPEND);
             ::dup2(same, 1);
         },
         1, "kestrale: a_txt.zxb: is standard output too; nothing was written\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.back());
        const TRun run = Run(c.Arguments, c.Prepare);
        EXPECT_EQ(run.ExitStatus, c.Status);
        EXPECT_EQ(run.Errors.substr(0, c.Says.size()), c.Says) << run.Errors;
        EXPECT_TRUE(run.Output == c.Output) << run.Output.size() << " bytes written";
        EXPECT_EQ(Folder.Names(), names);
        EXPECT_EQ(ReadFile(Path("a.txt")), plain);
        EXPECT_EQ(ReadFile(Path("a_txt.zxb")), encrypted);
    }
}

// Encrypted bytes would only scramble a terminal; a pass phrase is still
// asked on it while the data comes through a pipe.
TEST_F(CommandLine, StdoutWritesNoEncryptedBytesToATerminalButAsksThere)
{
    WriteFile(Path("phrase"), "typed secret");
    const std::string plain = SampleText(3000);
    WriteFile(Path("a.txt"), plain);
    ASSERT_EQ(Run({"-k", "--passphrase-file", "phrase", "a.txt"}).ExitStatus, 0);

    std::string screen;
    TRun run = test::RunOnTerminal(Program, {"-c", "--passphrase-file", "phrase", "a.txt"}, Folder.Path(), {},
                                   screen);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(screen, "kestrale: encrypted data is not written to a terminal; send it to a file or a pipe\r\n");

    screen.clear();
    run = test::RunOnTerminal("/bin/sh", {"-c", "cat a.txt | '" + Program + "' --ask -c - > out.zxb"}, Folder.Path(),
                              {"typed secret", "typed secret"}, screen);
    EXPECT_EQ(run.ExitStatus, 0) << screen;
    EXPECT_EQ(ReadFile(Path("out.zxb")), ReadFile(Path("a_txt.zxb")));

    // Plain text may go to the terminal.
    screen.clear();
    run = test::RunOnTerminal(Program, {"-cd", "--passphrase-file", "phrase", "out.zxb"}, Folder.Path(), {}, screen);
    EXPECT_EQ(run.ExitStatus, 0) << screen;
    EXPECT_EQ(screen, plain);
}

// ---------------------------------------------------------------- standard streams

// "f<number><ending>", built by appending (gcc 12 warns wrongly about a
// string literal added to a temporary string).
std::string Numbered(std::size_t number, const char* ending)
{
    std::string name = "f";
    name += std::to_string(number);
    name += ending;
    return name;
}

// Files of several sizes, each with a leftover of a stopped run beside its
// target, so that every file has a line to say.
std::vector<std::string> FilesWithLeftovers(const test::TTempFolder& folder, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = Numbered(i, ".bin");
        WriteFile(folder / name, SampleText(1000 + i * 70001));
        std::string leftover = ".";
        leftover += Numbered(i, "_bin.zxb.kestrale-Ab12Cd.tmp");
        WriteFile(folder / leftover, "left behind");
        names.push_back(name);
    }
    return names;
}

// A standard stream that was closed is no file's number: while the files are
// written, each closed stream is the null device, so no line meant for
// standard error can land in a file being written. Several files at once,
// each with a line to say, and every file whole afterwards.
TEST_F(CommandLine, ClosedStandardStreamsAreNotWrittenIntoFiles)
{
    const struct {
        const char* Case;
        std::vector<int> Closed;
    } cases[] = {{"standard error closed", {2}}, {"all three closed", {0, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::TTempFolder folder;
        WriteFile(folder / "phrase", "key");
        const auto names = FilesWithLeftovers(folder, 6);
        std::vector<std::string> originals;
        std::vector<std::string> arguments{"--passphrase-file", "phrase"};
        for (const auto& name : names) {
            originals.push_back(ReadFile(folder / name));
            arguments.push_back(name);
        }
        // What each closed stream is while a file is open for writing.
        std::vector<std::string> seen;
        const TRun run = test::RunProgram(
            KESTRALE_SEAMED, arguments, folder.Path(),
            [&] {
                ::setenv("KESTRALE_FILES_AT_ONCE", "3", 1);
                ::setenv("KESTRALE_STOP_AT", "opened", 1);
                for (const int stream : c.Closed)
                    ::close(stream);
            },
            [&](int process) {
                for (const int stream : c.Closed) {
                    const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(stream);
                    char target[4096] = {};
                    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                    seen.push_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "closed");
                }
            });
        EXPECT_EQ(run.Signal, 0);
        EXPECT_EQ(run.ExitStatus, 0) << "a closed stream is the caller's choice to hear nothing";
        ASSERT_FALSE(seen.empty());
        for (const auto& target : seen) {
            EXPECT_EQ(target, "/dev/null");
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string coded = Numbered(i, "_bin.zxb");
            ASSERT_TRUE(Exists(folder / coded)) << coded;
            EXPECT_EQ(ReadFile(folder / coded).size(), originals[i].size()) << coded << " holds more than its data";
        }
        std::vector<std::string> back{"--passphrase-file", "phrase"};
        for (std::size_t i = 0; i < names.size(); ++i)
            back.push_back(Numbered(i, "_bin.zxb"));
        ASSERT_EQ(test::RunProgram(Program, back, folder.Path()).ExitStatus, 0);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(ReadFile(folder / names[i]), originals[i]) << names[i];
    }
}

// A reader that goes away (`kestrale ... 2>&1 | head -c1`) ends no run
// halfway: every file is finished properly, nothing temporary is left, and
// the status says that lines were lost.
TEST_F(CommandLine, AStandardErrorPipeWithoutReaderEndsNoRun)
{
    WriteFile(Path("phrase"), "key");
    const auto names = FilesWithLeftovers(Folder, 4);
    std::vector<std::string> originals;
    std::vector<std::string> arguments{"--passphrase-file", "phrase"};
    for (const auto& name : names) {
        originals.push_back(ReadFile(Path(name)));
        arguments.push_back(name);
    }
    const auto closedPipe = [] {
        // As a shell leaves it: SIGPIPE as the default, the reader gone.
        std::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(125);
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
    };
    const TRun run = Run(arguments, closedPipe);
    EXPECT_EQ(run.Signal, 0) << "ended by its signal";
    EXPECT_EQ(run.ExitStatus, 1) << "the lines about the leftovers could not be said";
    std::vector<std::string> coded;
    for (std::size_t i = 0; i < names.size(); ++i)
        coded.push_back(Numbered(i, "_bin.zxb"));
    std::vector<std::string> expected = coded;
    expected.push_back("phrase");
    EXPECT_EQ(Folder.Names(), expected);

    // Nothing to say, nothing lost: success.
    std::vector<std::string> decrypting{"--passphrase-file", "phrase"};
    decrypting.insert(decrypting.end(), coded.begin(), coded.end());
    const TRun back = Run(decrypting, closedPipe);
    EXPECT_EQ(back.Signal, 0);
    EXPECT_EQ(back.ExitStatus, 0);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(Path(names[i])), originals[i]) << names[i];
}

// ---------------------------------------------------------------- interrupts

// Starts the program in folder without waiting for it, reading input when
// one is given; what it writes is dropped, and an alarm ends it if it hangs.
pid_t StartProgram(const std::string& folder, const std::vector<const char*>& arguments, int input = -1)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(125);
        if (input >= 0)
            ::dup2(input, 0);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::alarm(60);
        std::vector<char*> argv{const_cast<char*>(Program.c_str())};
        for (const char* argument : arguments)
            argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        ::execv(Program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits until the program waits in the open of a FIFO, for a writer.
bool WaitsForAWriter(pid_t child)
{
    const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Exists(wchan) && ReadFile(wchan) == "wait_for_partner")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(CommandLine, AnInterruptDuringCodingRemovesTheTemporaryFileAndKeepsTheSource)
{
    const std::string content = SampleText(64 << 20);
    WriteFile(Path("large.bin"), content);

    const pid_t child = StartProgram(Folder.Path(), {"large.bin", "key"});
    // Stop the program as soon as it has its output open (a file without a
    // name in the folder, or one under a temporary name), then interrupt it
    // and let it go on.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = !test::FileOpenIn(child, Folder.Path(), "large.bin").empty();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGSTOP);
    ::kill(child, SIGTERM);
    ::kill(child, SIGCONT);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(seen);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"large.bin"});
    EXPECT_EQ(ReadFile(Path("large.bin")), content);
}

// A pass-phrase file may be a pipe nobody writes to yet: each interrupt must
// end the wait, not be retried away.
TEST_F(CommandLine, AnInterruptEndsTheWaitForAPassPhrasePipe)
{
    ASSERT_EQ(::mkfifo(Path("phrase").c_str(), 0600), 0);
    WriteFile(Path("a.txt"), "plain");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = StartProgram(Folder.Path(), {"--passphrase-file", "phrase", "a.txt"});
        EXPECT_TRUE(WaitsForAWriter(child)) << "never waited for the pipe's writer";
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    }
    EXPECT_EQ(ReadFile(Path("a.txt")), "plain");
}

// A FIFO named as a file to write out waits in its open for a writer that
// may never come: an interrupt ends the wait.
TEST_F(CommandLine, AnInterruptEndsTheWaitForAFIFOToWriteOut)
{
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    WriteFile(Path("phrase"), "secret");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = StartProgram(Folder.Path(), {"-c", "--passphrase-file", "phrase", "pipe"});
        EXPECT_TRUE(WaitsForAWriter(child)) << "never waited for the FIFO's writer";
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    }
}

// Standard input may be a pipe nobody writes to any more, though it stays
// open: an interrupt must end the wait, also where the wait is on a thread
// the signal does not reach (the read ahead of the second batch).
TEST_F(CommandLine, AnInterruptEndsTheWaitForStandardInput)
{
    WriteFile(Path("phrase"), "secret");
    for (const std::size_t fed : {std::size_t{10}, (std::size_t{1} << 20) + 10}) {
        SCOPED_TRACE(fed);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = StartProgram(Folder.Path(), {"-c", "--passphrase-file", "phrase", "-"}, ends[0]);
        // Written without blocking: a program that died would otherwise
        // leave this test waiting on its own read end for ever.
        const std::string piece = SampleText(fed);
        ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
        std::size_t written = 0;
        int ended = 0;
        const auto writing = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (written < piece.size() && std::chrono::steady_clock::now() < writing &&
               ::waitpid(child, &ended, WNOHANG) == 0) {
            const ssize_t n = ::write(ends[1], piece.data() + written, piece.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(written, piece.size()) << "the program stopped reading; status " << ended;
        // Everything fed has been read: the program waits for more.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int waiting = -1;
        while (std::chrono::steady_clock::now() < deadline && ::ioctl(ends[0], FIONREAD, &waiting) == 0 &&
               waiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(waiting, 0) << "the program did not read its input";
        ::kill(child, SIGINT);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

} // namespace
} // namespace kestrale
