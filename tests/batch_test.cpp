// Several files coded at once: they overlap, yet the outcome is that of
// coding them one after the other, reported in list order.
//
// Where a test needs two files to be under way together, the first file's
// coding waits (in its progress event) until the other has started; a run
// that codes one file after the other never gets there and the wait ends
// unmet after a few seconds.

#include "app/Batch.h"
#include "managers/Registry.h"
#include "os/Seam.h"
#include "support/AllocationFaults.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;
using TKind = TFileOutcome::TKind;

// Waits until a condition holds, or a time is up; answers whether it held.
template <class TCondition>
bool WaitFor(TCondition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const std::string Large(3 << 20, 'L'); // several batches: the coding takes a while

TRunContext WithCancel(const TCancel& cancel)
{
    TRunContext run;
    run.Cancel = &cancel;
    return run;
}

class Batch : public testing::Test {
protected:
    static void SetUpTestSuite() { StartEngine(); }
    void SetUp() override { Context.FilesAtOnce = 2; } // two at once, whatever the machine has

    std::string Path(const std::string& name) const { return Folder / name; }
    std::string Write(const std::string& name, const std::string& content)
    {
        WriteFile(Path(name), content);
        return Path(name);
    }

    // Runs the batch with Context and Hooks, without caring how it went.
    std::vector<TFileOutcome> Code(const std::vector<std::string>& files, const TBatchHooks& hooks = {})
    {
        TRunContext run = Context;
        run.Hooks = hooks;
        return CodeFiles(TSecretString("key"), files, run).Outcomes;
    }

    // Runs the batch and keeps what its hooks were told.
    std::vector<TFileOutcome> Run(const std::vector<std::string>& files)
    {
        TBatchHooks hooks = Hooks;
        hooks.Starting = [&](std::size_t file) {
            Started[file] = true;
            if (Hooks.Starting)
                Hooks.Starting(file);
        };
        hooks.Ended = [&](std::size_t file, TFileEnd, const TRunSummary&) { EndedOrder.push_back(file); };
        return Code(files, hooks);
    }

    // Makes the file's coding wait at its first progress report until
    // another file has started; answers whether it had by then.
    void WaitForStart(std::size_t waiting, std::size_t other, std::chrono::milliseconds limit)
    {
        Hooks.FileProgress = [this, waiting, other, limit](std::size_t file, std::int64_t,
                                                           std::int64_t maximum) {
            if (file == waiting && maximum > 0 && !Waited.exchange(true))
                OverlapSeen = WaitFor([&] { return Started[other].load(); }, limit);
        };
    }

    test::TTempFolder Folder;
    TCancel Cancel;
    TRunContext Context = WithCancel(Cancel);
    TBatchHooks Hooks;
    std::atomic<bool> Started[8] = {};
    std::atomic<bool> Waited{false};
    std::atomic<bool> OverlapSeen{false};
    std::vector<std::size_t> EndedOrder;
};

std::vector<TKind> Kinds(const std::vector<TFileOutcome>& outcomes)
{
    std::vector<TKind> kinds;
    for (const auto& outcome : outcomes)
        kinds.push_back(outcome.Kind);
    return kinds;
}

TEST_F(Batch, CodesFilesAtOnceAndReportsThemInListOrder)
{
    // The large file is first and its coding waits until the small one has
    // been coded and its source deleted: it ends last, yet is reported first.
    const std::string large = Write("large.txt", Large);
    const std::string small = Write("small.txt", "small");
    Hooks.FileProgress = [&](std::size_t file, std::int64_t, std::int64_t maximum) {
        if (file == 0 && maximum > 0 && !Waited.exchange(true))
            OverlapSeen = WaitFor([&] { return !Exists(small); }, std::chrono::seconds(10));
    };
    const auto outcomes = Run({large, small});

    EXPECT_TRUE(OverlapSeen) << "the second file was coded while the first was under way";
    EXPECT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Coded, TKind::Coded}));
    EXPECT_EQ(EndedOrder, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(outcomes[0].Target, Path("large_txt.zxb"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large_txt.zxb", "small_txt.zxb"}));

    // And back, with the same outcome as one after the other.
    Context.FilesAtOnce = 1;
    EXPECT_EQ(Kinds(Code({Path("large_txt.zxb"), Path("small_txt.zxb")})),
              (std::vector<TKind>{TKind::Coded, TKind::Coded}));
    EXPECT_EQ(ReadFile(large), Large);
    EXPECT_EQ(ReadFile(small), "small");
}

TEST_F(Batch, AfterAFailureNoFileStartsAndFilesUnderWayFinish)
{
    // The first file fails at once; the second started beside it and waits
    // until the failure has been reported before it goes on.
    Write("first_txt.zxb", "an older copy");
    const std::vector<std::string> files{Write("first.txt", "first"), Write("second.txt", Large),
                                         Write("third.txt", "third")};
    std::atomic<bool> failureReported{false};
    Hooks.FileProgress = [&](std::size_t file, std::int64_t, std::int64_t maximum) {
        if (file == 1 && maximum > 0 && !Waited.exchange(true))
            OverlapSeen = WaitFor([&] { return failureReported.load(); }, std::chrono::seconds(10));
    };
    TBatchHooks hooks = Hooks;
    hooks.Ended = [&](std::size_t file, TFileEnd, const TRunSummary&) {
        EndedOrder.push_back(file);
        failureReported = failureReported || file == 0;
    };
    const auto outcomes = Code(files, hooks);

    EXPECT_TRUE(OverlapSeen);
    EXPECT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Failed, TKind::Coded, TKind::NotStarted}));
    EXPECT_EQ(outcomes[0].Error, Path("first_txt.zxb") + " already exists");
    EXPECT_EQ(EndedOrder, (std::vector<std::size_t>{0, 1, 2})) << "every outcome is reported, in order";
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"first.txt", "first_txt.zxb", "second_txt.zxb", "third.txt"}));
}

TEST_F(Batch, CancelStopsEveryFileUnderWayAndStartsNoOther)
{
    const std::vector<std::string> files{Write("one.txt", Large), Write("two.txt", Large), Write("three.txt", "3")};
    // Cancel comes once both large files are part of the way through: the
    // second waits there for it, so neither can finish first however the
    // threads are scheduled.
    std::atomic<bool> secondUnderWay{false};
    Hooks.FileProgress = [&](std::size_t file, std::int64_t current, std::int64_t maximum) {
        if (current == 0 || current == maximum)
            return;
        if (file == 1 && !secondUnderWay.exchange(true))
            WaitFor([&] { return Cancel.Requested(); }, std::chrono::seconds(10));
        if (file == 0 && WaitFor([&] { return secondUnderWay.load(); }, std::chrono::seconds(10)))
            Cancel.Request();
    };
    const auto outcomes = Run(files);

    EXPECT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Cancelled, TKind::Cancelled, TKind::NotStarted}));
    EXPECT_EQ(EndedOrder, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
    EXPECT_EQ(ReadFile(files[0]), Large);
}

// What a front end shows while a run goes: the files under way in list
// order, never more than run at once, and the run's bytes done of its total,
// which grow to the total when every file is coded.
TEST_F(Batch, ProgressShowsTheFilesUnderWayAndTheRunsShareDone)
{
    const std::vector<std::string> files{Write("one.txt", Large), Write("two.txt", Large),
                                         Write("three.txt", "3"),
                                         Write("four.txt", std::string(100000, 'f'))};
    const std::int64_t total = 2 * static_cast<std::int64_t>(Large.size()) + 1 + 100000;
    std::vector<TRunProgress> seen;
    TBatchHooks hooks;
    hooks.Progress = [&](const TRunProgress& progress) { seen.push_back(progress); };
    std::vector<TRunProgress> waited;
    hooks.Waiting = [&](const TRunProgress& progress) { waited.push_back(progress); };
    ASSERT_EQ(Kinds(Code(files, hooks)), std::vector<TKind>(4, TKind::Coded));

    ASSERT_FALSE(seen.empty());
    std::int64_t before = 0;
    for (const auto& progress : seen) {
        EXPECT_EQ(progress.Files, 4u);
        EXPECT_EQ(progress.BytesTotal, total);
        EXPECT_GE(progress.BytesDone, before) << "coded files only add to what is done";
        EXPECT_LE(progress.BytesDone, total);
        before = progress.BytesDone;
        EXPECT_LE(progress.UnderWay.size(), 2u);
        EXPECT_TRUE(std::is_sorted(progress.UnderWay.begin(), progress.UnderWay.end()));
        EXPECT_GE(progress.FirstPermille, 0);
        EXPECT_LE(progress.FirstPermille, 1000);
    }
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const TRunProgress& p) {
        return !p.Idle() && p.First() == 0 && p.FirstPermille > 0 && p.FirstPermille < 1000;
    })) << "the first file's share was shown part of the way";
    EXPECT_TRUE(seen.back().Idle());
    EXPECT_EQ(seen.back().Ended, 4u);
    EXPECT_EQ(seen.back().BytesDone, total);
    for (const auto& progress : waited)
        EXPECT_EQ(progress.BytesTotal, total);
}

// Files that share a name in a folder run in list order, as if one after the
// other; files that share none overlap.
TEST_F(Batch, FilesThatShareANameRunOneAfterTheOther)
{
    const struct {
        const char* Case;
        std::vector<std::string> Names; // the files listed: the first is large, the second small
        std::vector<std::string> Contents;
        bool Overlap;
        std::vector<TKind> Kinds;
        std::vector<std::string> Left;
    } cases[] = {
        {"one file listed twice",
         {"a.txt", "./a.txt"},
         {Large},
         false,
         {TKind::Coded, TKind::Failed},
         {"a_txt.zxb"}},
        {"two files decrypting to one name",
         {"a_txt.zxb", "a.txt_.zxb"},
         {Large, "other"},
         false,
         {TKind::Coded, TKind::Failed},
         {"a.txt", "a.txt_.zxb"}},
        {"a file and its target",
         {"a.txt", "a_txt.zxb"},
         {Large},
         false,
         {TKind::Coded, TKind::Coded},
         {"a.txt"}},
        // One byte is too short to judge: the encrypted file stays.
        {"names in other letter case",
         {"a.txt", "A_TXT.ZXB"},
         {Large, "x"},
         false,
         {TKind::Coded, TKind::Coded},
         {"A.TXT", "A_TXT.ZXB", "a_txt.zxb"}},
        {"different names",
         {"a.txt", "b.txt"},
         {Large, "b"},
         true,
         {TKind::Coded, TKind::Coded},
         {"a_txt.zxb", "b_txt.zxb"}},
        {"one name in two folders",
         {"a.txt", "sub/a.txt"},
         {Large, "a"},
         true,
         {TKind::Coded, TKind::Coded},
         {"a_txt.zxb", "sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::TTempFolder folder;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.Names.size(); ++i) {
            paths.push_back(folder / c.Names[i]);
            std::filesystem::create_directories(std::filesystem::path(paths.back()).parent_path());
            if (i < c.Contents.size())
                WriteFile(paths.back(), c.Contents[i]);
        }
        for (auto& started : Started)
            started = false;
        Waited = false;
        OverlapSeen = false;
        EndedOrder.clear();
        // A run in order never sees the second start while the first is
        // under way; the time limit only bounds the wait for one that does.
        WaitForStart(0, 1, c.Overlap ? std::chrono::seconds(10) : std::chrono::milliseconds(300));

        const auto outcomes = Run(paths);
        EXPECT_EQ(OverlapSeen, c.Overlap);
        EXPECT_EQ(Kinds(outcomes), c.Kinds);
        EXPECT_EQ(folder.Names(), c.Left);
        if (c.Kinds[1] == TKind::Failed) {
            EXPECT_NE(outcomes[1].Error, "");
        }
    }
}

// What raises where the batch does not expect it stops files, not the
// process: on a coding thread it fails the file; in the caller's hook it
// stops the files under way before the exception goes on.
TEST_F(Batch, AnExceptionFailsItsFileOrStopsTheRun)
{
    const std::string plain = Write("plain.txt", "plain");
    StepHook = [](const char* step) {
        if (std::string(step) == "committed")
            throw std::runtime_error("a hook that raised");
    };
    const auto outcomes = Code({plain});
    StepHook = nullptr;
    ASSERT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Failed}));
    EXPECT_EQ(outcomes[0].Error, "a hook that raised");
    EXPECT_EQ(ReadFile(plain), "plain");

    const std::vector<std::string> files{Write("first.txt", "first"), Write("large.txt", Large)};
    TBatchHooks hooks;
    std::atomic<bool> largeUnderWay{false};
    hooks.FileProgress = [&](std::size_t file, std::int64_t current, std::int64_t) {
        largeUnderWay = largeUnderWay || (file == 1 && current > 0);
    };
    hooks.Ended = [&](std::size_t file, TFileEnd, const TRunSummary&) {
        if (file == 0 && WaitFor([&] { return largeUnderWay.load(); }, std::chrono::seconds(10)))
            throw std::runtime_error("the caller's hook raised");
    };
    EXPECT_THROW(Code(files, hooks), std::runtime_error);
    EXPECT_FALSE(Cancel.Requested()) << "the run stopped its files without cancelling its caller";
    EXPECT_EQ(ReadFile(files[1]), Large) << "the file under way stopped and kept its source";
    EXPECT_FALSE(Exists(Path("large_txt.zxb")));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"first_txt.zxb", "large.txt", "plain.txt", "plain_txt.zxb"}));
    // What stopped that run does not stop the next one.
    EXPECT_EQ(Kinds(Code({files[1]})), (std::vector<TKind>{TKind::Coded}));
}

// A file that fails for a reason of its own keeps that reason when Cancel
// comes as it runs: only a file the Cancel stopped is "cancelled".
TEST_F(Batch, AFailureThatComesWithACancelKeepsItsReason)
{
    Write("first_txt.zxb", "an older copy");
    const std::string first = Write("first.txt", "first");
    Hooks.Starting = [&](std::size_t) { Cancel.Request(); };
    const auto outcomes = Run({first});
    ASSERT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Failed}));
    EXPECT_EQ(outcomes[0].Error, Path("first_txt.zxb") + " already exists");
}

// Memory that runs out on a coding thread, even before its first file, fails
// that file with the reason; the process goes on, and so do the next runs.
TEST_F(Batch, MemoryRunningOutOnACodingThreadFailsTheFile)
{
    const std::string first = Write("first.txt", "first");
    test::AllocationsFailFor = std::this_thread::get_id();
    test::FailNextAllocation = true;
    Context.FilesAtOnce = 1;
    const auto outcomes = Code({first});
    test::FailNextAllocation = false;
    ASSERT_EQ(Kinds(outcomes), (std::vector<TKind>{TKind::Failed}));
    EXPECT_EQ(outcomes[0].Error, "Cannot allocate memory");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"first.txt"}));

    EXPECT_EQ(Kinds(Code({first})), (std::vector<TKind>{TKind::Coded}));
}

} // namespace
} // namespace kestrale
