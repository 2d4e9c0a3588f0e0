// Two runs of the program that meet on one pair of names: the first is held
// at one of its file-system calls (the fault injector's "pause") while the
// second runs from start to end, then the first goes on; and so at every
// call the first makes. Whatever each run does, one complete copy of the
// data stays: the plain file as it was, or the encrypted file as the pass
// phrase makes it. A slow disk or a busy machine gives exactly these
// interleavings, one in many runs; here each is made on purpose.

#include "support/FaultRuns.h"
#include "support/Program.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrale {
namespace {

using test::CallCounts;
using test::Exists;
using test::ReadFile;
using test::RealPath;
using test::TRun;
using test::WriteFile;

const std::string Program = KESTRALE_PROGRAM;
const std::string Injector = KESTRALE_SYSCALL_FAULTS;

// The files a meeting starts from, and what each run is asked to do.
enum class TStart { Plain, Encrypted, Both };

struct TMeeting {
    const char* What;
    TStart Start;
    const char* First;  // the file the held run codes
    const char* Second; // the file the run in between codes
};

void PrintTo(const TMeeting& m, std::ostream* out) { *out << m.What; }

const TMeeting Meetings[] = {
    {"EncryptionHeldDecryptionOfItsOutputBetween", TStart::Plain, "a.txt", "a_txt.zxb"},
    {"DecryptionHeldEncryptionOfItsOutputBetween", TStart::Encrypted, "a_txt.zxb", "a.txt"},
    {"EncryptionHeldAnotherEncryptionBetween", TStart::Plain, "a.txt", "a.txt"},
    {"DecryptionHeldAnotherDecryptionBetween", TStart::Encrypted, "a_txt.zxb", "a_txt.zxb"},
    {"BothThereEncryptionHeldDecryptionBetween", TStart::Both, "a.txt", "a_txt.zxb"},
    {"BothThereDecryptionHeldEncryptionBetween", TStart::Both, "a_txt.zxb", "a.txt"},
};

std::string MeetingName(const testing::TestParamInfo<TMeeting>& info) { return info.param.What; }

class TwoRuns : public testing::TestWithParam<TMeeting> {
protected:
    void SetUp() override
    {
        std::mt19937_64 random(test::TestSeed());
        Plain = test::RandomText(random, 6000);
        WriteFile(Outside / "phrase", "key\n");
        WriteFile(Outside / "a.txt", Plain);
        const TRun made = test::RunProgram(Program, {"--passphrase-file", Outside / "phrase", "a.txt"},
                                           Outside.Path());
        ASSERT_EQ(made.ExitStatus, 0) << made.Errors;
        Encrypted = ReadFile(Outside / "a_txt.zxb");
        FolderPath = RealPath(Folder.Path());
    }

    void Reset()
    {
        for (const auto& name : Folder.Names())
            ::unlink((Folder / name).c_str());
        const TStart start = GetParam().Start;
        if (start != TStart::Encrypted)
            WriteFile(Folder / "a.txt", Plain);
        if (start != TStart::Plain)
            WriteFile(Folder / "a_txt.zxb", Encrypted);
        for (const char* mark : {".paused", ".go"})
            ::unlink((PausePath() + mark).c_str());
    }

    std::string PausePath() const { return Outside / "pause"; }

    std::vector<std::string> Arguments(const char* file) const
    {
        return {"--passphrase-file", Outside / "phrase", FolderPath + "/" + file};
    }

    // The calls the held run makes when nothing meets it, by kind.
    std::map<std::string, long> CountCalls()
    {
        Reset();
        const std::string log = Outside / "log";
        ::unlink(log.c_str());
        const TRun run = test::RunProgram(Program, Arguments(GetParam().First), Outside.Path(), [&] {
            test::LoadInjector(Injector, FolderPath);
            ::setenv("KESTRALE_INJECT_LOG", log.c_str(), 1);
        });
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        return CallCounts(Exists(log) ? ReadFile(log) : "");
    }

    // Starts the held run, to wait at the call given; the test process has
    // no other thread, so the child may set its environment after the fork.
    pid_t StartHeld(const std::string& fault)
    {
        const std::vector<std::string> arguments = Arguments(GetParam().First);
        const pid_t child = ::fork();
        if (child == 0) {
            test::LoadInjector(Injector, FolderPath);
            ::setenv("KESTRALE_INJECT", fault.c_str(), 1);
            ::setenv("KESTRALE_INJECT_PAUSE", PausePath().c_str(), 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            std::vector<char*> argv{const_cast<char*>(Program.c_str())};
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::alarm(60);
            ::execv(Program.c_str(), argv.data());
            ::_exit(127);
        }
        return child;
    }

    // Waits until the held run has paused, or ended without reaching the
    // call; answers its status when it ended.
    std::optional<int> WaitForPause(pid_t child)
    {
        for (;;) {
            if (Exists(PausePath() + ".paused"))
                return std::nullopt;
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // What is wrong with the folder once both runs ended: each file there is
    // whole, and at least one of them is.
    std::string Broken() const
    {
        std::string broken;
        const bool plain = Exists(Folder / "a.txt"), encrypted = Exists(Folder / "a_txt.zxb");
        if (!plain && !encrypted)
            broken += " no copy is left;";
        if (plain && ReadFile(Folder / "a.txt") != Plain)
            broken += " a.txt is not the plain file;";
        if (encrypted && ReadFile(Folder / "a_txt.zxb") != Encrypted)
            broken += " a_txt.zxb is not the encrypted file;";
        for (const auto& name : Folder.Names())
            if (name != "a.txt" && name != "a_txt.zxb")
                broken += " left behind: " + name + ";";
        return broken;
    }

    test::TTempFolder Outside{test::FaultRunBase()};
    test::TTempFolder Folder{test::FaultRunBase()};
    std::string FolderPath, Plain, Encrypted;
};

TEST_P(TwoRuns, NoInterleavingLeavesZeroCopies)
{
    const auto calls = CountCalls();
    ASSERT_FALSE(calls.empty()) << "the injector counted nothing";
    std::vector<std::string> failures;
    long held = 0;
    for (const auto& [kind, count] : calls)
        for (long call = 1; call <= count; ++call) {
            Reset();
            const std::string step = kind + ":" + std::to_string(call);
            const pid_t child = StartHeld(step + ":pause");
            std::optional<int> ended = WaitForPause(child);
            held += ended ? 0 : 1;
            const TRun between = test::RunProgram(Program, Arguments(GetParam().Second), Outside.Path());
            WriteFile(PausePath() + ".go", "");
            int status = ended.value_or(0);
            if (!ended)
                ::waitpid(child, &status, 0);
            std::string broken = Broken();
            if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
                broken += " the held run ended with status " + std::to_string(status) + ";";
            if (between.ExitStatus != 0 && between.ExitStatus != 1)
                broken += " the run in between ended with " + std::to_string(between.ExitStatus) + ": " +
                          between.Errors;
            if (!broken.empty())
                failures.push_back("held at " + step + ":" + broken);
        }
    EXPECT_GT(held, 0) << "no run was ever held";
    std::string all;
    for (const auto& failure : failures)
        all += failure + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " interleavings broke the folder:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Meetings, TwoRuns, testing::ValuesIn(Meetings), MeetingName);

// A target another program wrote (kestrale -c ... > a_txt.zxb) may still be
// in memory only: the source goes only once the target and its name are on
// the device. Each flush failing in turn shows that it is made, and that
// its failure keeps both files.
TEST(ATargetFoundMadeAlready, IsFlushedWithItsNameBeforeTheSourceGoes)
{
    test::TTempFolder outside{test::FaultRunBase()}, folder{test::FaultRunBase()};
    const std::string path = RealPath(folder.Path());
    WriteFile(outside / "phrase", "key\n");
    std::mt19937_64 random(test::TestSeed());
    const std::string plain = test::RandomText(random, 3000);
    WriteFile(outside / "a.txt", plain);
    ASSERT_EQ(test::RunProgram(Program, {"--passphrase-file", outside / "phrase", "a.txt"}, outside.Path()).ExitStatus,
              0);
    const std::string encrypted = ReadFile(outside / "a_txt.zxb");
    const struct {
        const char* Fault;
        const char* Said;
    } cases[] = {
        {"fsync:1:EIO", "kestrale: a.txt: a_txt.zxb already exists, the same as what coding a.txt gives, but it could "
                        "not be flushed to the device (Input/output error); both files were kept\n"},
        {"fsync:2:EIO", "kestrale: a.txt: a_txt.zxb already exists, the same as what coding a.txt gives, but its "
                        "folder could not be flushed to the device ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        WriteFile(folder / "a.txt", plain);
        WriteFile(folder / "a_txt.zxb", encrypted);
        const TRun run = test::RunProgram(Program, {"--passphrase-file", outside / "phrase", "a.txt"}, path, [&] {
            test::LoadInjector(Injector, path);
            ::setenv("KESTRALE_INJECT", c.Fault, 1);
        });
        EXPECT_EQ(run.ExitStatus, 1) << run.Errors;
        EXPECT_EQ(run.Errors.substr(0, std::string(c.Said).size()), c.Said) << run.Errors;
        EXPECT_TRUE(run.Errors.ends_with("; both files were kept\n")) << run.Errors;
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.txt", "a_txt.zxb"}));
        EXPECT_EQ(ReadFile(folder / "a.txt"), plain);
    }
}

// The deletions of the sources are flushed once every file has ended: a
// flush that fails leaves a run that may be undone by a crash, which its
// status says. One file, so that the last flush is that one: with more,
// which flush serves which file depends on how they meet.
TEST(TheFlushOfTheDeletions, FailingFailsTheRun)
{
    test::TTempFolder outside{test::FaultRunBase()}, folder{test::FaultRunBase()};
    const std::string path = RealPath(folder.Path());
    WriteFile(outside / "phrase", "key\n");
    const std::vector<std::string> arguments{"--passphrase-file", outside / "phrase", "a.txt"};
    const auto run = [&](const std::string& fault) {
        WriteFile(folder / "a.txt", "a letter long enough to be judged as text\n");
        ::unlink((folder / "a_txt.zxb").c_str());
        const std::string log = outside / "log";
        ::unlink(log.c_str());
        TRun ran = test::RunProgram(Program, arguments, path, [&] {
            test::LoadInjector(Injector, path);
            ::setenv("KESTRALE_INJECT_LOG", log.c_str(), 1);
            if (!fault.empty())
                ::setenv("KESTRALE_INJECT", fault.c_str(), 1);
        });
        ran.Output = Exists(log) ? ReadFile(log) : "";
        return ran;
    };
    const TRun clean = run("");
    ASSERT_EQ(clean.ExitStatus, 0) << clean.Errors;
    const long flushes = CallCounts(clean.Output)["fsync"];
    ASSERT_GT(flushes, 0);
    const TRun failed = run("fsync:" + std::to_string(flushes) + ":EIO");
    EXPECT_EQ(failed.ExitStatus, 1);
    EXPECT_NE(failed.Errors.find("the deletions of the sources coded there could not be flushed to the device"),
              std::string::npos)
        << failed.Errors;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a_txt.zxb"});
}

} // namespace
} // namespace kestrale
