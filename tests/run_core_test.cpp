// The parts of a run that know no threads: which file may start when, and
// what each file's end means for the run; and the pool that runs them.

#include "app/Batch.h"
#include "app/StartPolicy.h"
#include "app/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrale {
namespace {

using TFiles = std::vector<std::size_t>;

// ---------------------------------------------------------------- start policy

// One step of a run as the caller drives the policy: files that end, then
// what may start.
struct TStep {
    // False for the second member means the file failed, which ends all further starts.
    std::vector<std::pair<std::size_t, bool>> Ended; // file, coded
    // Handed to both Start and Over in that step. The policy is told afresh each time, so a
    // cancelled case repeats true in its later steps.
    bool Cancelled = false;
    // Compared whole with what Start returns, so the order counts as well as the set.
    TFiles Starts;
    bool Over = false;
};

// Names[i] lists the names file i takes. Two files with any name in common must not be under way
// together.
struct TPolicyCase {
    const char* Case;
    std::vector<std::vector<std::string>> Names;
    std::size_t AtOnce;
    std::vector<TStep> Steps;
};

// Plays each case against a fresh policy: report the ends, ask what may start, then compare the
// count under way and whether the run is over.
TEST(StartPolicy, StartsInListOrderWithinItsRules)
{
    // No name in common, so only the limit, a failure or a cancel can hold a file back.
    const std::vector<std::vector<std::string>> apart{{"a"}, {"b"}, {"c"}, {"d"}};
    // In the shared-name case files 0 and 1 both take "a.zxb". With room for three, only 0 starts:
    // 1 waits for the name, and 2 waits behind 1 to keep list order. Once 0 ends, 1 and 2 start
    // together.
    const TPolicyCase cases[] = {
        {"one at a time",
         apart,
         1,
         {{{}, false, {0}},
          {{{0, true}}, false, {1}},
          {{{1, true}}, false, {2}},
          {{{2, true}}, false, {3}},
          {{{3, true}}, false, {}, true}}},
        {"two at once, the later one ending first",
         apart,
         2,
         {{{}, false, {0, 1}},
          {{{1, true}}, false, {2}},
          {{{2, true}}, false, {3}},
          {{{0, true}}, false, {}},
          {{{3, true}}, false, {}, true}}},
        {"no start after a failure; those under way go on",
         apart,
         2,
         {{{}, false, {0, 1}}, {{{0, false}}, false, {}}, {{{1, true}}, false, {}, true}}},
        {"no start once cancelled",
         apart,
         2,
         {{{}, false, {0, 1}}, {{{1, true}}, true, {}}, {{{0, true}}, true, {}, true}}},
        {"cancelled before anything started", apart, 2, {{{}, true, {}, true}}},
        {"a shared name waits for the earlier file, and so does every file after it",
         {{"a", "a.zxb"}, {"b", "a.zxb"}, {"c"}},
         3,
         {{{}, false, {0}}, {{{0, true}}, false, {1, 2}}, {{{2, true}, {1, true}}, false, {}, true}}},
        {"a name shared with a file that ended no longer holds",
         {{"x"}, {"y"}, {"x"}},
         2,
         {{{}, false, {0, 1}},
          {{{1, true}}, false, {}},
          {{{0, true}}, false, {2}},
          {{{2, true}}, false, {}, true}}},
        {"a file listed twice runs twice, one after the other",
         {{"a", "a.zxb"}, {"a", "a.zxb"}},
         4,
         {{{}, false, {0}}, {{{0, true}}, false, {1}}, {{{1, false}}, false, {}, true}}},
        {"no files", {}, 2, {{{}, false, {}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TStartPolicy policy(c.Names, c.AtOnce);
        // The test's own count, kept apart from the policy's so that the two can be compared.
        std::size_t underWay = 0;
        for (std::size_t i = 0; i < c.Steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const TStep& step = c.Steps[i];
            // Ends come before Start, because a place or a name they free may be taken in the same
            // step.
            for (const auto& [file, coded] : step.Ended) {
                policy.Ended(file, coded);
                // Unsigned, so a case may only end files that an earlier step started.
                --underWay;
            }
            EXPECT_EQ(policy.Start(step.Cancelled), step.Starts);
            underWay += step.Starts.size();
            EXPECT_EQ(policy.UnderWay(), underWay);
            EXPECT_LE(policy.UnderWay(), c.AtOnce);
            // Over needs nothing under way and nothing left that may start. After the failure of
            // file 0 the run goes on while file 1 does, then is over although files 2 and 3 never
            // started.
            EXPECT_EQ(policy.Over(step.Cancelled), step.Over);
        }
    }
}

// ---------------------------------------------------------------- summary

TFileOutcome Outcome(TFileOutcome::TKind kind, std::string error = {}, bool wrongPassPhrase = false)
{
    TFileOutcome outcome;
    outcome.Kind = kind;
    outcome.Error = std::move(error);
    outcome.WrongPassPhrase = wrongPassPhrase;
    // Built from the member, since the parameter has been moved from by now. An error "full" gives
    // "note full"; no error gives "note ".
    outcome.Notes = {"note " + outcome.Error};
    return outcome;
}

// Feeds the outcomes in list order and checks both what each Add returns and the totals after the
// last.
TEST(RunSummary, SaysWhereTheRunStoppedAndWhatCameAfter)
{
    using K = TFileOutcome::TKind;
    using E = TFileEnd;
    const struct {
        const char* Case;
        std::vector<TFileOutcome> Outcomes;
        std::vector<TFileEnd> Ends;
        // Files not started with no failure before them mean a cancel: in the last case no outcome
        // is Cancelled, yet the run is, stopped at file 1.
        TRunSummary::TKind Kind;
        // Done includes DoneAfterStop: in the second case files 0 and 2 are coded, giving 2 and 1.
        std::size_t StoppedAt, Done, DoneAfterStop, NotStarted;
        // Belongs to the stop alone. After a cancel it stays empty, even when a later file fails
        // with an error of its own.
        std::string Error;
        // Gathers every such file, unlike Error, which keeps the first failure.
        TFiles WrongPassPhrase;
    } cases[] = {
        {"all coded",
         {Outcome(K::Coded), Outcome(K::Coded)},
         {E::Coded, E::Coded},
         TRunSummary::Succeeded,
         0,
         2,
         0,
         0,
         "",
         {}},
        {"a failure, a file finished after it, files not started",
         {Outcome(K::Coded), Outcome(K::Failed, "full"), Outcome(K::Coded), Outcome(K::NotStarted),
          Outcome(K::NotStarted)},
         {E::Coded, E::Failed, E::CodedAfterStop, E::FirstNotStarted, E::NotStarted},
         TRunSummary::Failed,
         1,
         2,
         1,
         2,
         "full",
         {}},
        {"a second failure keeps the first as the stop",
         {Outcome(K::Failed, "first", true), Outcome(K::Failed, "second", true)},
         {E::Failed, E::Failed},
         TRunSummary::Failed,
         0,
         0,
         0,
         0,
         "first",
         {0, 1}},
        {"cancelled while under way",
         {Outcome(K::Cancelled), Outcome(K::Failed, "its own"), Outcome(K::NotStarted)},
         {E::Cancelled, E::Failed, E::FirstNotStarted},
         TRunSummary::Cancelled,
         0,
         0,
         0,
         1,
         "",
         {}},
        {"cancelled between two files",
         {Outcome(K::Coded), Outcome(K::NotStarted), Outcome(K::NotStarted)},
         {E::Coded, E::FirstNotStarted, E::NotStarted},
         TRunSummary::Cancelled,
         1,
         1,
         0,
         2,
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TRunSummary summary;
        std::vector<TFileEnd> ends;
        std::vector<std::string> notes;
        for (std::size_t file = 0; file < c.Outcomes.size(); ++file) {
            notes.insert(notes.end(), c.Outcomes[file].Notes.begin(), c.Outcomes[file].Notes.end());
            ends.push_back(summary.Add(file, c.Outcomes[file]));
        }
        EXPECT_EQ(ends, c.Ends);
        EXPECT_EQ(summary.Kind, c.Kind);
        // A run that succeeded has no stopping place to compare.
        if (c.Kind != TRunSummary::Succeeded) {
            EXPECT_EQ(summary.StoppedAt, c.StoppedAt);
        }
        EXPECT_EQ(summary.Error, c.Error);
        EXPECT_EQ(summary.Done, c.Done);
        EXPECT_EQ(summary.DoneAfterStop, c.DoneAfterStop);
        EXPECT_EQ(summary.NotStarted, c.NotStarted);
        EXPECT_EQ(summary.WrongPassPhrase, c.WrongPassPhrase);
        EXPECT_EQ(summary.Notes, notes) << "every file's notes, in list order";
        // Fatal on a mismatch, because the loop below indexes both vectors.
        ASSERT_EQ(summary.Outcomes.size(), c.Outcomes.size());
        for (std::size_t file = 0; file < c.Outcomes.size(); ++file)
            EXPECT_EQ(summary.Outcomes[file].Kind, c.Outcomes[file].Kind);
    }
}

// ---------------------------------------------------------------- pool

TEST(WorkerPool, EveryTaskGivenEndsOnceOnTheThreadsItMade)
{
    constexpr std::size_t Tasks = 200;
    // Declared before the pool, as are the lock and the set, so that they outlive the threads
    // using them.
    std::atomic<int> calls[Tasks] = {};
    std::mutex lock;
    std::set<unsigned> workers;
    {
        TWorkerPool pool(3, [&](unsigned worker, std::size_t task) {
            ++calls[task];
            // The set is shared by the workers and needs the lock; the atomic counters do not.
            std::lock_guard guard(lock);
            workers.insert(worker);
        });
        std::vector<std::size_t> all(Tasks);
        for (std::size_t i = 0; i < Tasks; ++i)
            all[i] = i;
        pool.Give(all);
        std::set<std::size_t> ended;
        // Ended tasks come back in batches of any size and order, so the loop runs until 200
        // different numbers have been seen.
        while (ended.size() < Tasks)
            for (const std::size_t task : pool.TakeEnded())
                EXPECT_TRUE(ended.insert(task).second) << "task " << task << " ended twice";
    }
    for (std::size_t i = 0; i < Tasks; ++i)
        EXPECT_EQ(calls[i].load(), 1) << "task " << i;
    // Only the range 0 to 2 is checked, since nothing obliges every worker to get a task.
    for (const unsigned worker : workers)
        EXPECT_LT(worker, 3u);
}

TEST(WorkerPool, GoingAwayWaitsForTheTasksUnderWay)
{
    std::atomic<bool> release{false};
    std::atomic<int> started{0}, finished{0};
    // Outside the pool's block, so that it can still run while the pool is being destroyed.
    std::thread releaser;
    {
        TWorkerPool pool(2, [&](unsigned, std::size_t) {
            ++started;
            while (!release)
                std::this_thread::yield();
            ++finished;
        });
        pool.Give({0, 1});
        // Both tasks must be running before the pool goes, or the test would be about waiting
        // tasks instead.
        while (started < 2)
            std::this_thread::yield();
        EXPECT_TRUE(pool.TakeEnded(std::chrono::milliseconds(20)).empty()) << "nothing has ended yet";
        // Let go only after the pool has begun to go away.
        releaser = std::thread([&] {
            // Time for the main thread to reach the end of the block, where the pool's destructor
            // starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
    }
    // Each task counts itself finished only after the release, so 2 here shows that the destructor
    // waited.
    EXPECT_EQ(finished.load(), 2) << "the pool went away under a task";
    // Destroying a thread that is still joinable would terminate the process.
    releaser.join();
}

// ---------------------------------------------------------------- cancel

TEST(Cancel, AParentsRequestReachesItsChildrenAndNotTheOtherWay)
{
    // Declared first and so destroyed last, as the children are given its address.
    TCancel parent;
    TCancel child(&parent);
    TCancel other(&parent);
    child.Request();
    EXPECT_TRUE(child.Requested());
    EXPECT_FALSE(parent.Requested());
    EXPECT_FALSE(other.Requested());
    parent.Request();
    // Nothing was requested on this one itself, so the answer can only come from the parent.
    EXPECT_TRUE(other.Requested());
}

} // namespace
} // namespace kestrale
