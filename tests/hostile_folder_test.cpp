// The program in a folder others may change while it works: names swapped,
// files appended to or saved over by rename, links planted, runs killed.
// A build of the program with its step hook set stops at a named step, the
// test changes the folder, and the program goes on: the race happens on
// every run instead of once in a while.

#include "support/FaultRuns.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::TRun;
using test::WriteFile;

const std::string Program = KESTRALE_PROGRAM;
const std::string Seamed = KESTRALE_SEAMED_PROGRAM;
const std::string Injector = KESTRALE_SYSCALL_FAULTS;

// For RunProgram's prepare: the folder's file system makes no files without
// names, so the new file is written under its temporary name.
void WithoutUnnamedFiles(const std::string& folder)
{
    test::LoadInjector(Injector, test::RealPath(folder));
    ::setenv("KESTRALE_INJECT_FS", "notmpfile", 1);
}

const std::string Document = "the user's document\nwith its lines\n";

// What a text encrypts to under "key", made elsewhere.
std::string EncryptedCopyOf(const std::string& text)
{
    test::TTempFolder elsewhere;
    WriteFile(elsewhere / "copy.txt", text);
    const TRun run = test::RunProgram(Program, {"copy.txt", "key"}, elsewhere.Path());
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    return ReadFile(elsewhere / "copy_txt.zxb");
}

class HostileFolder : public testing::Test {
public:
    std::string Path(const std::string& name) const { return Folder / name; }

protected:
    // Runs the program, stopping it at step to act on the folder. Nothing may
    // hang: a run that does is ended by the alarm.
    TRun RunStoppingAt(const std::string& step, const std::vector<std::string>& arguments,
                       const std::function<void()>& act, const std::function<void()>& prepare = {},
                       const std::string& program = Seamed)
    {
        bool reached = false;
        TRun run = test::RunProgram(
            program, arguments, Folder.Path(),
            [&] {
                ::setenv("KESTRALE_STOP_AT", step.c_str(), 1);
                ::alarm(20);
                if (prepare)
                    prepare();
            },
            [&](int) {
                reached = true;
                act();
            });
        EXPECT_TRUE(reached) << "the run never reached the step " << step;
        EXPECT_EQ(run.Signal, 0) << run.Errors;
        return run;
    }

    // The temporary file a run is writing now.
    std::string TemporaryFile() const
    {
        for (const auto& name : Folder.Names())
            if (name.find(".kestrale-") != std::string::npos)
                return Path(name);
        ADD_FAILURE() << "no temporary file";
        return Path("none");
    }

    // What an encrypted file decrypts to, found without touching it.
    static std::string DecryptedCopyOf(const std::string& path)
    {
        test::TTempFolder elsewhere;
        WriteFile(elsewhere / "copy_txt.zxb", ReadFile(path));
        const TRun run = test::RunProgram(Program, {"copy_txt.zxb", "key"}, elsewhere.Path());
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        return ReadFile(elsewhere / "copy.txt");
    }

    // Gives a file times long past, so that any write shows in them.
    void Backdate(const std::string& name) const
    {
        const timespec past[2] = {{981173045, 0}, {1015212345, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), past, AT_SYMLINK_NOFOLLOW), 0);
    }

    test::TTempFolder Folder;
};

// ---------------------------------------------------------------- the temporary file

// While it is written, the new file has no name in the folder: nothing there
// can be swapped, and a run killed then leaves nothing behind.
TEST_F(HostileFolder, TheNewFileHasNoNameUntilItIsComplete)
{
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
        const std::string source = encrypt ? "plan.txt" : "plan_txt.zxb";
        WriteFile(Path(source), encrypt ? Document : EncryptedCopyOf(Document));
        const TRun killed = test::RunProgram(
            Seamed, {source, "key"}, Folder.Path(), [] { ::setenv("KESTRALE_STOP_AT", "coded", 1); },
            [&](int pid) {
                EXPECT_EQ(Folder.Names(), std::vector<std::string>{source});
                ::kill(pid, SIGKILL);
            });
        ASSERT_EQ(killed.Signal, SIGKILL);
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{source});
        ::unlink(Path(source).c_str());
    }
}

// Where the new file has a temporary name, whoever may write the folder can
// replace it by a link to a file of the runner's. Nothing of the run may then
// reach that file.
TEST_F(HostileFolder, ATemporaryFileSwappedForALinkIsNeverFollowed)
{
    WriteFile(Path("plan.txt"), Document);
    ::chmod(Path("plan.txt").c_str(), 0644);
    WriteFile(Path("victim"), "only its owner may read this");
    ::chmod(Path("victim").c_str(), 0600);

    const TRun run = RunStoppingAt(
        "coded", {"plan.txt", "key"},
        [&] {
            const std::string temporary = TemporaryFile();
            ASSERT_EQ(::unlink(temporary.c_str()), 0);
            ASSERT_EQ(::symlink("victim", temporary.c_str()), 0);
        },
        [&] { WithoutUnnamedFiles(Folder.Path()); });
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Errors.find("was removed or replaced while it was written"), std::string::npos) << run.Errors;
    EXPECT_EQ(ReadFile(Path("victim")), "only its owner may read this");
    struct stat info;
    ASSERT_EQ(::stat(Path("victim").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(Path("plan.txt")), Document);
    EXPECT_FALSE(Exists(Path("plan_txt.zxb")));
}

// ---------------------------------------------------------------- the source

TEST_F(HostileFolder, TheSourceIsDeletedOnlyWhileItIsStillTheFileThatWasCoded)
{
    const struct {
        const char* What;
        const char* Step;
        std::function<void(const HostileFolder&)> Act;
        std::string LeftUnderTheName; // what plan.txt holds afterwards
    } cases[] = {
        {"an editor saves a new version by rename", "opened",
         [](const HostileFolder& f) {
             WriteFile(f.Path(".plan.txt.swp"), "the new version");
             ::rename(f.Path(".plan.txt.swp").c_str(), f.Path("plan.txt").c_str());
         },
         "the new version"},
        {"a logger appends", "coded",
         [](const HostileFolder& f) {
             const int file = ::open(f.Path("plan.txt").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(file, "a line more\n", 12), 12);
             ::close(file);
         },
         Document + "a line more\n"},
        {"a program rewrites it in place, same length", "committed",
         [](const HostileFolder& f) {
             const int file = ::open(f.Path("plan.txt").c_str(), O_WRONLY);
             ASSERT_EQ(::write(file, "T", 1), 1);
             ::close(file);
         },
         "The user's document\nwith its lines\n"},
        {"the name now links to another document", "committed",
         [](const HostileFolder& f) {
             ::unlink(f.Path("plan.txt").c_str());
             ASSERT_EQ(::symlink("other.txt", f.Path("plan.txt").c_str()), 0);
         },
         "another document"},
        {"a hard link keeps it under another name", "committed",
         [](const HostileFolder& f) { ASSERT_EQ(::link(f.Path("plan.txt").c_str(), f.Path("kept.txt").c_str()), 0); },
         Document},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(Path("plan.txt"), Document);
        WriteFile(Path("other.txt"), "another document");
        Backdate("plan.txt");

        const TRun run = RunStoppingAt(c.Step, {"plan.txt", "key"}, [&] { c.Act(*this); });
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Errors, "kestrale: plan.txt: changed while it was being coded; both files were kept\n");
        EXPECT_EQ(ReadFile(Path("plan.txt")), c.LeftUnderTheName);
        EXPECT_EQ(ReadFile(Path("other.txt")), "another document");
        ASSERT_TRUE(Exists(Path("plan_txt.zxb")));
        EXPECT_EQ(DecryptedCopyOf(Path("plan_txt.zxb")), Document) << "the target holds what was coded";
        for (const auto& name : Folder.Names())
            ::unlink(Path(name).c_str());
    }
}

// Between looking at the name and opening it, the name may become a FIFO
// (whose open would wait for a writer forever) or a link. The open itself
// decides.
TEST_F(HostileFolder, WhatTheNameBecomesAfterTheLookIsRefusedWithoutWaiting)
{
    const struct {
        const char* What;
        std::function<void(const std::string&)> Plant;
        const char* Reason;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
         "is not a regular file"},
        {"a link", [](const std::string& path) { ASSERT_EQ(::symlink("other.txt", path.c_str()), 0); },
         "is a symbolic link, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(Path("plan.txt"), Document);
        WriteFile(Path("other.txt"), "another document");
        const TRun run = RunStoppingAt("looked up", {"plan.txt", "key"}, [&] {
            ::unlink(Path("plan.txt").c_str());
            c.Plant(Path("plan.txt"));
        });
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Errors, "kestrale: plan.txt: " + std::string(c.Reason) + "\n");
        EXPECT_EQ(ReadFile(Path("other.txt")), "another document");
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"other.txt", "plan.txt"}));
        ::unlink(Path("plan.txt").c_str());
    }
}

// ---------------------------------------------------------------- leftovers

// A run killed while it wrote the new file under a temporary name (where the
// file system makes no files without names) leaves it behind, with plain
// data when it decrypted; the next run removes it and says so. Killed while
// its file had no name, it leaves nothing to remove or to say.
TEST_F(HostileFolder, ALeftoverOfAKilledRunIsRemovedByTheNextAndNamed)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "a temporary name" : "no name");
        for (const auto& name : Folder.Names())
            ::unlink(Path(name).c_str());
        WriteFile(Path("plan_txt.zxb"), EncryptedCopyOf(Document));
        // Killed after decrypting into its temporary file.
        const TRun killed = test::RunProgram(
            Seamed, {"plan_txt.zxb", "key"}, Folder.Path(),
            [&] {
                ::setenv("KESTRALE_STOP_AT", "coded", 1);
                if (named)
                    WithoutUnnamedFiles(Folder.Path());
            },
            [](int pid) { ::kill(pid, SIGKILL); });
        ASSERT_EQ(killed.Signal, SIGKILL);
        std::string leftover;
        for (const auto& name : Folder.Names())
            if (name != "plan_txt.zxb")
                leftover = name;
        if (named) {
            ASSERT_EQ(leftover.rfind(".plan.txt.kestrale-", 0), 0u) << "no temporary file left: " << leftover;
            EXPECT_EQ(ReadFile(Path(leftover)), Document);
        } else {
            EXPECT_EQ(leftover, "");
        }

        // A run still writing (its file locked) and another target's leftover
        // are no business of this run.
        const std::string busy = ".plan.txt.kestrale-Busy01.tmp";
        const std::string others = ".notes.txt.kestrale-Other1.tmp";
        WriteFile(Path(busy), "being written");
        WriteFile(Path(others), "another target's");
        const int lock = ::open(Path(busy).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);

        const TRun run = test::RunProgram(Program, {"plan_txt.zxb", "key"}, Folder.Path());
        ::close(lock);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Errors, named ? "kestrale: " + leftover +
                                          ": removed, left behind by a run that was stopped (it may have held plain "
                                          "data)\n"
                                    : "");
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{others, busy, "plan.txt"}));
    }
}

// A run of several files looks at the folder once, when its first file
// comes: what it finds then is removed as each file's turn comes, in list
// order, and only what belongs to the run's own targets.
TEST_F(HostileFolder, LeftoversTowardsEveryFileOfARunAreRemovedAsTheirFilesCome)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(Path(name), Document);
    WriteFile(Path("phrase"), "key\n");
    const std::string leftovers[] = {".c_txt.zxb.kestrale-Left01.tmp", ".b_txt.zxb.kestrale-Left02.tmp"};
    const std::string others = ".z_txt.zxb.kestrale-Other1.tmp";
    for (const auto& name : leftovers)
        WriteFile(Path(name), "left behind");
    WriteFile(Path(others), "another target's");

    const TRun run =
        test::RunProgram(Program, {"--passphrase-file", "phrase", "a.txt", "b.txt", "c.txt"}, Folder.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "kestrale: " + leftovers[1] +
                              ": removed, left behind by a run that was stopped (it may have held plain data)\n"
                              "kestrale: " +
                              leftovers[0] +
                              ": removed, left behind by a run that was stopped (it may have held plain data)\n");
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{others, "a_txt.zxb", "b_txt.zxb", "c_txt.zxb", "phrase"}));
}

// ---------------------------------------------------------------- what the user had

// Owner, group, permission bits, times and extended attributes (the ACL is
// one) of a file, as one text to compare.
std::string AttributesOf(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return "missing";
    std::string text = "owner " + std::to_string(info.st_uid) + ", group " + std::to_string(info.st_gid) +
                       ", mode " + std::to_string(info.st_mode & 07777) + ", accessed " +
                       std::to_string(info.st_atim.tv_sec) + "." + std::to_string(info.st_atim.tv_nsec) +
                       ", modified " + std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec);
    char list[4096];
    const ssize_t length = ::llistxattr(path.c_str(), list, sizeof list);
    std::vector<std::string> names;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(names.back().size()) + 1)
        names.emplace_back(list + at);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        char value[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        text += ", " + name + "=" + std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    }
    return text;
}

bool HaveSetfacl() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }

void SetAcl(const std::string& options, const std::string& path)
{
    ASSERT_EQ(std::system(("setfacl " + options + " '" + path + "'").c_str()), 0);
}

TEST_F(HostileFolder, EverythingTheUserHadIsKeptBothWays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner takes root";
    if (!HaveSetfacl())
        GTEST_SKIP() << "setfacl (package acl) is not installed";
    WriteFile(Path("plan.txt"), Document);
    ASSERT_EQ(::chown(Path("plan.txt").c_str(), test::OrdinaryUser, 100), 0);
    ASSERT_EQ(::chmod(Path("plan.txt").c_str(), 02750), 0);
    SetAcl("-m u:1234:r--,g:4321:rw-", Path("plan.txt"));
    ASSERT_EQ(::setxattr(Path("plan.txt").c_str(), "user.origin", "camera", 6, 0), 0);
    Backdate("plan.txt");
    const std::string before = AttributesOf(Path("plan.txt"));
    ASSERT_NE(before.find("system.posix_acl_access"), std::string::npos) << before;

    TRun run = test::RunProgram(Program, {"plan.txt", "key"}, Folder.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(AttributesOf(Path("plan_txt.zxb")), before);

    run = test::RunProgram(Program, {"plan_txt.zxb", "key"}, Folder.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(AttributesOf(Path("plan.txt")), before);
    EXPECT_EQ(ReadFile(Path("plan.txt")), Document);
}

// An ordinary user may code a file of a group they are not in; the new file
// cannot be given that group, so that group loses access rather than another
// one gaining it.
TEST_F(HostileFolder, WhatCannotBeKeptNeverOpensTheFileToMoreAndIsSaid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of a group its runner is not in takes root to make";
    ASSERT_EQ(::chown(Folder.Path().c_str(), test::OrdinaryUser, test::OrdinaryUser), 0);
    WriteFile(Path("plan.txt"), Document);
    ASSERT_EQ(::chown(Path("plan.txt").c_str(), test::OrdinaryUser, 0), 0);
    ASSERT_EQ(::chmod(Path("plan.txt").c_str(), 0640), 0);

    const TRun run = test::RunProgram(test::ProgramForOrdinaryUser(Program), {"plan.txt", "key"}, Folder.Path(),
                                      test::ActAsOrdinaryUser);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "kestrale: plan_txt.zxb: could not keep its group, gid 0; group access was removed\n");
    struct stat info;
    ASSERT_EQ(::stat(Path("plan_txt.zxb").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, test::OrdinaryUser);
    EXPECT_EQ(info.st_gid, test::OrdinaryUser);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(Exists(Path("plan.txt")));
}

// A new file takes the folder's default ACL; the source had none, so the
// target must have none either.
TEST_F(HostileFolder, AFoldersDefaultAclDoesNotOpenTheNewFile)
{
    if (!HaveSetfacl())
        GTEST_SKIP() << "setfacl (package acl) is not installed";
    WriteFile(Path("plan.txt"), Document);
    ASSERT_EQ(::chmod(Path("plan.txt").c_str(), 0600), 0);
    SetAcl("-d -m u:1234:rwx", Folder.Path());
    const std::string before = AttributesOf(Path("plan.txt"));

    const TRun run = test::RunProgram(Program, {"plan.txt", "key"}, Folder.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(AttributesOf(Path("plan_txt.zxb")), before);
}


// ---------------------------------------------------------------- protected files and folders

// Sets or clears inode flags (append-only, immutable); answers the error
// number, 0 on success.
int SetInodeFlags(const std::string& path, int flags, bool on)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return errno;
    int now = 0;
    int error = ::ioctl(handle, FS_IOC_GETFLAGS, &now) == 0 ? 0 : errno;
    if (error == 0) {
        now = on ? now | flags : now & ~flags;
        error = ::ioctl(handle, FS_IOC_SETFLAGS, &now) == 0 ? 0 : errno;
    }
    ::close(handle);
    return error;
}

// A folder on a file system that keeps inode flags, whose flags are cleared
// again before it goes. The system's temporary folder may be memory that
// keeps none: the build folder's disk is tried too.
class ProtectedFiles : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& base : {std::string(), std::string(KESTRALE_BINARY_DIR)}) {
            auto folder = std::make_unique<test::TTempFolder>(base);
            WriteFile(*folder / "probe", "");
            const int error = SetInodeFlags(*folder / "probe", FS_APPEND_FL, true);
            SetInodeFlags(*folder / "probe", FS_APPEND_FL, false);
            if (error == 0) {
                ::unlink((*folder / "probe").c_str());
                Folder = std::move(folder);
                return;
            }
            Why = SystemReason(error);
        }
        GTEST_SKIP() << "no folder here keeps append-only and immutable flags (" << Why
                     << "): it takes root on ext4, xfs or the like";
    }
    void TearDown() override
    {
        if (!Folder)
            return;
        SetInodeFlags(Folder->Path(), FS_APPEND_FL | FS_IMMUTABLE_FL, false);
        for (const auto& name : Folder->Names())
            SetInodeFlags(Path(name), FS_APPEND_FL | FS_IMMUTABLE_FL, false);
    }
    static std::string SystemReason(int error) { return std::strerror(error); }
    std::string Path(const std::string& name) const { return *Folder / name; }

    std::unique_ptr<test::TTempFolder> Folder;
    std::string Why;
};

// A folder where a new file can be added but not renamed or deleted, or
// nothing at all, and a source that could not be deleted: refused before a
// byte is coded, so no temporary file with plain data stays behind.
TEST_F(ProtectedFiles, AFolderOrSourceThatKeepsNamesIsRefusedBeforeCoding)
{
    const struct {
        const char* What;
        bool OnFolder;
        int Flag;
        const char* Reason;
    } cases[] = {
        {"an append-only folder", true, FS_APPEND_FL,
         "its folder is append-only: a new file could be added there but neither renamed into place nor removed "
         "again"},
        {"an immutable folder", true, FS_IMMUTABLE_FL,
         "its folder is immutable: no file can be added, renamed or deleted there"},
        {"an append-only source", false, FS_APPEND_FL, "is append-only: it could not be deleted once coded"},
        {"an immutable source", false, FS_IMMUTABLE_FL, "is immutable: it could not be deleted once coded"},
    };
    WriteFile(Path("s.txt"), Document);
    ASSERT_EQ(test::RunProgram(Program, {"s.txt", "key"}, Folder->Path()).ExitStatus, 0);
    const std::string coded = ReadFile(Path("s_txt.zxb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string protectedPath = c.OnFolder ? Folder->Path() : Path("s_txt.zxb");
        ASSERT_EQ(SetInodeFlags(protectedPath, c.Flag, true), 0);
        for (int run = 0; run < 2; ++run) { // a retry adds nothing either
            const TRun decrypted = test::RunProgram(Program, {"s_txt.zxb", "key"}, Folder->Path());
            EXPECT_EQ(decrypted.ExitStatus, 1);
            EXPECT_EQ(decrypted.Errors, "kestrale: s_txt.zxb: " + std::string(c.Reason) + "\n");
            EXPECT_EQ(Folder->Names(), std::vector<std::string>{"s_txt.zxb"});
        }
        ASSERT_EQ(SetInodeFlags(protectedPath, c.Flag, false), 0);
        EXPECT_EQ(ReadFile(Path("s_txt.zxb")), coded);
    }
}

// A leftover of a stopped run that cannot be removed is named, with what it
// may hold, and the run goes on.
TEST_F(ProtectedFiles, ALeftoverThatCannotBeRemovedIsNamed)
{
    WriteFile(Path("plan_txt.zxb"), EncryptedCopyOf(Document));
    const std::string stuck = ".plan.txt.kestrale-Stuck1.tmp";
    WriteFile(Path(stuck), "plain data of a stopped run");
    ASSERT_EQ(SetInodeFlags(Path(stuck), FS_IMMUTABLE_FL, true), 0);

    const TRun run = test::RunProgram(Program, {"plan_txt.zxb", "key"}, Folder->Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "kestrale: " + stuck +
                              ": left behind by a run that was stopped, and could not be removed (Operation not "
                              "permitted); it may hold plain data\n");
    EXPECT_EQ(Folder->Names(), (std::vector<std::string>{stuck, "plan.txt"}));
}

// ---------------------------------------------------------------- a target already there

// A target equal to what coding the source gives is finished as a stopped
// run would have had it, and the line says only what was seen.
TEST_F(HostileFolder, ATargetAlreadyThereAndEqualIsSaidAsSeen)
{
    const struct {
        const char* What;
        std::map<std::string, std::string> Files; // "=ENC:" holds the encryption of a plain text
        std::vector<std::string> Arguments;
        std::string Said;
        std::vector<std::string> Left;
    } cases[] = {
        {"a plain file beside its encrypted copy", {{"plan.txt", Document}, {"plan_txt.zxb", "=ENC:" + Document}},
         {"plan.txt", "key"},
         "kestrale: plan_txt.zxb: already there, the same as what coding plan.txt gives; plan.txt was deleted\n",
         {"plan_txt.zxb"}},
        {"two empty files", {{"e.txt", ""}, {"e_txt.zxb", ""}}, {"e.txt", "key"},
         "kestrale: e_txt.zxb: already there, the same as what coding e.txt gives; e.txt was deleted\n",
         {"e_txt.zxb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const auto& [name, content] : c.Files) {
            if (content.rfind("=ENC:", 0) == 0) {
                test::TTempFolder elsewhere;
                WriteFile(elsewhere / "x.txt", content.substr(5));
                ASSERT_EQ(test::RunProgram(Program, {"x.txt", "key"}, elsewhere.Path()).ExitStatus, 0);
                WriteFile(Path(name), ReadFile(elsewhere / "x_txt.zxb"));
            } else {
                WriteFile(Path(name), content);
            }
        }
        const TRun run = test::RunProgram(Program, c.Arguments, Folder.Path());
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Errors, c.Said);
        EXPECT_EQ(Folder.Names(), c.Left);
        for (const auto& name : Folder.Names())
            ::unlink(Path(name).c_str());
    }

    // Two identical encrypted files with one decrypted name: the second finds
    // the first's result.
    WriteFile(Path("k.txt"), Document);
    ASSERT_EQ(test::RunProgram(Program, {"k.txt", "key"}, Folder.Path()).ExitStatus, 0);
    WriteFile(Path("k_txt.ZXB"), ReadFile(Path("k_txt.zxb")));
    WriteFile(Path("phrase"), "key\n");
    const TRun run = test::RunProgram(Program, {"--passphrase-file", "phrase", "k_txt.zxb", "k_txt.ZXB"}, Folder.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors, "kestrale: k.txt: already there, the same as what coding k_txt.ZXB gives; k_txt.ZXB was deleted\n");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"k.txt", "phrase"}));
    EXPECT_EQ(ReadFile(Path("k.txt")), Document);
}

// With -k the source stays, but a copy of a file that was written to while it
// was read may hold part of each version: it is said, and the run fails.
TEST_F(HostileFolder, AKeptSourceThatChangedWhileCodedIsSaid)
{
    WriteFile(Path("plan.txt"), Document);
    WriteFile(Path("phrase"), "key\n");
    const TRun run = RunStoppingAt("coded", {"-k", "--passphrase-file", "phrase", "plan.txt"}, [&] {
        const int file = ::open(Path("plan.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(file, "a line more\n", 12), 12);
        ::close(file);
    });
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Errors, "kestrale: plan.txt: changed while it was being coded, so plan_txt.zxb may not match any "
                          "version of it; both files were kept\n");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"phrase", "plan.txt", "plan_txt.zxb"}));
    EXPECT_EQ(ReadFile(Path("plan.txt")), Document + "a line more\n");
}

// The folders are walked before the pass phrase is asked for; whoever may
// write the tree can meanwhile swap a folder for a link to somebody else's.
// Its files are refused, not coded through the link.
TEST_F(HostileFolder, AFolderSwappedForALinkAfterTheWalkIsNotFollowed)
{
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("shared/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("private").c_str(), 0700), 0);
    WriteFile(Path("shared/sub/note.txt"), Document);
    WriteFile(Path("private/note.txt"), "somebody else's document\n");
    WriteFile(Path("phrase"), "key\n");
    const TRun run = RunStoppingAt("walked", {"-re", "--passphrase-file", "phrase", "shared"}, [&] {
        ASSERT_EQ(::rename(Path("shared/sub").c_str(), Path("shared/old").c_str()), 0);
        ASSERT_EQ(::symlink("../private", Path("shared/sub").c_str()), 0);
    });
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Errors.find("kestrale: shared/sub/note.txt: its folder is no longer the one that was walked"),
              std::string::npos)
        << run.Errors;
    EXPECT_EQ(ReadFile(Path("private/note.txt")), "somebody else's document\n");
    EXPECT_EQ(ReadFile(Path("shared/old/note.txt")), Document);
    EXPECT_FALSE(Exists(Path("private/note_txt.zxb")));
}

} // namespace
} // namespace kestrale
