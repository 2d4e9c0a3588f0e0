// The program as users get it, with a fault injector of our own between it
// and the C library (support/SysCallFaults.cpp): every file-system call the
// job makes, counted in a clean run, fails in turn with each error, or the
// process stops right there. Also on file systems that make no files without
// a name, on those that cannot refuse a replacing rename either, and on those
// that have no hard links. After each
// run exactly one complete copy of the data exists, a failure is said in one
// line, and after a stop the next run leaves one copy and nothing else.

#include "support/FaultRuns.h"
#include "support/Program.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {
namespace {

using test::CallCounts;
using test::Exists;
using test::IsNote;
using test::Lines;
using test::ReadFile;
using test::RealPath;
using test::TRun;
using test::WriteFile;

const std::string Program = KESTRALE_PROGRAM;
const std::string Injector = KESTRALE_SYSCALL_FAULTS;


// Calls whose failure may leave the job done: the looks at the folder (its
// longest name, its flags), closing a listing, and the looks by path that only
// order runs sharing a name or find the pass-phrase file among the files (the
// job itself trusts no path) are worth trying, not worth failing a file over.
const std::set<std::string> BestEffort = {"closedir", "fpathconf", "fstatfs", "ioctl", "stat"};
// Calls that give the new file what the source had: a refused right may only
// be said, any other failure fails the file.
const std::set<std::string> Keeping = {"fchown",     "fchmod",     "futimens",    "utimensat",
                                       "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr"};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TCase {
    const char* What;
    bool Encrypt;
    const char* FileSystem;         // KESTRALE_INJECT_FS: "", "nolink", "notmpfile,norename", ...
    std::int64_t Size = 3 << 20;    // bytes of plain data
    const char* OnlyKind = nullptr; // the calls injected, when not all
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.What; }

std::string TextFile(std::int64_t size)
{
    std::mt19937_64 random(test::TestSeed());
    return test::RandomText(random, static_cast<std::size_t>(size) + (size > 0 ? 5 : 0));
}

// The injector in a run of the program, on folder (RealPath's spelling).
void LoadInjector(const std::string& folder) { test::LoadInjector(Injector, folder); }

class SysCallFaults : public testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        const TCase& c = GetParam();
        const std::string plain = TextFile(c.Size);
        WriteFile(Outside / "phrase", "key\n");
        WriteFile(Outside / "data.bin", plain);
        const TRun clean = test::RunProgram(Program, {"--passphrase-file", Outside / "phrase", "data.bin"},
                                            Outside.Path());
        ASSERT_EQ(clean.ExitStatus, 0) << clean.Errors;
        const std::string coded = ReadFile(Outside / "data_bin.zxb");
        Source = c.Encrypt ? "data.bin" : "data_bin.zxb";
        Target = c.Encrypt ? "data_bin.zxb" : "data.bin";
        SourceContent = c.Encrypt ? plain : coded;
        TargetContent = c.Encrypt ? coded : plain;
        FolderPath = RealPath(Folder.Path());
    }

    void Reset()
    {
        for (const auto& name : Folder.Names())
            ::unlink((Folder / name).c_str());
        WriteFile(Folder / Source, SourceContent);
        ::chmod((Folder / Source).c_str(), 0640);
        ::utimensat(AT_FDCWD, (Folder / Source).c_str(), test::PastTimes, 0);
    }

    // Runs the program with the injector; log gets what it saw.
    TRun Run(const std::string& fault, std::string& log)
    {
        const std::string logPath = Outside / "log";
        ::unlink(logPath.c_str());
        const TRun run =
            test::RunProgram(Program, {"--passphrase-file", Outside / "phrase", Source}, FolderPath, [&] {
                LoadInjector(FolderPath);
                ::setenv("KESTRALE_INJECT_LOG", logPath.c_str(), 1);
                if (*GetParam().FileSystem != '\0')
                    ::setenv("KESTRALE_INJECT_FS", GetParam().FileSystem, 1);
                if (!fault.empty())
                    ::setenv("KESTRALE_INJECT", fault.c_str(), 1);
                ::alarm(60);
            });
        log = Exists(logPath) ? ReadFile(logPath) : "";
        return run;
    }

    std::map<std::string, long> CountCalls()
    {
        Reset();
        std::string log;
        const TRun run = Run("", log);
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        return CallCounts(log);
    }

    // Exactly one complete copy: the source as it was, or the target whole
    // (with what the source had, unless a line said otherwise) and the
    // source gone; nothing temporary unless the run was stopped.
    void CheckOneCompleteCopy(bool stopped, bool notesOnTarget, std::vector<std::string>& broken)
    {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                broken.push_back(what);
        };
        const bool source = Exists(Folder / Source), target = Exists(Folder / Target);
        if (stopped)
            check(source || target, "a stop lost the data");
        else
            check(source != target, source ? "both files are there" : "neither file is there");
        if (source) {
            check(ReadFile(Folder / Source) == SourceContent, "the source changed");
            struct stat info {};
            ::stat((Folder / Source).c_str(), &info);
            check((info.st_mode & 07777) == 0640u, "the source lost its mode");
            check(info.st_mtim.tv_sec == test::PastTimes[1].tv_sec && info.st_mtim.tv_nsec == test::PastTimes[1].tv_nsec,
                  "the source lost its time");
        }
        if (target && (!source || stopped))
            check(ReadFile(Folder / Target) == TargetContent, "the target is not whole");
        if (target && !source && !notesOnTarget) {
            struct stat info {};
            ::stat((Folder / Target).c_str(), &info);
            check((info.st_mode & 07777) == 0640u, "the target lost the mode without a word");
            check(info.st_mtim.tv_sec == test::PastTimes[1].tv_sec && info.st_mtim.tv_nsec == test::PastTimes[1].tv_nsec,
                  "the target lost the time without a word");
            check(info.st_nlink == 1u, "the new file has a second name");
        }
        if (!stopped)
            for (const auto& name : Folder.Names())
                check(!Contains(name, ".kestrale-"), "left behind: " + name);
    }

    test::TTempFolder Outside{test::FaultRunBase()};
    test::TTempFolder Folder{test::FaultRunBase()};
    std::string FolderPath, Source, Target, SourceContent, TargetContent;
};

TEST_P(SysCallFaults, EveryCallFailingOrStoppedLeavesOneCompleteCopy)
{
    const auto calls = CountCalls();
    ASSERT_TRUE(calls.count("open") && calls.count("fsync") && calls.count("unlinkat")) << "the injector saw too little";
    int runs = 0, fired = 0, brokenRuns = 0;
    std::string covered, brokenFaults;
    for (const auto& [kind, count] : calls) {
        if (GetParam().OnlyKind != nullptr && kind != GetParam().OnlyKind)
            continue;
        covered += " " + kind + "x" + std::to_string(count);
        for (long n = 1; n <= count; ++n)
            for (const std::string action : test::FaultActions) {
                const std::string fault = kind + ":" + std::to_string(n) + ":" + action;
                Reset();
                std::string log;
                const TRun run = Run(fault, log);
                ++runs;
                std::vector<std::string> broken;
                const auto check = [&](bool good, const std::string& what) {
                    if (!good)
                        broken.push_back(what);
                };
                const bool stopped = action == "stop" && run.ExitStatus == 99;
                const bool injected = stopped || Contains(log, "fired");
                fired += injected;
                const auto lines = Lines(run.Errors);
                const bool done = !Exists(Folder / Source);
                bool notes = false;
                for (const auto& line : lines)
                    notes = notes || IsNote(line);
                CheckOneCompleteCopy(stopped, notes, broken);
                check(!Contains(log, "close retried"), "a close was made again");
                check(run.Signal == 0, "ended by signal " + std::to_string(run.Signal));
                std::string nextErrors;
                if (stopped && done) {
                    // Stopped once its work was done: nothing is left to run.
                    CheckOneCompleteCopy(false, true, broken);
                } else if (stopped) {
                    std::string nextLog;
                    const TRun next = Run("", nextLog);
                    nextErrors = next.Errors;
                    check(next.ExitStatus == 0, "the next run failed");
                    bool nextNotes = false;
                    for (const auto& line : Lines(next.Errors)) {
                        check(IsNote(line), "the next run said: " + line);
                        nextNotes = nextNotes || Contains(line, ": could not keep ");
                    }
                    CheckOneCompleteCopy(false, nextNotes, broken);
                    check(Exists(Folder / Target), "the next run did not finish");
                } else if (!injected || action == "EINTR") {
                    // Not reached (a flush in the background may be merged
                    // with the next), or interrupted and made again.
                    check(run.ExitStatus == 0 && run.Errors.empty() && done,
                          injected ? "an interrupted call was not made again" : "a clean run failed");
                } else if (done && lines.size() == 1 && Contains(lines[0], test::DeletionsUnflushed)) {
                    // Deletions that are not on the device may come undone
                    // in a crash: said, and the run fails.
                    check(kind == "fsync", "a deletion's flush failed at " + kind);
                    check(run.ExitStatus == 1, "the unflushed deletions did not fail the run");
                } else if (run.ExitStatus == 0) {
                    const bool refused = action == "EACCES" && Keeping.count(kind) != 0;
                    // A folder that may be entered but not listed still
                    // takes the new file: a refused open may be gone around.
                    const bool goneAround = action == "EACCES" && kind == "open";
                    // A deletion that could not be flushed is said: the
                    // files are as they should be until a crash.
                    bool saidUnflushed = false;
                    for (const auto& line : lines)
                        saidUnflushed = saidUnflushed || Contains(line, " could not be flushed to the device (");
                    check(refused || goneAround || BestEffort.count(kind) != 0 || kind == "close" ||
                              (kind == "fsync" && saidUnflushed),
                          "a failure was hidden");
                    check(done, "exit 0, but the source is there");
                    for (const auto& line : lines)
                        check(IsNote(line), "not a note: " + line);
                } else {
                    check(run.ExitStatus == 1, "exit status " + std::to_string(run.ExitStatus));
                    check(!done, "failed, but the source is gone");
                    check(lines.size() == 1 && lines[0].rfind("kestrale: " + Source + ": ", 0) == 0,
                          "not exactly one reason line");
                }
                if (!broken.empty())
                    brokenFaults += " " + fault;
                if (!broken.empty() && ++brokenRuns <= 5) {
                    std::string all;
                    for (const auto& what : broken)
                        all += "\n  " + what;
                    ADD_FAILURE() << fault << ": exit " << run.ExitStatus << ", said:\n" << run.Errors
                                  << (stopped ? "the next run said:\n" + nextErrors : "") << "broken:" << all;
                }
            }
    }
    EXPECT_EQ(brokenRuns, 0) << "of " << runs << " runs:" << brokenFaults;
    std::printf("%s: %d injected runs (%d reached their call), %d broke the rules, over%s\n", GetParam().What, runs,
                fired, brokenRuns, covered.c_str());
}

// What could not be kept on a new file that is then removed again is no
// longer true: the one line of the failure is all that is said. (Not for the
// case that injects only the background flush's calls.)
class TwoFaults : public SysCallFaults {};

TEST_P(TwoFaults, AFailureAfterANoteSaysOnlyTheFailure)
{
    // The new file is named by a link or by a rename, whichever comes first
    // on the file system. Without hard links, the first close is of the file
    // without a name, once it was copied; the second is of the copy in place.
    const bool copied = std::string(GetParam().FileSystem) == "nolink";
    const std::string pairs[] = {"fchmod:1:EACCES,fsync:1:EIO", "futimens:1:EACCES,renameat2:1:ENOSPC,linkat:1:ENOSPC",
                                 copied ? "fchmod:1:EACCES,close:2:EIO" : "fchmod:1:EACCES,close:1:EIO"};
    for (const std::string& faults : pairs) {
        SCOPED_TRACE(faults);
        Reset();
        std::string log;
        const TRun run = Run(faults, log);
        EXPECT_EQ(run.ExitStatus, 1);
        const auto lines = Lines(run.Errors);
        ASSERT_EQ(lines.size(), 1u) << run.Errors;
        EXPECT_EQ(lines[0].rfind("kestrale: " + Source + ": ", 0), 0u) << lines[0];
        EXPECT_FALSE(Exists(Folder / Target));
        EXPECT_EQ(ReadFile(Folder / Source), SourceContent);
    }
}

// A file system that cannot give files an owner, permission bits or times at
// all (FAT through FUSE answers ENOSYS) only means they could not be kept:
// the file is coded, and what was lost is said.
TEST(SysCallFaultsOnce, WhatTheFileSystemCannotDoAtAllIsOnlyNotKept)
{
    for (const char* kind : {"fchown", "fchmod", "futimens"}) {
        SCOPED_TRACE(kind);
        test::TTempFolder folder(test::FaultRunBase());
        WriteFile(folder / "plan.txt", "the plan");
        const std::string path = RealPath(folder.Path());
        const TRun run = test::RunProgram(Program, {"plan.txt", "key"}, path, [&] {
            LoadInjector(path);
            ::setenv("KESTRALE_INJECT", (std::string(kind) + ":1:ENOSYS").c_str(), 1);
        });
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        for (const auto& line : Lines(run.Errors))
            EXPECT_TRUE(Contains(line, "plan_txt.zxb: could not keep ")) << line;
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"plan_txt.zxb"});
    }
}

// Put in place, the new file fails a later step and then cannot be taken
// away again either: it is a second copy beside the source, and the one line
// of the failure names it.
TEST(SysCallFaultsTwice, ANewFileThatCannotBeRemovedAgainIsNamed)
{
    const struct {
        const char* What;
        const char* Faults;
    } cases[] = {
        {"its close fails", "close:1:EIO,unlinkat:1:EIO"},
        {"the flush of its folder fails", "fsync:2:EIO,unlinkat:1:EIO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        test::TTempFolder folder(test::FaultRunBase());
        WriteFile(folder / "plan.txt", "the plan");
        const std::string path = RealPath(folder.Path());
        const TRun run = test::RunProgram(Program, {"plan.txt", "key"}, path, [&] {
            LoadInjector(path);
            ::setenv("KESTRALE_INJECT", c.Faults, 1);
        });
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(
            run.Errors,
            "kestrale: plan.txt: Input/output error; plan_txt.zxb could not be removed again (Input/output "
            "error)\n");
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"plan.txt", "plan_txt.zxb"}));
        EXPECT_EQ(ReadFile(folder / "plan.txt"), "the plan");
    }
}

// Once the coding failed, a temporary file whose name cannot be looked at is
// not deleted blindly (the name may lead to another file by now), and the one
// line of the failure says that it stays. The third and fourth looks at a name
// in the folder are the two at the temporary name once the coding failed.
// (Only a file system without files that have no name gives the new file a
// temporary name that could stay.)
TEST(SysCallFaultsTwice, ATemporaryFileThatStaysIsSaid)
{
    test::TTempFolder folder(test::FaultRunBase());
    WriteFile(folder / "plan.txt", "the plan");
    const std::string path = RealPath(folder.Path());
    const TRun run = test::RunProgram(Program, {"plan.txt", "key"}, path, [&] {
        LoadInjector(path);
        ::setenv("KESTRALE_INJECT_FS", "notmpfile", 1);
        ::setenv("KESTRALE_INJECT", "write:1:EIO,fstatat:3:EIO,fstatat:4:EIO", 1);
    });
    const auto names = folder.Names();
    ASSERT_EQ(names.size(), 2u) << run.Errors;
    const std::string& temporary = names[0];
    EXPECT_EQ(temporary.rfind(".plan_txt.zxb.kestrale-", 0), 0u) << temporary;
    EXPECT_EQ(names[1], "plan.txt");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, "kestrale: plan.txt: Input/output error; its temporary file " + temporary +
                              " could not be removed (Input/output error) and holds encrypted data only\n");
}

// The 17 MiB file crosses the program's background flush (every 16 MiB):
// only the calls of that thread are injected there. The other file systems
// take small or empty files: the way the new file is put in place does not
// depend on its size. Without files that have no name, the new file is
// written under a temporary name and renamed into place; without a rename
// that refuses to replace, linked and unlinked instead. Without hard links,
// the file written without a name cannot be given one: it is copied into a
// named file, which is then renamed by a plain rename.
const TCase Cases[] = {TCase{"Encrypt3MiB", true, ""},
                       TCase{"Decrypt3MiB", false, ""},
                       TCase{"EncryptEmpty", true, "", 0},
                       TCase{"DecryptEmpty", false, "", 0},
                       TCase{"Encrypt17MiBFlushedMeanwhile", true, "", 17 << 20, "fdatasync"},
                       TCase{"DecryptSmallUnderATemporaryName", false, "notmpfile", 100000},
                       TCase{"EncryptEmptyWithoutNoReplaceRename", true, "notmpfile,norename", 0},
                       TCase{"DecryptEmptyWithoutNoReplaceRename", false, "notmpfile,norename", 0},
                       TCase{"EncryptEmptyWithoutRenameOrLinks", true, "nolink", 0},
                       TCase{"DecryptEmptyWithoutRenameOrLinks", false, "nolink", 0},
                       TCase{"DecryptSmallWithoutRenameOrLinks", false, "nolink", 100000}};

std::vector<TCase> CasesOfEveryCall()
{
    std::vector<TCase> cases;
    for (const auto& c : Cases)
        if (c.OnlyKind == nullptr)
            cases.push_back(c);
    return cases;
}

std::string CaseName(const testing::TestParamInfo<TCase>& info) { return info.param.What; }

INSTANTIATE_TEST_SUITE_P(Files, SysCallFaults, testing::ValuesIn(Cases), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, TwoFaults, testing::ValuesIn(CasesOfEveryCall()), CaseName);


// A run stopped at each tenth of its writing, as a crash stops it, leaves no
// name in the folder that was not there before it: least of all one that
// holds the plain data of a decryption. The stops are the write calls at each
// tenth of the clean run's count, so every run stops where it is meant to.
TEST(SysCallFaultsStopped, AStopWhileWritingLeavesNoNewName)
{
    test::TTempFolder outside(test::FaultRunBase());
    test::TTempFolder folder(test::FaultRunBase());
    const std::string path = RealPath(folder.Path());
    WriteFile(outside / "phrase", "key\n");
    const std::string plain = TextFile(64 << 20);
    WriteFile(outside / "data.txt", plain);
    const TRun encrypted =
        test::RunProgram(Program, {"--passphrase-file", outside / "phrase", "data.txt"}, outside.Path());
    ASSERT_EQ(encrypted.ExitStatus, 0) << encrypted.Errors;
    const std::string coded = ReadFile(outside / "data_txt.zxb");
    // Well inside the data, so that no file holds it by chance.
    const std::string piece = plain.substr(4096, 4096);

    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
        const std::string source = encrypt ? "data.txt" : "data_txt.zxb";
        const std::string& content = encrypt ? plain : coded;
        const auto run = [&](const std::string& fault) {
            for (const auto& name : folder.Names())
                ::unlink((folder / name).c_str());
            WriteFile(folder / source, content);
            ::unlink((outside / "log").c_str());
            return test::RunProgram(Program, {"--passphrase-file", outside / "phrase", source}, path, [&] {
                LoadInjector(path);
                ::setenv("KESTRALE_INJECT_LOG", (outside / "log").c_str(), 1);
                if (!fault.empty())
                    ::setenv("KESTRALE_INJECT", fault.c_str(), 1);
                ::alarm(60);
            });
        };
        const TRun clean = run("");
        ASSERT_EQ(clean.ExitStatus, 0) << clean.Errors;
        const long writes = CallCounts(ReadFile(outside / "log"))["write"];
        ASSERT_GE(writes, 10) << "too few writes to stop at each tenth";
        for (long tenth = 1; tenth <= 10; ++tenth) {
            const long call = writes * tenth / 10;
            SCOPED_TRACE("stopped at write " + std::to_string(call) + " of " + std::to_string(writes));
            const TRun stopped = run("write:" + std::to_string(call) + ":stop");
            ASSERT_EQ(stopped.ExitStatus, 99) << "the stop was not reached: " << stopped.Errors;
            for (const auto& name : folder.Names()) {
                if (name == source)
                    continue;
                ADD_FAILURE() << "a new name after the stop: " << name;
                EXPECT_EQ(ReadFile(folder / name).find(piece), std::string::npos) << name << " holds plain data";
            }
            EXPECT_EQ(ReadFile(folder / source), content) << "the source changed";
        }
    }
}

// Where /proc is not there to link from, the file without a name is named by
// its descriptor, which takes a privilege root has (two links: the one from
// /proc that fails, the one that names it); a user without that privilege
// gets a named copy instead, renamed into place. Either way the target is
// whole and nothing temporary stays.
TEST(SysCallFaultsWithoutProc, TheNewFileIsNamedByItsDescriptorOrCopied)
{
    const struct {
        const char* What;
        bool Root;
        long Links, Renames;
    } cases[] = {{"root", true, 2, 0}, {"an ordinary user", false, 1, 1}};
    test::TTempFolder elsewhere;
    ::chmod(elsewhere.Path().c_str(), 0755); // for the log of the ordinary user's run
    WriteFile(elsewhere / "plan.txt", "the plan");
    ASSERT_EQ(test::RunProgram(Program, {"plan.txt", "key"}, elsewhere.Path()).ExitStatus, 0);
    const std::string coded = ReadFile(elsewhere / "plan_txt.zxb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (!c.Root && ::geteuid() != 0)
            GTEST_SKIP() << "an ordinary user is made from root";
        test::TTempFolder folder(test::FaultRunBase());
        WriteFile(folder / "plan.txt", "the plan");
        if (!c.Root) {
            ASSERT_EQ(::chown(folder.Path().c_str(), test::OrdinaryUser, test::OrdinaryUser), 0);
            ASSERT_EQ(::chown((folder / "plan.txt").c_str(), test::OrdinaryUser, test::OrdinaryUser), 0);
        }
        const std::string path = RealPath(folder.Path());
        const std::string log = elsewhere / (std::string("log-") + (c.Root ? "root" : "user"));
        WriteFile(log, "");
        ::chmod(log.c_str(), 0666);
        const std::string program = c.Root ? Program : test::ProgramForOrdinaryUser(Program);
        const std::string injector = c.Root ? Injector : test::ProgramForOrdinaryUser(Injector);
        const TRun run = test::RunProgram(program, {"plan.txt", "key"}, path, [&] {
            LoadInjector(path);
            ::setenv("LD_PRELOAD", injector.c_str(), 1);
            ::setenv("KESTRALE_INJECT_FS", "noproc", 1);
            ::setenv("KESTRALE_INJECT_LOG", log.c_str(), 1);
            if (!c.Root)
                test::ActAsOrdinaryUser();
        });
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"plan_txt.zxb"});
        EXPECT_EQ(ReadFile(folder / "plan_txt.zxb"), coded);
        auto calls = CallCounts(ReadFile(log));
        EXPECT_EQ(calls["linkat"], c.Links);
        EXPECT_EQ(calls["renameat2"], c.Renames);
    }
}

// Without a rename that refuses to replace and without hard links, the new
// file goes into place by a plain rename only where no one else may add a
// name meanwhile; in a folder others may write it is refused, and said why.
TEST(SysCallFaultsWithoutRenameOrLinks, APlainRenameOnlyWhereNoOneElseMayWrite)
{
    const struct {
        const char* What;
        unsigned FolderMode;
        int ExitStatus;
        std::string Said;
    } cases[] = {
        {"a folder of the runner's alone", 0700, 0, ""},
        {"a folder others may write", 0777, 1,
         "kestrale: plan.txt: its folder's file system can neither refuse a replacing rename nor make a hard link, and "
         "others may write to the folder: plan_txt.zxb could replace a file put there meanwhile\n"},
        {"a folder its group may write", 0770, 1,
         "kestrale: plan.txt: its folder's file system can neither refuse a replacing rename nor make a hard link, and "
         "others may write to the folder: plan_txt.zxb could replace a file put there meanwhile\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        test::TTempFolder folder(test::FaultRunBase());
        WriteFile(folder / "plan.txt", "the plan");
        ASSERT_EQ(::chmod(folder.Path().c_str(), c.FolderMode), 0);
        const std::string path = RealPath(folder.Path());
        const TRun run = test::RunProgram(Program, {"plan.txt", "key"}, path, [&] {
            LoadInjector(path);
            ::setenv("KESTRALE_INJECT_FS", "nolink", 1);
        });
        EXPECT_EQ(run.ExitStatus, c.ExitStatus);
        EXPECT_EQ(run.Errors, c.Said);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{c.ExitStatus == 0 ? "plan_txt.zxb" : "plan.txt"}));
    }
}

// A run of many files in one folder shares its folder's listing and flushes
// between them, and deletes each source only once the rename before it is
// flushed. A stop at any call of such a run, with its files coded two at a
// time, leaves one complete copy of every file (two only where the target was
// in place before its source went), and the next run finishes every file.
class ManyFileRuns : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        WriteFile(Outside / "phrase", "key\n");
        std::mt19937_64 random(test::TestSeed());
        std::vector<std::string> names;
        for (int i = 0; i < 6; ++i) {
            // Small files, and one of several batches among them.
            const std::size_t size = i == 3 ? (2 << 20) + 7 : 4096 + 13 * i;
            const std::string name = "file" + std::to_string(i) + ".txt";
            WriteFile(Outside / name, test::RandomText(random, size));
            names.push_back(name);
        }
        std::vector<std::string> plain;
        for (const auto& name : names)
            plain.push_back(ReadFile(Outside / name));
        std::vector<std::string> arguments = {"--passphrase-file", Outside / "phrase"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        const TRun clean = test::RunProgram(Program, arguments, Outside.Path());
        ASSERT_EQ(clean.ExitStatus, 0) << clean.Errors;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string coded = names[i].substr(0, names[i].size() - 4) + "_txt.zxb";
            TFile file{GetParam() ? names[i] : coded, GetParam() ? coded : names[i], plain[i],
                       ReadFile(Outside / coded)};
            if (!GetParam())
                std::swap(file.SourceContent, file.TargetContent);
            Files.push_back(file);
        }
        FolderPath = RealPath(Folder.Path());
    }

    struct TFile {
        std::string Source, Target, SourceContent, TargetContent;
    };

    void Reset()
    {
        for (const auto& name : Folder.Names())
            ::unlink((Folder / name).c_str());
        for (const auto& file : Files)
            WriteFile(Folder / file.Source, file.SourceContent);
    }

    TRun Run(const std::string& fault, std::string& log, bool trace = false)
    {
        const std::string logPath = Outside / "log";
        ::unlink(logPath.c_str());
        std::vector<std::string> arguments = {"--passphrase-file", Outside / "phrase"};
        for (const auto& file : Files)
            if (Exists(Folder / file.Source))
                arguments.push_back(file.Source);
        const TRun run = test::RunProgram(Program, arguments, FolderPath, [&] {
            LoadInjector(FolderPath);
            ::setenv("KESTRALE_INJECT_LOG", logPath.c_str(), 1);
            if (!fault.empty())
                ::setenv("KESTRALE_INJECT", fault.c_str(), 1);
            if (trace)
                ::setenv("KESTRALE_INJECT_TRACE", "1", 1);
            ::alarm(60);
        });
        log = Exists(logPath) ? ReadFile(logPath) : "";
        return run;
    }

    // Each file: its source as it was, or its target whole; both only after
    // a stop, and then whole both.
    std::vector<std::string> Broken(bool stopped)
    {
        std::vector<std::string> broken;
        for (const auto& file : Files) {
            const bool source = Exists(Folder / file.Source), target = Exists(Folder / file.Target);
            if (!source && !target)
                broken.push_back(file.Source + ": neither copy is there");
            if (source && target && !stopped)
                broken.push_back(file.Source + ": both copies are there");
            if (source && ReadFile(Folder / file.Source) != file.SourceContent)
                broken.push_back(file.Source + ": the source changed");
            if (target && ReadFile(Folder / file.Target) != file.TargetContent)
                broken.push_back(file.Target + ": the target is not whole");
        }
        if (!stopped)
            for (const auto& name : Folder.Names())
                if (Contains(name, ".kestrale-"))
                    broken.push_back("left behind: " + name);
        return broken;
    }

    test::TTempFolder Outside{test::FaultRunBase()};
    test::TTempFolder Folder{test::FaultRunBase()};
    std::string FolderPath;
    std::vector<TFile> Files;
};

// What a stop cannot show, a crash that loses what was not flushed: each
// source goes only after a flush of the folder that came after its target was
// named, and the last deletions are flushed before the run ends.
TEST_P(ManyFileRuns, EachSourceGoesOnlyOnceItsTargetIsFlushedInPlace)
{
    Reset();
    std::string log;
    const TRun run = Run("", log, true);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const auto lines = Lines(log);
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    long lastDeletion = -1, flushes = 0;
    for (const auto& line : lines)
        flushes += line == "flushed folder";
    for (const auto& file : Files) {
        SCOPED_TRACE(file.Source);
        const long named = at("named " + file.Target), deleted = at("unlinked " + file.Source);
        ASSERT_LT(named, static_cast<long>(lines.size())) << log;
        ASSERT_LT(deleted, static_cast<long>(lines.size())) << log;
        EXPECT_LT(named, deleted);
        EXPECT_NE(std::find(lines.begin() + named, lines.begin() + deleted, "flushed folder"),
                  lines.begin() + deleted)
            << "deleted before its target's name was flushed:\n"
            << log;
        lastDeletion = std::max(lastDeletion, deleted);
    }
    EXPECT_NE(std::find(lines.begin() + lastDeletion, lines.end(), "flushed folder"), lines.end())
        << "the last deletions were not flushed:\n"
        << log;
    EXPECT_LE(flushes, static_cast<long>(Files.size()) + 1) << log;
}

TEST_P(ManyFileRuns, AStopAtEveryCallLeavesOneCompleteCopyOfEveryFile)
{
    Reset();
    std::string log;
    const TRun clean = Run("", log);
    ASSERT_EQ(clean.ExitStatus, 0) << clean.Errors;
    std::map<std::string, long> calls = CallCounts(log);
    // Every source deleted, and at most a flush for each file's data, one for
    // each rename and one at the end: the deletions ride on those.
    ASSERT_GE(calls["unlinkat"], static_cast<long>(Files.size()));
    EXPECT_LE(calls["fsync"], 2 * static_cast<long>(Files.size()) + 1);
    // The folder is searched for leftovers once, not once per file.
    EXPECT_EQ(calls["fdopendir"], 1);

    int runs = 0, stops = 0;
    std::string brokenFaults;
    for (const auto& [kind, count] : calls)
        for (long n = 1; n <= count; ++n) {
            const std::string fault = kind + ":" + std::to_string(n) + ":stop";
            Reset();
            const TRun run = Run(fault, log);
            ++runs;
            const bool stopped = run.ExitStatus == 99;
            stops += stopped;
            std::vector<std::string> broken = Broken(stopped);
            std::string nextErrors;
            bool sourceLeft = false;
            for (const auto& file : Files)
                sourceLeft = sourceLeft || Exists(Folder / file.Source);
            if (stopped && !sourceLeft) {
                // Stopped once every file was done: nothing is left to run.
                for (const auto& what : Broken(false))
                    broken.push_back(what);
            } else if (stopped) {
                const TRun next = Run("", log);
                nextErrors = next.Errors;
                if (next.ExitStatus != 0)
                    broken.push_back("the next run failed");
                for (const auto& line : Lines(next.Errors))
                    if (!IsNote(line))
                        broken.push_back("the next run said: " + line);
                for (const auto& what : Broken(false))
                    broken.push_back("after the next run: " + what);
                for (const auto& file : Files)
                    if (!Exists(Folder / file.Target))
                        broken.push_back("the next run did not finish " + file.Source);
            } else if (run.ExitStatus != 0) {
                // A run that the stop did not reach ends as a clean one.
                broken.push_back("exit status " + std::to_string(run.ExitStatus));
            }
            if (!broken.empty()) {
                brokenFaults += " " + fault;
                std::string all;
                for (const auto& what : broken)
                    all += "\n  " + what;
                ADD_FAILURE() << fault << ": exit " << run.ExitStatus << ", said:\n"
                              << run.Errors << "the next run said:\n"
                              << nextErrors << "broken:" << all;
                return; // the first broken case says enough
            }
        }
    EXPECT_GT(stops, runs / 2) << "most stops must reach their call";
    std::printf("%d stops at every call of a run of %zu files (%d reached their call)\n", runs, Files.size(), stops);
}

INSTANTIATE_TEST_SUITE_P(Files, ManyFileRuns, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Encrypt" : "Decrypt");
                         });

} // namespace
} // namespace kestrale
