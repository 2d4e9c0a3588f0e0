// What the files of one run share about a folder: one flush serves every
// rename made before it began and waits for the files on their way to theirs;
// deletions wait for the next flush or the one at the run's end; a failed
// flush is its caller's, and the next caller flushes again.

#include "os/Faults.h"
#include "os/SafeFile.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kestrale {
namespace {

std::atomic<int> FolderFlushes{0};
std::atomic<int> FailingFlushes{0};      // the next ones fail with EIO
std::atomic<bool> SecondOnItsWay{false}; // a file not yet renamed
std::atomic<bool> FlushedTooEarly{false};

int CountFlushes(TSysCall call)
{
    if (call != TSysCall::SyncFolder)
        return 0;
    if (FailingFlushes > 0) {
        --FailingFlushes;
        return EIO;
    }
    ++FolderFlushes;
    FlushedTooEarly = FlushedTooEarly || SecondOnItsWay;
    return 0;
}

class RunFolders : public testing::Test {
protected:
    void SetUp() override
    {
        FolderFlushes = 0;
        FailingFlushes = 0;
        SecondOnItsWay = false;
        FlushedTooEarly = false;
        FaultHook = CountFlushes;
    }
    void TearDown() override { FaultHook = nullptr; }

    test::TTempFolder Temp;
    std::shared_ptr<TFolder> Folder = std::make_shared<TFolder>(Temp.Path());
    TRunFolders Run;
};

TEST_F(RunFolders, OneFlushServesEveryRenameMadeBeforeItBegan)
{
    TRunFolders::TPlacing first(&Run, *Folder), second(&Run, *Folder);
    first.Placed();
    second.Placed();
    first.Sync();
    second.Sync();
    EXPECT_EQ(FolderFlushes, 1);
    // A rename after that flush needs one of its own.
    TRunFolders::TPlacing third(&Run, *Folder);
    third.Placed();
    third.Sync();
    EXPECT_EQ(FolderFlushes, 2);
}

TEST_F(RunFolders, AFlushWaitsForTheFileOnItsWayWhenItWasAskedFor)
{
    TRunFolders::TPlacing first(&Run, *Folder);
    auto second = std::make_unique<TRunFolders::TPlacing>(&Run, *Folder);
    SecondOnItsWay = true;
    first.Placed();
    std::thread flushing([&] { first.Sync(); });
    // Gives the flush its chance to come too early; it must not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(FolderFlushes, 0);
    SecondOnItsWay = false;
    second->Placed();
    flushing.join();
    second->Sync();
    EXPECT_FALSE(FlushedTooEarly);
    EXPECT_EQ(FolderFlushes, 1);
}

TEST_F(RunFolders, AFileThatFailsOnItsWayHoldsNoFlushBack)
{
    TRunFolders::TPlacing first(&Run, *Folder);
    {
        TRunFolders::TPlacing failing(&Run, *Folder); // leaves without a rename
    }
    first.Placed();
    first.Sync();
    EXPECT_EQ(FolderFlushes, 1);
}

TEST_F(RunFolders, DeletionsRideOnTheNextFlushOrTheOneAtTheEnd)
{
    Run.Changed(Folder);
    EXPECT_EQ(FolderFlushes, 0);
    TRunFolders::TPlacing next(&Run, *Folder);
    next.Placed();
    next.Sync();
    EXPECT_EQ(FolderFlushes, 1);
    EXPECT_TRUE(Run.SyncChanged().empty());
    EXPECT_EQ(FolderFlushes, 1) << "the deletion was covered already";

    Run.Changed(Folder);
    EXPECT_TRUE(Run.SyncChanged().empty());
    EXPECT_EQ(FolderFlushes, 2);
    EXPECT_TRUE(Run.SyncChanged().empty());
    EXPECT_EQ(FolderFlushes, 2);
}

TEST_F(RunFolders, AFailedFlushIsItsCallersAndTheNextCallerFlushesAgain)
{
    FailingFlushes = 1;
    TRunFolders::TPlacing first(&Run, *Folder);
    first.Placed();
    EXPECT_THROW(first.Sync(), EStreamError);
    TRunFolders::TPlacing second(&Run, *Folder);
    second.Placed();
    second.Sync();
    EXPECT_EQ(FolderFlushes, 1);

    FailingFlushes = 1;
    Run.Changed(Folder);
    const auto lines = Run.SyncChanged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Temp.Path() +
                            ": the deletions of the sources coded there could not be flushed to the device "
                            "(Input/output error); after a crash they may be back beside what they were coded into");
}

} // namespace
} // namespace kestrale
