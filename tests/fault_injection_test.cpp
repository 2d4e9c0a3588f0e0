// No failure at any step loses a file. One encryption and one decryption, of
// a file that crosses the batch and flush boundaries and of an empty one, run
// once for every file-system call on the job's path and every way it can go
// wrong: the call fails with each error in turn, or the process stops there
// as a crash or a power cut would stop it. After each run exactly one
// complete copy of the data exists and the outcome was reported; after a
// stop, the next run leaves the same.

#include "support/FaultRuns.h"
#include "support/Program.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {
namespace {

using test::Exists;
using test::IsNote;
using test::Lines;
using test::ReadFile;
using test::TRun;
using test::WriteFile;

const std::string Program = KESTRALE_PROGRAM;
const std::string Seamed = KESTRALE_SEAMED_PROGRAM;

const std::string FlushStep = std::to_string(1 << 20); // so a 3 MiB file crosses it

struct TCase {
    const char* What;
    bool Encrypt;
    std::string Plain;
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.What; }

class FaultInjection : public testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        const TCase& c = GetParam();
        // The encrypted form, from a clean run elsewhere.
        test::TTempFolder clean(test::FaultRunBase());
        WriteFile(clean / "phrase", "key\n");
        WriteFile(clean / "data.bin", c.Plain);
        ASSERT_EQ(test::RunProgram(Program, {"--passphrase-file", "phrase", "data.bin"}, clean.Path()).ExitStatus, 0);
        Coded = ReadFile(clean / "data_bin.zxb");
        Source = c.Encrypt ? "data.bin" : "data_bin.zxb";
        Target = c.Encrypt ? "data_bin.zxb" : "data.bin";
        SourceContent = c.Encrypt ? c.Plain : Coded;
        TargetContent = c.Encrypt ? Coded : c.Plain;
        WriteFile(Folder / "phrase", "key\n");
    }

    // The folder as every run starts it: the source alone, with its mode and
    // times.
    void Reset()
    {
        for (const auto& name : Folder.Names())
            if (name != "phrase")
                ::unlink((Folder / name).c_str());
        WriteFile(Folder / Source, SourceContent);
        ::chmod((Folder / Source).c_str(), 0640);
        ::utimensat(AT_FDCWD, (Folder / Source).c_str(), test::PastTimes, 0);
    }

    TRun Run(const std::string& program, const std::string& fault = "")
    {
        return test::RunProgram(program, {"--passphrase-file", "phrase", Source}, Folder.Path(), [&] {
            ::setenv("KESTRALE_FLUSH_STEP", FlushStep.c_str(), 1);
            if (!fault.empty())
                ::setenv("KESTRALE_FAULT", fault.c_str(), 1);
            ::alarm(30);
        });
    }

    // How many calls of each kind a clean run makes.
    std::map<std::string, int> CountCalls()
    {
        Reset();
        const std::string counts = Folder / "counts";
        const TRun run = test::RunProgram(Seamed, {"--passphrase-file", "phrase", Source}, Folder.Path(), [&] {
            ::setenv("KESTRALE_FLUSH_STEP", FlushStep.c_str(), 1);
            ::setenv("KESTRALE_FAULT_COUNTS", counts.c_str(), 1);
        });
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        std::map<std::string, int> calls;
        std::istringstream in(ReadFile(counts));
        std::string kind;
        for (int count; in >> kind >> count;)
            if (count > 0)
                calls[kind] = count;
        ::unlink(counts.c_str());
        return calls;
    }

    // Exactly one complete copy: the source as it was, or the target whole
    // and the source gone; no temporary file unless the run was stopped.
    // A stop may leave both, complete, for the next run to finish.
    void ExpectOneCompleteCopy(const std::string& fault, bool stopped)
    {
        SCOPED_TRACE(fault);
        const bool source = Exists(Folder / Source), target = Exists(Folder / Target);
        if (stopped) {
            EXPECT_TRUE(source || target) << "a stop lost the data";
        } else {
            EXPECT_NE(source, target) << "exactly one of the two must exist";
        }
        if (source) {
            EXPECT_EQ(ReadFile(Folder / Source), SourceContent);
            struct stat info {};
            ::stat((Folder / Source).c_str(), &info);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            EXPECT_EQ(info.st_mtim.tv_sec, test::PastTimes[1].tv_sec);
            EXPECT_EQ(info.st_mtim.tv_nsec, test::PastTimes[1].tv_nsec);
        }
        if (target && (!source || stopped)) {
            EXPECT_EQ(ReadFile(Folder / Target), TargetContent);
        }
        if (!stopped) {
            for (const auto& name : Folder.Names()) {
                EXPECT_EQ(name.find(".kestrale-"), std::string::npos) << "left behind: " << name;
            }
        }
    }

    test::TTempFolder Folder{test::FaultRunBase()};
    std::string Coded, Source, Target, SourceContent, TargetContent;
};

TEST_P(FaultInjection, EveryCallFailingOrStoppedLeavesOneCompleteCopy)
{
    const auto calls = CountCalls();
    ASSERT_FALSE(calls.empty());
    int runs = 0;
    std::string covered;
    for (const auto& [kind, count] : calls) {
        covered += " " + kind + "x" + std::to_string(count);
        for (int n = 1; n <= count; ++n)
            for (const std::string action : test::FaultActions) {
                const std::string fault = kind + ":" + std::to_string(n) + ":" + action;
                SCOPED_TRACE(fault);
                Reset();
                const TRun run = Run(Seamed, fault);
                ++runs;
                const bool stopped = action == "stop" && run.ExitStatus == 99;
                ExpectOneCompleteCopy(fault, stopped);
                const bool done = !Exists(Folder / Source);
                const auto lines = Lines(run.Errors);
                if (stopped && done) {
                    // Stopped once its work was done (while the deletion
                    // was flushed): nothing is left to run.
                    ExpectOneCompleteCopy(fault + ", done", false);
                } else if (stopped) {
                    // The next run, without a fault, leaves the same, and
                    // says what it found.
                    const TRun next = Run(Program);
                    EXPECT_EQ(next.ExitStatus, 0) << next.Errors;
                    for (const auto& line : Lines(next.Errors))
                        EXPECT_TRUE(IsNote(line)) << line;
                    ExpectOneCompleteCopy(fault + " and the next run", false);
                    EXPECT_TRUE(Exists(Folder / Target));
                } else if (action == "EINTR") {
                    EXPECT_EQ(run.ExitStatus, 0) << "an interrupted call is made again: " << run.Errors;
                    EXPECT_TRUE(done);
                } else if (done) {
                    // Deletions that are not on the device may come undone
                    // in a crash: said, and the run fails.
                    bool unflushed = false;
                    for (const auto& line : lines)
                        unflushed = unflushed || line.find(test::DeletionsUnflushed) != std::string::npos;
                    EXPECT_EQ(run.ExitStatus, unflushed ? 1 : 0) << run.Errors;
                    for (const auto& line : lines)
                        EXPECT_TRUE(IsNote(line)) << line;
                } else {
                    EXPECT_EQ(run.ExitStatus, 1);
                    ASSERT_EQ(lines.size(), 1u) << run.Errors;
                    EXPECT_EQ(lines[0].rfind("kestrale: " + Source + ": ", 0), 0u) << lines[0];
                }
                if (HasFailure())
                    return; // the first broken case says enough
            }
    }
    std::printf("%s: %d injected runs over the calls%s\n", GetParam().What, runs, covered.c_str());
}

std::string LargeFile()
{
    std::mt19937_64 random(test::TestSeed());
    return test::RandomText(random, (3 << 20) + 5); // three batches and a bit
}

INSTANTIATE_TEST_SUITE_P(Files, FaultInjection,
                         testing::Values(TCase{"Encrypt3MiB", true, LargeFile()},
                                         TCase{"Decrypt3MiB", false, LargeFile()},
                                         TCase{"EncryptEmpty", true, ""}, TCase{"DecryptEmpty", false, ""}),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.What); });

} // namespace
} // namespace kestrale
