// kestrale.exe, the Windows build, run under Wine beside the Linux build:
// the same file and pass phrase give the same .zxb on both, each opens the
// other's files, and paths, pass phrases and failures behave as Windows users
// meet them. Wine shows the Linux file system as drive Z:.

#include "hash/SHA.h"
#include "support/Program.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <numeric>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::TRun;
using test::WriteFile;

const std::string LinuxProgram = KESTRALE_PROGRAM;
const std::string WindowsProgram = KESTRALE_WINDOWS_PROGRAM;
const std::string Wine = KESTRALE_WINE;

// The file name in a path with either separator.
std::string NameIn(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The Windows path of a Linux path, as Wine maps it.
std::string WindowsPath(const std::string& path)
{
    std::string result = "Z:" + path;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

class WindowsProgramUnderWine : public testing::Test {
protected:
    TRun RunWindows(std::vector<std::string> arguments, const std::function<void()>& prepare = {})
    {
        arguments.insert(arguments.begin(), WindowsProgram);
        TRun run = test::RunProgram(Wine, arguments, Folder.Path(), prepare);
        // Windows programs end their lines with CR LF; the checks read lines.
        for (std::size_t at = run.Errors.find('\n'); at != std::string::npos; at = run.Errors.find('\n', at + 1))
            EXPECT_TRUE(at > 0 && run.Errors[at - 1] == '\r') << "a line without CR LF in: " << run.Errors;
        std::erase(run.Errors, '\r');
        return run;
    }
    TRun RunLinux(const std::vector<std::string>& arguments)
    {
        return test::RunProgram(LinuxProgram, arguments, Folder.Path());
    }
    std::string Path(const std::string& name) const { return Folder / name; }

    test::TTempFolder Folder;
};

std::string Sha1Hex(const std::string& data)
{
    THash_SHA1 hash;
    hash.Reset();
    hash.Update(data.data(), static_cast<std::int64_t>(data.size()));
    hash.Finish();
    return test::ToHex(hash.Digest(), 20);
}

TEST_F(WindowsProgramUnderWine, WritesTheKnownAnswers)
{
    std::string bytes(100, '\0');
    std::iota(bytes.begin(), bytes.end(), '\0');
    WriteFile(Path("data.bin"), bytes);
    ASSERT_EQ(RunWindows({"data.bin", "secret"}).ExitStatus, 0);
    const std::string coded = ReadFile(Path("data_bin.zxb"));
    EXPECT_EQ(test::ToHex(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size()),
              "4cb2633b11df697bb0208acbeb8e7e15d40e53eb4ac59fb579df8e446f74a3832d6ca3d9d351811d0f7135d5fa724d4b"
              "81a57fcffddbb2f35d33ebb57936a06a2a6339f02573586d3e50c2d442c1e192a7d5ac044f62e2fec36694c730bae514"
              "ec183dbc");

    WriteFile(Path("a.bin"), std::string(4097, 'A'));
    ASSERT_EQ(RunWindows({"a.bin", "Kestrale"}).ExitStatus, 0);
    EXPECT_EQ(Sha1Hex(ReadFile(Path("a_bin.zxb"))), "1b40c9fea6fd65008a062e615adda972abd32a91");
}

// Random files and pass phrases, coded by each build and opened by the other.
TEST_F(WindowsProgramUnderWine, FilesOfEitherBuildOpenInTheOtherByteForByte)
{
    std::mt19937_64 random(test::TestSeed());
    const std::vector<std::string> phrases = {"k", "a longer pass phrase with spaces", "Schl\xC3\xBCssel",
                                              "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"};
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 4095, 4096, 4097, (1u << 20) + 3, 3u << 20};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string& phrase = phrases[i % phrases.size()];
        SCOPED_TRACE(testing::Message() << sizes[i] << " bytes, pass phrase " << phrase);
        const test::TBytes data = test::RandomBytes(random, sizes[i]);
        const std::string content(data.begin(), data.end());
        WriteFile(Path("win.dat"), content);
        WriteFile(Path("lin.dat"), content);

        ASSERT_EQ(RunWindows({"win.dat", phrase}).ExitStatus, 0);
        ASSERT_EQ(RunLinux({"lin.dat", phrase}).ExitStatus, 0);
        const std::string byWindows = ReadFile(Path("win_dat.zxb"));
        EXPECT_EQ(byWindows, ReadFile(Path("lin_dat.zxb")));

        // Each decrypts the other's; random bytes need --no-check.
        ASSERT_EQ(::rename(Path("win_dat.zxb").c_str(), Path("fromwin_dat.zxb").c_str()), 0);
        ASSERT_EQ(::rename(Path("lin_dat.zxb").c_str(), Path("fromlin_dat.zxb").c_str()), 0);
        WriteFile(Path("phrase"), phrase + "\n");
        ASSERT_EQ(RunLinux({"--no-check", "--passphrase-file", "phrase", "fromwin_dat.zxb"}).ExitStatus, 0);
        ASSERT_EQ(RunWindows({"--no-check", "--passphrase-file", "phrase", "fromlin_dat.zxb"}).ExitStatus, 0);
        EXPECT_EQ(ReadFile(Path("fromwin.dat")), content);
        EXPECT_EQ(ReadFile(Path("fromlin.dat")), content);
        // Decrypted without a verdict on the pass phrase, the encrypted
        // files stay, on either system.
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"fromlin.dat", "fromlin_dat.zxb", "fromwin.dat",
                                                            "fromwin_dat.zxb", "phrase"}));
        for (const char* name : {"fromlin.dat", "fromlin_dat.zxb", "fromwin.dat", "fromwin_dat.zxb", "phrase"})
            ::unlink(Path(name).c_str());
    }
}

// --stdout writes the very bytes the file would hold, from a named file, a
// pipe or a file as standard input: no line ending or Ctrl-Z is turned into
// anything else on the way.
TEST_F(WindowsProgramUnderWine, StdoutWritesTheBytesTheFileWouldHold)
{
    WriteFile(Path("phrase"), "secret\r\n");
    for (const std::size_t lines : {1u, 300u, 40000u}) {
        SCOPED_TRACE(lines);
        std::string plain;
        for (std::size_t i = 0; i < lines; ++i)
            plain += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\x1a\n");
        WriteFile(Path("a.txt"), plain);
        ASSERT_EQ(RunLinux({"-k", "--passphrase-file", "phrase", "a.txt"}).ExitStatus, 0);
        const std::string encrypted = ReadFile(Path("a_txt.zxb"));
        const struct {
            std::vector<std::string> Arguments;
            std::function<void()> Input;
            const std::string& Wanted;
        } cases[] = {
            {{"-c", "--passphrase-file", "phrase", "a.txt"}, {}, encrypted},
            {{"-c", "--passphrase-file", "phrase", "-"}, [] { test::InputFromPipe("a.txt"); }, encrypted},
            {{"-cd", "--passphrase-file", "phrase", "a_txt.zxb"}, {}, plain},
            {{"-cd", "--passphrase-file", "phrase", "-"}, [] { test::InputFromPipe("a_txt.zxb"); }, plain},
            {{"-cd", "--passphrase-file", "phrase", "-"}, [] { test::InputFromFile("a_txt.zxb"); }, plain},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Arguments[0] + " " + c.Arguments.back());
            const TRun run = RunWindows(c.Arguments, c.Input);
            EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
            EXPECT_TRUE(run.Output == c.Wanted) << run.Output.size() << " bytes written";
        }
        EXPECT_EQ(NamesIn(Folder.Path()), (std::vector<std::string>{"a.txt", "a_txt.zxb", "phrase"}));
        ::unlink(Path("a_txt.zxb").c_str());
    }
}

// No shell expands * and ? for a Windows program: it does it itself, for
// each file named, as the system's own programs do; /? is the help there.
TEST_F(WindowsProgramUnderWine, WildcardsAndSlashQuestionMarkAsWindowsUsersTypeThem)
{
    WriteFile(Path("phrase"), "secret\r\n");
    for (const char* name : {"g1.txt", "g2.txt", "h.txt"})
        WriteFile(Path(name), std::string("plain ") + name);
    TRun run = RunWindows({"--passphrase-file", "phrase", "g*.txt"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(NamesIn(Folder.Path()), (std::vector<std::string>{"g1_txt.zxb", "g2_txt.zxb", "h.txt", "phrase"}));

    // One file for FILE KEY, or a usage error that names how many.
    run = RunWindows({"g?_txt.zxb", "secret"});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_NE(run.Errors.find("g?_txt.zxb matches 2 files"), std::string::npos) << run.Errors;
    run = RunWindows({"H*.TXT", "secret"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_TRUE(Exists(Path("h_txt.zxb")));

    run = RunWindows({"--passphrase-file", "phrase", "none*.txt", "g1_txt.zxb"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors.rfind("kestrale: none*.txt: no file matches it\n", 0), 0u) << run.Errors;
    EXPECT_EQ(ReadFile(Path("g1.txt")), "plain g1.txt") << "the files that matched are coded";

    run = RunWindows({"/?"});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Output.rfind("Usage: kestrale FILE KEY", 0), 0u) << run.Output;
    EXPECT_NE(run.Output.find("wildcards"), std::string::npos);
    EXPECT_EQ(run.Output.find("your shell"), std::string::npos) << "a Windows console is no shell's";
}

// The pass phrase reaches the program in UTF-16, as a Windows console gives
// it: Windows-1252 bytes where every character has one, as the legacy tool
// keyed, else UTF-8.
TEST_F(WindowsProgramUnderWine, NonAsciiPassPhrasesKeyAsOnLinux)
{
    const std::string text = "an umlaut in the pass phrase";
    WriteFile(Path("plan.txt"), text);
    ASSERT_EQ(RunWindows({"plan.txt", "Schl\xC3\xBCssel"}).ExitStatus, 0);
    ASSERT_EQ(RunLinux({"plan_txt.zxb", "Schl\xFCssel"}).ExitStatus, 0); // the legacy bytes, raw
    EXPECT_EQ(ReadFile(Path("plan.txt")), text);

    ASSERT_EQ(RunWindows({"plan.txt", "\xE2\x82\xAC uro"}).ExitStatus, 0); // the euro sign is 0x80 there
    ASSERT_EQ(RunLinux({"plan_txt.zxb", "\x80 uro"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("plan.txt")), text);
}

// The check on a decryption's start, as on Linux: a wrong pass phrase
// changes nothing and is said in the same words, --check judges without
// writing, a file too short to tell keeps its encrypted copy.
TEST_F(WindowsProgramUnderWine, AWrongPassPhraseIsRefusedAsOnLinux)
{
    std::string letter;
    for (int i = 0; i < 100; ++i)
        letter += "Line " + std::to_string(i) + " of a letter.\r\n";
    WriteFile(Path("letter.txt"), letter);
    WriteFile(Path("tiny.txt"), "hi");
    WriteFile(Path("wrong"), "wrong\n");
    ASSERT_EQ(RunWindows({"letter.txt", "right"}).ExitStatus, 0);
    ASSERT_EQ(RunWindows({"tiny.txt", "right"}).ExitStatus, 0);
    const std::string encrypted = ReadFile(Path("letter_txt.zxb"));

    TRun windows = RunWindows({"letter_txt.zxb", "wrong"});
    EXPECT_EQ(windows.ExitStatus, 1);
    EXPECT_EQ(ReadFile(Path("letter_txt.zxb")), encrypted);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"letter_txt.zxb", "tiny_txt.zxb", "wrong"}));
    TRun linux = RunLinux({"letter_txt.zxb", "wrong"});
    EXPECT_EQ(windows.Errors, linux.Errors);
    EXPECT_NE(windows.Errors.find("the pass phrase does not seem to be the one this file was encrypted with"),
              std::string::npos)
        << windows.Errors;

    windows = RunWindows({"--check", "--passphrase-file", "wrong", "letter_txt.zxb", "tiny_txt.zxb"});
    EXPECT_EQ(windows.ExitStatus, 1);
    std::erase(windows.Output, '\r');
    EXPECT_EQ(windows.Output,
              RunLinux({"--check", "--passphrase-file", "wrong", "letter_txt.zxb", "tiny_txt.zxb"}).Output);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"letter_txt.zxb", "tiny_txt.zxb", "wrong"}));

    windows = RunWindows({"--passphrase-file", "wrong", "tiny_txt.zxb"});
    EXPECT_EQ(windows.ExitStatus, 0) << windows.Errors;
    EXPECT_NE(windows.Errors.find("too short to tell"), std::string::npos) << windows.Errors;
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"letter_txt.zxb", "tiny.txt", "tiny_txt.zxb", "wrong"}));

    ASSERT_EQ(RunWindows({"letter_txt.zxb", "right"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("letter.txt")), letter);
}

// Names as Windows users write them: either separator, drive letters, the
// \\?\ form, a dot or an underscore in a folder's name, any letter case of
// the ending.
TEST_F(WindowsProgramUnderWine, PathsWithEitherSeparatorAndDriveLetters)
{
    ASSERT_EQ(::mkdir(Path("my_dir.x").c_str(), 0777), 0);
    const std::string folder = WindowsPath(Path("my_dir.x"));
    const struct {
        std::string Argument; // the file, as given
        std::string Encrypted;  // the name it gets, in my_dir.x
    } cases[] = {
        {"my_dir.x\\plan.txt", "plan_txt.zxb"},
        {"my_dir.x/plan.txt", "plan_txt.zxb"},
        {".\\my_dir.x\\plan.txt", "plan_txt.zxb"},
        {folder + "\\plan.txt", "plan_txt.zxb"},
        {"Z:" + Path("my_dir.x") + "/plan.txt", "plan_txt.zxb"},
        {"\\\\?\\" + folder + "\\plan.txt", "plan_txt.zxb"},
        {"my_dir.x\\README", "README_.zxb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument);
        const std::string plain = NameIn(c.Argument);
        WriteFile(Path("my_dir.x/" + plain), "a file in a folder of its own");
        ASSERT_EQ(RunWindows({c.Argument, "k"}).ExitStatus, 0);
        EXPECT_EQ(NamesIn(Path("my_dir.x")), (std::vector<std::string>{c.Encrypted}));

        // Back, from the ending in capitals and the other separator.
        std::string upper = c.Argument.substr(0, c.Argument.size() - plain.size()) + c.Encrypted;
        upper.replace(upper.size() - 4, 4, ".ZXB");
        ASSERT_EQ(::rename(Path("my_dir.x/" + c.Encrypted).c_str(),
                           Path("my_dir.x/" + c.Encrypted.substr(0, c.Encrypted.size() - 4) + ".ZXB").c_str()),
                  0);
        ASSERT_EQ(RunWindows({upper, "k"}).ExitStatus, 0);
        EXPECT_EQ(ReadFile(Path("my_dir.x/" + plain)), "a file in a folder of its own");
        ::unlink(Path("my_dir.x/" + plain).c_str());
    }
}

TEST_F(WindowsProgramUnderWine, FailuresKeepTheFilesAndSayWhy)
{
    const TRun missing = RunWindows({"missing.txt", "k"});
    EXPECT_EQ(missing.ExitStatus, 1);
    EXPECT_EQ(missing.Errors, "kestrale: missing.txt: No such file or directory\n");

    WriteFile(Path("a.txt"), "mine");
    WriteFile(Path("a_txt.zxb"), "an older copy");
    const TRun exists = RunWindows({"a.txt", "k"});
    EXPECT_EQ(exists.ExitStatus, 1);
    EXPECT_EQ(exists.Errors, "kestrale: a.txt: a_txt.zxb already exists\n");
    EXPECT_EQ(ReadFile(Path("a.txt")), "mine");
    EXPECT_EQ(ReadFile(Path("a_txt.zxb")), "an older copy");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb"}));

    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0777), 0);
    const TRun folder = RunWindows({"sub", "k"});
    EXPECT_EQ(folder.ExitStatus, 1);
    EXPECT_EQ(folder.Errors, "kestrale: sub: is a directory\n");
    ::rmdir(Path("sub").c_str());

    // Windows drops a final dot from a name: "report..zxb" cannot decrypt to
    // "report." there.
    WriteFile(Path("report..zxb"), "coded");
    const TRun dot = RunWindows({"report..zxb", "k"});
    EXPECT_EQ(dot.ExitStatus, 1);
    EXPECT_EQ(dot.Errors,
              "kestrale: report..zxb: decrypts to a name ending in a dot or a blank, which Windows does not keep\n");
    ::unlink(Path("report..zxb").c_str());

    const TRun usage = RunWindows({"a.txt", "k", "extra"});
    EXPECT_EQ(usage.ExitStatus, 2);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb"}));
}

// A read-only file (Wine shows a file without write permission so) is coded,
// its encrypted file is read-only too, and the plain file is deleted, as
// on Linux.
TEST_F(WindowsProgramUnderWine, AReadOnlyFileIsCodedAndStaysReadOnly)
{
    WriteFile(Path("fixed.txt"), "do not change");
    ASSERT_EQ(::chmod(Path("fixed.txt").c_str(), 0444), 0);
    const TRun run = RunWindows({"fixed.txt", "k"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"fixed_txt.zxb"}));
    struct stat info;
    ASSERT_EQ(::stat(Path("fixed_txt.zxb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only, as its source was";

    ASSERT_EQ(RunWindows({"fixed_txt.zxb", "k"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("fixed.txt")), "do not change");
}

TEST_F(WindowsProgramUnderWine, SeveralFilesFromAPassPhraseFile)
{
    WriteFile(Path("phrase"), "from a file\r\n");
    WriteFile(Path("a.txt"), "first");
    const TRun run = RunWindows({"--passphrase-file", "phrase", "a.txt", "missing.txt"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_TRUE(run.Errors.starts_with("kestrale: missing.txt: No such file or directory\n")) << run.Errors;
    ASSERT_EQ(RunLinux({"a_txt.zxb", "from a file"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), "first");

    // Windows opens no folder as a file; it is refused as a folder all the same.
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0777), 0);
    const TRun folder = RunWindows({"--passphrase-file", "sub", "a.txt"});
    EXPECT_EQ(folder.ExitStatus, 2);
    EXPECT_EQ(folder.Errors, "kestrale: sub: is a directory, not a pass-phrase file\n");
    ::rmdir(Path("sub").c_str());

    // Without a console to ask on, --ask says so.
    const TRun ask = RunWindows({"--ask", "a.txt"});
    EXPECT_EQ(ask.ExitStatus, 2);
    EXPECT_EQ(ask.Errors, "kestrale: --ask needs a terminal to ask on\n");
}

// The text a console drew on a terminal: Wine's console moves the cursor
// over blanks and hides it while it draws.
std::string Drawn(const std::string& screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != '\x1b' || i + 1 >= screen.size() || screen[i + 1] != '[') {
            text += screen[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < screen.size() && !(screen[end] >= '@' && screen[end] <= '~'))
            ++end;
        if (end < screen.size() && screen[end] == 'C') // cursor forward: blanks
            text.append(static_cast<std::size_t>(std::max(1, std::atoi(screen.substr(i + 2, end - i - 2).c_str()))), ' ');
        i = end;
    }
    return text;
}

// Wine gives a program started from a terminal a console on it.
TEST_F(WindowsProgramUnderWine, AskPromptsOnTheConsoleWithoutEcho)
{
    const std::string asked = "asked for on the console";
    WriteFile(Path("plan.txt"), asked);
    std::string screen;
    TRun run = test::RunOnTerminal(Wine, {WindowsProgram, "--ask", "plan.txt"}, Folder.Path(),
                                   {"typed Schl\xC3\xBCssel", "typed Schl\xC3\xBCssel"}, screen, "\r");
    EXPECT_EQ(run.ExitStatus, 0) << screen;
    EXPECT_NE(Drawn(screen).find("Pass phrase: "), std::string::npos) << screen;
    EXPECT_NE(Drawn(screen).find("Repeat the pass phrase: "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("typed"), std::string::npos) << "the pass phrase was echoed: " << screen;
    ASSERT_EQ(RunLinux({"plan_txt.zxb", "typed Schl\xFCssel"}).ExitStatus, 0);
    EXPECT_EQ(ReadFile(Path("plan.txt")), asked);

    screen.clear();
    run = test::RunOnTerminal(Wine, {WindowsProgram, "--ask", "plan.txt"}, Folder.Path(), {"one", "another"}, screen,
                              "\r");
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_NE(Drawn(screen).find("kestrale: the two pass phrases differ; nothing was done"), std::string::npos)
        << screen;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"plan.txt"}));

    // Ctrl-C at the prompt ends the program as Ctrl-C does.
    screen.clear();
    run = test::RunOnTerminal(Wine, {WindowsProgram, "--ask", "plan.txt"}, Folder.Path(), {"\x03"}, screen, "");
    EXPECT_EQ(run.ExitStatus, 0x3A) << screen;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"plan.txt"}));
}

// The progress line is drawn over itself with a carriage return and blanks,
// which a console without escape sequences takes as well.
TEST_F(WindowsProgramUnderWine, TheProgressLineNeedsNoEscapeSequences)
{
    WriteFile(Path("phrase"), "k\r\n");
    WriteFile(Path("large.txt"), std::string(320 << 20, 'L'));
    std::string screen;
    const TRun run =
        test::RunOnTerminal(Wine, {WindowsProgram, "--passphrase-file", "phrase", "large.txt"}, Folder.Path(), {},
                            screen, "\r");
    const std::string drawn = Drawn(screen);
    const std::string start = drawn.substr(0, 300); // the line is drawn a hundred times
    EXPECT_EQ(run.ExitStatus, 0) << start;
    EXPECT_NE(drawn.find("kestrale: large.txt: "), std::string::npos) << "no progress was shown: " << start;
    EXPECT_EQ(drawn.find("[K"), std::string::npos) << "an escape sequence was drawn as text: " << start;
    EXPECT_TRUE(Exists(Path("large_txt.zxb")));
}

// Ctrl-C on the console stops the file at its next chunk: the temporary file
// goes, the source stays, and the exit code is that of a program ended by
// Ctrl-C (0xC000013A, of which Linux sees the low byte).
TEST_F(WindowsProgramUnderWine, CtrlCStopsTheRunAndKeepsTheSource)
{
    WriteFile(Path("large.bin"), std::string(256 << 20, 'L'));
    bool typed = false;
    std::string screen;
    const TRun run = test::RunOnTerminal(Wine, {WindowsProgram, "large.bin", "k"}, Folder.Path(), {}, screen, "\r",
                                         [&](int terminal) {
                                             if (typed || Folder.Names().size() < 2)
                                                 return; // not writing yet
                                             typed = ::write(terminal, "\x03", 1) == 1;
                                         });
    EXPECT_TRUE(typed) << "the temporary file never appeared";
    EXPECT_EQ(run.ExitStatus, 0x3A) << screen;
    EXPECT_NE(Drawn(screen).find("kestrale: large.bin: interrupted"), std::string::npos) << screen;
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large.bin"}));
}

// A run that is killed as it writes leaves no temporary file: until the file
// is complete, the system deletes it as it closes the dead program's handles.
TEST_F(WindowsProgramUnderWine, AKilledRunLeavesNoTemporaryFile)
{
    const std::string content(256 << 20, 'L');
    WriteFile(Path("large.bin"), content);
    // The program is found by its folder and its name, as Wine runs it in a
    // process of its own; it is killed once its temporary file has data.
    std::atomic<bool> killed = false, over = false;
    std::thread killer([&] {
        char* real = ::realpath(Folder.Path().c_str(), nullptr);
        const std::string folder = real != nullptr ? real : Folder.Path();
        std::free(real);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!killed && !over && std::chrono::steady_clock::now() < deadline) {
            bool writing = false;
            for (const auto& name : Folder.Names()) {
                std::error_code gone;
                writing = writing || (name != "large.bin" && std::filesystem::file_size(Path(name), gone) > 0 && !gone);
            }
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                if (!writing)
                    break;
                std::error_code error;
                const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
                if (error || cwd != folder || !Exists(entry.path() / "comm") ||
                    ReadFile(entry.path() / "comm") != "kestrale.exe\n")
                    continue;
                killed = ::kill(std::stoi(entry.path().filename().string()), SIGKILL) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const TRun run = RunWindows({"large.bin", "k"});
    over = true;
    killer.join();
    ASSERT_TRUE(killed) << "the run was not caught writing: " << run.Errors;
    EXPECT_EQ(run.Signal, SIGKILL);
    // The Wine server closes the handles of a process it finds gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Folder.Names().size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large.bin"}));
    EXPECT_EQ(ReadFile(Path("large.bin")), content);
}

} // namespace
} // namespace kestrale
