// The window's file list without a window: what may be listed, what a row
// shows, and which rows a run codes after a success, a failure or a cancel.

#include "app/Batch.h"
#include "app/FileList.h"
#include "managers/Registry.h"
#include "os/FileSystem.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;

// Checks TFileList against real files: a test writes files, adds their paths as rows, calls Run
// with a key and sometimes hooks, then compares the outcome with the rows and with the names left
// in the folder. Each test gets a fresh Folder and List, so neither rows nor files carry over,
// while the engine is started once for the suite. Rows are addressed by their zero-based place in
// the list, and the hooks, the outcome, Remove and ActionOf share that number. A row keeps its
// place while its name, location and state change from run to run.
class FileList : public testing::Test {
protected:
    static void SetUpTestSuite() { StartEngine(); }
    // One file after the other, unless a test says otherwise: what a run
    // does with its rows is then the same on any number of cores.
    void SetUp() override { List.FilesAtOnce = 1; }

    std::string Path(const std::string& name) const { return Folder / name; }
    // Returns the full path so that a call can go straight into List.Add. The default content
    // serves tests in which only the name matters.
    std::string Write(const std::string& name, const std::string& content = "plain text")
    {
        WriteFile(Path(name), content);
        return Path(name);
    }
    // Gives the names in list order, which is the order of adding. Folder.Names() is compared in
    // alphabetical order instead, so the two can differ for the same files.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& row : List.Rows())
            names.push_back(row.Name);
        return names;
    }
    std::vector<TRowState> States() const
    {
        std::vector<TRowState> states;
        for (const auto& row : List.Rows())
            states.push_back(row.State);
        return states;
    }

    // Declared before List, so it is destroyed after it: the folder outlives the list that works
    // on its files.
    test::TTempFolder Folder;
    TFileList List;
};

using TAdd = TFileList::TAddResult;
using TOutcome = TFileList::TOutcome;
constexpr auto Waiting = TRowState::Waiting;
constexpr auto Done = TRowState::Done;
constexpr auto Failed = TRowState::Failed;
constexpr auto Cancelled = TRowState::Cancelled;

TEST_F(FileList, ListsRegularFilesOnceAndSaysWhyNotOthers)
{
    Write("plan.txt");
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("plan.txt", Path("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

    const struct {
        std::string Path;
        TAdd Result;
    } cases[] = {
        {Path("plan.txt"), TAdd::Added},   {Path("plan.txt"), TAdd::AlreadyListed},
        {Path("missing"), TAdd::Missing},  {Path("folder"), TAdd::Folder},
        {Path("link"), TAdd::Link},        {Path("fifo"), TAdd::NotAFile},
    };
    // The order of the table matters: the first plan.txt is added and the second finds it there.
    // The link is tried once its target is listed, so the answer Link, not AlreadyListed, shows
    // that the link itself is judged and not the file it leads to.
    for (const auto& c : cases)
        EXPECT_EQ(List.Add(c.Path), c.Result) << c.Path;
    ASSERT_EQ(List.Rows().size(), 1u);
    EXPECT_EQ(List.Rows()[0].Name, "plan.txt");
    EXPECT_EQ(List.Rows()[0].Location, Path("plan.txt"));
    EXPECT_EQ(List.Rows()[0].State, Waiting);
}

TEST_F(FileList, ARowShowsTheDirectionTheJobWillTake)
{
    // The files all hold the same plain text, so the direction can come from the name alone. The
    // ending counts in upper, lower or mixed case, but "zxb" without a dot is a whole name, not an
    // ending, and is encrypted.
    for (const char* name : {"plan.txt", "plan_txt.zxb", "MEMO_TXT.ZXB", "x.Zxb", "zxb"})
        List.Add(Write(name));
    std::vector<bool> decrypts;
    for (const auto& row : List.Rows())
        decrypts.push_back(row.Decrypts());
    EXPECT_EQ(decrypts, (std::vector<bool>{false, true, true, true, false}));
}

TEST_F(FileList, RemovesTheRowsAskedForInAnyOrder)
{
    for (const char* name : {"a", "b", "c", "d"})
        List.Add(Write(name));
    // The numbers mean places in the list as it was before the call: 3 is "d" and 1 is "b". Were 1
    // taken out first and 3 then looked up in the three rows left, "d" would stay. The repeated 3
    // counts once, and 9, past the end, is ignored.
    List.Remove({3, 1, 3, 9});
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(FileList, ARunSwitchesEachRowToItsFileAndARunOfAllDoneRowsReversesIt)
{
    List.Add(Write("plan.txt", "the plan"));
    List.Add(Write("notes.md", "the notes"));

    TOutcome outcome = List.Run(TSecretString("key"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Succeeded);
    EXPECT_EQ(outcome.Done, 2u);
    // The dot of the old extension becomes an underscore and .zxb is appended, so plan.txt gives
    // plan_txt.zxb and the way back can restore the extension.
    EXPECT_EQ(Names(), (std::vector<std::string>{"plan_txt.zxb", "notes_md.zxb"}));
    EXPECT_EQ(States(), (std::vector<TRowState>{Done, Done}));
    EXPECT_EQ(List.Rows()[0].Location, Path("plan_txt.zxb"));
    // The sources are gone after the run: the folder holds the two new files and nothing else.
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"notes_md.zxb", "plan_txt.zxb"}));

    // With both rows Done and none waiting, the run takes them again under their new names, which
    // now ask for decryption. It needs the same key to give the first contents back.
    outcome = List.Run(TSecretString("key"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Succeeded);
    EXPECT_EQ(Names(), (std::vector<std::string>{"plan.txt", "notes.md"}));
    EXPECT_EQ(ReadFile(Path("plan.txt")), "the plan");
    EXPECT_EQ(ReadFile(Path("notes.md")), "the notes");
}

// What a row shows as its action is what the next run does with it, and the
// run's outcome tells every row as it was listed, the rows passed over too.
TEST_F(FileList, ARowDoneSaysItIsSkippedWhileAnotherWaitsAndTheRunSaysSo)
{
    List.Add(Write("big.bin", "big"));
    List.Run(TSecretString("key"), {});
    List.Add(Write("a.txt", "a"));
    List.Add(Write("b_txt.zxb", "encrypted"));
    // Decrypting b_txt.zxb leads to the name b.txt, which is taken here before the run starts.
    Write("b.txt", "in the way"); // it fails
    using TAction = TFileList::TAction;
    EXPECT_EQ(List.ActionOf(0), TAction::Skip);
    EXPECT_EQ(List.ActionOf(1), TAction::Encrypt);
    EXPECT_EQ(List.ActionOf(2), TAction::Decrypt);

    const TOutcome outcome = List.Run(TSecretString("key"), {});
    // The row passed over appears in Skipped and has no entry in Ends. Ends is therefore not
    // indexed by row: its entry 0 belongs to row 1.
    EXPECT_EQ(outcome.Skipped, std::vector<std::string>{"big_bin.zxb"});
    ASSERT_EQ(outcome.Ends.size(), 2u);
    EXPECT_EQ(outcome.Ends[0].Row, 1u);
    EXPECT_EQ(outcome.Ends[0].Name, "a.txt") << "the name it was listed under, not the file made";
    EXPECT_EQ(outcome.Ends[0].End, TFileEnd::Coded);
    EXPECT_FALSE(outcome.Ends[0].Decrypted);
    EXPECT_EQ(outcome.Ends[1].Name, "b_txt.zxb");
    EXPECT_TRUE(outcome.Ends[1].Decrypted);
    EXPECT_EQ(outcome.Ends[1].End, TFileEnd::Failed);
    EXPECT_FALSE(outcome.Ends[1].Error.empty());
    EXPECT_EQ(List.ActionOf(0), TAction::Skip) << "a row still waits";

    // Row 2 is the failed one, and while it was listed the done rows were skipped. With it gone
    // the rows left are both Done, so the action of row 0 changes although that row did not:
    // ActionOf depends on the whole list.
    List.Remove({2});
    EXPECT_EQ(List.ActionOf(0), TAction::Decrypt) << "every row is done: the next run reverses them";
    EXPECT_EQ(List.ActionOf(1), TAction::Decrypt);
}

// A retry goes on where the run stopped: rows done stay done, never coded
// back without the user asking for it.
TEST_F(FileList, ARetryAfterAFailureCodesOnlyWhatWasLeft)
{
    for (const char* name : {"first.txt", "second.txt", "third.txt"})
        List.Add(Write(name, name));
    // Takes the name that the second row's encryption needs, so the run gets past the first row
    // and fails on the second. The third is not begun, because files run one at a time here.
    Write("second_txt.zxb", "an older copy");

    TOutcome outcome = List.Run(TSecretString("key"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Failed);
    EXPECT_EQ(outcome.Row, 1u);
    EXPECT_EQ(outcome.Error, Path("second_txt.zxb") + " already exists");
    EXPECT_EQ(States(), (std::vector<TRowState>{Done, Failed, Waiting}));
    EXPECT_EQ(List.Rows()[1].Detail, outcome.Error);
    // A failed row is due again together with the waiting one; the row already done is left out.
    EXPECT_EQ(List.RowsToRun(), (std::vector<std::size_t>{1, 2}));

    ::unlink(Path("second_txt.zxb").c_str());
    outcome = List.Run(TSecretString("key"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Succeeded);
    // Done counts this run alone: the two rows that were left, not the three now finished.
    EXPECT_EQ(outcome.Done, 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first_txt.zxb", "second_txt.zxb", "third_txt.zxb"}));
    // Success clears the reason kept from the failed attempt, so a finished row shows no old
    // error.
    EXPECT_EQ(List.Rows()[1].Detail, "");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"first_txt.zxb", "second_txt.zxb", "third_txt.zxb"}));
}

TEST_F(FileList, CancelStopsOnItsFileAndARetryCodesOnlyWhatWasLeft)
{
    const std::string large(3 << 20, 'x'); // several batches, so Cancel lands inside the file
    List.Add(Write("small.txt", "small"));
    List.Add(Write("large.txt", large));
    List.Add(Write("last.txt", "last"));

    std::vector<std::size_t> started;
    TFileList::TRunHooks hooks;
    hooks.FileStarting = [&](std::size_t row) { started.push_back(row); };
    hooks.Progress = [&](std::size_t row, std::int64_t current, std::int64_t) {
        // Waiting for current above 0 makes sure that coding of the large file has begun. The
        // small file, row 0, is finished by then, and the last one has not started.
        if (row == 1 && current > 0)
            List.Cancel();
    };
    TOutcome outcome = List.Run(TSecretString("key"), hooks);
    EXPECT_EQ(outcome.Kind, TOutcome::Cancelled);
    EXPECT_EQ(outcome.Row, 1u);
    EXPECT_EQ(States(), (std::vector<TRowState>{Done, Cancelled, Waiting}));
    EXPECT_EQ(ReadFile(Path("large.txt")), large);
    // The cancelled file leaves no partial target: large.txt is still there under its own name,
    // with no large_txt.zxb or temporary file beside it.
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"large.txt", "last.txt", "small_txt.zxb"}));

    started.clear();
    // Drops the Progress hook too. The large file is still row 1, so the old hook would cancel the
    // retry at the same place.
    hooks = {};
    hooks.FileStarting = [&](std::size_t row) { started.push_back(row); };
    outcome = List.Run(TSecretString("key"), hooks);
    EXPECT_EQ(outcome.Kind, TOutcome::Succeeded);
    EXPECT_EQ(started, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(States(), (std::vector<TRowState>{Done, Done, Done}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"small_txt.zxb", "large_txt.zxb", "last_txt.zxb"}));
}

// Rows run several at once: a row already under way when an earlier one
// fails is finished, and the outcome counts it, so the window can say so.
TEST_F(FileList, RowsUnderWayWhenOneFailsAreFinishedAndCounted)
{
    // Replaces the 1 from SetUp, since the first two rows must be under way together for the
    // second to outlast the failure of the first.
    List.FilesAtOnce = 2;
    Write("first_txt.zxb", "an older copy");
    const std::string large(3 << 20, 'x');
    // The first pair names its type because the braced pairs after it give the compiler nothing to
    // deduce one from.
    for (const auto& [name, content] : {std::pair{"first.txt", std::string("first")}, {"second.txt", large},
                                        {"third.txt", std::string("third")}})
        List.Add(Write(name, content));

    // The second row waits until the first has failed and been reported.
    std::atomic<bool> firstEnded{false}, waited{false}, sawFailure{false};
    TFileList::TRunHooks hooks;
    // Once set, the flag stays set: a later call for another row keeps the old value instead of
    // writing false over it.
    hooks.FileEnded = [&](std::size_t row) { firstEnded = firstEnded || row == 0; };
    hooks.Progress = [&](std::size_t row, std::int64_t, std::int64_t maximum) {
        // Lets one report through: row 1, with a known size, the first time. exchange returns the
        // old value, so later reports find true and return without waiting again.
        if (row != 1 || maximum == 0 || waited.exchange(true))
            return;
        // Bounded at 10000 sleeps of 1 ms, about ten seconds. If the first row's end is not
        // reported by then, sawFailure stays false and the test fails instead of hanging.
        for (int i = 0; i < 10000 && !firstEnded; ++i)
            ::usleep(1000);
        sawFailure = firstEnded.load();
    };
    const TOutcome outcome = List.Run(TSecretString("key"), hooks);

    EXPECT_TRUE(sawFailure);
    EXPECT_EQ(outcome.Kind, TOutcome::Failed);
    EXPECT_EQ(outcome.Row, 0u);
    EXPECT_EQ(outcome.Done, 1u);
    // The second row is counted in Done and again in DoneAfter, as it finished after the failure.
    // The third was not started once the first had failed, so it still waits.
    EXPECT_EQ(outcome.DoneAfter, 1u);
    EXPECT_EQ(States(), (std::vector<TRowState>{Failed, Done, Waiting}));
    EXPECT_EQ(List.RowsToRun(), (std::vector<std::size_t>{0, 2}));
}

TEST_F(FileList, ARunCollectsWhatTheJobNoticed)
{
    List.Add(Write("plan.txt"));
    // The name is built from the target of the row to be run: a dot, plan_txt.zxb, the program's
    // mark and a tag. That ties the leftover to this row. Its removal is reported in Notes and
    // does not turn the outcome into a failure.
    Write(".plan_txt.zxb.kestrale-Old123.tmp", "left by a killed run");
    const TOutcome outcome = List.Run(TSecretString("key"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Succeeded);
    EXPECT_EQ(outcome.Notes, (std::vector<std::string>{Path(".plan_txt.zxb.kestrale-Old123.tmp") +
                                                       ": removed, left behind by a run that was stopped (it may "
                                                       "have held plain data)"}));
}

// A file found below a folder given keeps that folder: one swapped for a
// link to another folder by the time the row runs is refused, and what the
// link leads to is left alone.
TEST_F(FileList, ARowFoundBelowAFolderIsNotCodedThroughALinkPutInItsPlace)
{
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("other").c_str(), 0755), 0);
    Write("shared/note.txt", "the user's note");
    Write("other/note.txt", "somebody else's note");
    const TWalk walk = WalkBelow(Path("shared"));
    ASSERT_EQ(walk.Files.size(), 1u);
    // Passes on the folder recorded by the walk along with the path; the refusal below rests on
    // that second argument.
    ASSERT_EQ(List.Add(walk.Files[0].Path, walk.Files[0].Folder), TAdd::Added);
    ASSERT_EQ(::rename(Path("shared").c_str(), Path("shared.old").c_str()), 0);
    ASSERT_EQ(::symlink("other", Path("shared").c_str()), 0);

    // By now shared/note.txt leads through the link to a file that exists, so opening the path
    // would not fail by itself. The run has to notice that the folder is a different one.
    const TOutcome outcome = List.Run(TSecretString("secret"), {});
    EXPECT_EQ(outcome.Kind, TOutcome::Failed);
    EXPECT_NE(outcome.Error.find("its folder is no longer the one that was walked"), std::string::npos)
        << outcome.Error;
    EXPECT_EQ(ReadFile(Path("other/note.txt")), "somebody else's note");
    EXPECT_FALSE(Exists(Path("other/note_txt.zxb")));
    // The walked folder was only renamed, and its file must be untouched as well: a refusal codes
    // neither the file found nor the one now in its place.
    EXPECT_EQ(ReadFile(Path("shared.old/note.txt")), "the user's note");
}

} // namespace
} // namespace kestrale
