#include "app/Batch.h"

#include "app/Cryptor.h"
#include "app/StartPolicy.h"
#include "app/WorkerPool.h"
#include "os/FileStream.h"
#include "os/FileSystem.h"
#include "os/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace kestrale {

TFileEnd TRunSummary::Add(std::size_t file, TFileOutcome outcome)
{
    const bool stopped = Kind != Succeeded;
    const auto stopHere = [&](TKind kind) {
        if (stopped)
            return;
        Kind = kind;
        StoppedAt = file;
        Error = outcome.Error;
    };
    Notes.insert(Notes.end(), outcome.Notes.begin(), outcome.Notes.end());
    TFileEnd end = TFileEnd::Coded;
    switch (outcome.Kind) {
    case TFileOutcome::Coded:
        ++Done;
        DoneAfterStop += stopped ? 1 : 0;
        end = stopped ? TFileEnd::CodedAfterStop : TFileEnd::Coded;
        break;
    case TFileOutcome::Failed:
        if (outcome.WrongPassPhrase)
            WrongPassPhrase.push_back(file);
        stopHere(Failed);
        end = TFileEnd::Failed;
        break;
    case TFileOutcome::Cancelled:
        stopHere(Cancelled);
        end = TFileEnd::Cancelled;
        break;
    case TFileOutcome::NotStarted:
        // Not started with nothing stopped before it: the run was cancelled
        // between two files.
        stopHere(Cancelled);
        end = NotStarted++ == 0 ? TFileEnd::FirstNotStarted : TFileEnd::NotStarted;
        break;
    }
    if (Outcomes.size() <= file)
        Outcomes.resize(file + 1);
    Outcomes[file] = std::move(outcome);
    return end;
}

namespace {

// Codes one file and deletes its source on success. What raises here, out of
// the job's own failures (no memory left, a hook that raised), the caller
// makes this file's failure.
TFileOutcome CodeOneFile(TCryptor& job, const std::string& path, bool keepSource)
{
    TFileOutcome outcome;
    job.SourceFile = path;
    const bool coded = job.Process();
    bool deleted = false;
    if (coded) {
        try {
            deleted = keepSource ? job.KeepSource() : job.DeleteSource();
        } catch (const std::exception& e) {
            job.Error = e.what();
        }
    }
    // Read once the source is dealt with: what the job noticed about a new
    // file that was taken away again is no longer true.
    outcome.Notes = job.Notes;
    if (deleted) {
        outcome.Kind = TFileOutcome::Coded;
        outcome.Target = job.TargetFile;
    } else if (!coded && job.Cancelled) {
        // Only a file stopped by the Cancel itself: one that failed for a
        // reason of its own while Cancel came keeps that reason.
        outcome.Kind = TFileOutcome::Cancelled;
    } else {
        outcome.Kind = TFileOutcome::Failed;
        outcome.Error = job.Error;
        outcome.WrongPassPhrase = job.WrongPassPhrase;
    }
    return outcome;
}

// A file that failed with what an unexpected exception says. The kind is set
// first: even when the words cannot be had, the file has failed.
TFileOutcome FailedBy(std::exception_ptr failure) noexcept
{
    TFileOutcome outcome;
    outcome.Kind = TFileOutcome::Failed;
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            outcome.Error = SystemReason(ENOMEM);
        } catch (const std::exception& e) {
            outcome.Error = e.what();
        } catch (...) {
            outcome.Error = "unknown failure";
        }
    } catch (...) {
    }
    return outcome;
}

// The run's progress as the files report it, from whichever thread codes
// them; tells the Progress hook when what it shows has changed.
class TProgressBoard {
  public:
    TProgressBoard(const std::vector<std::string>& files, const TBatchHooks& hooks)
        : FHook(hooks.Progress), FWatched(hooks.Progress || hooks.Waiting)
    {
        FState.Files = files.size();
        FSizes.reserve(files.size());
        for (const auto& file : files) {
            FSizes.push_back(FWatched ? FileSizeOf(file) : 0);
            FState.BytesTotal += FSizes.back();
        }
    }

    void Started(std::size_t file)
    {
        std::lock_guard lock(FLock);
        FDone[file] = {0, 0};
        Publish(true);
    }

    void Moved(std::size_t file, std::int64_t current, std::int64_t maximum)
    {
        // Every chunk of every file comes here: nobody watching, nothing to
        // note. (0, 0) comes as the coding ends, however it ends; Ended
        // counts it.
        if (!FWatched || maximum == 0)
            return;
        std::lock_guard lock(FLock);
        FDone[file] = {current, maximum};
        Publish(false);
    }

    void Ended(std::size_t file, bool coded)
    {
        std::lock_guard lock(FLock);
        FDone.erase(file);
        ++FState.Ended;
        if (coded)
            FEndedBytes += FSizes[file];
        Publish(true);
    }

    TRunProgress Snapshot()
    {
        std::lock_guard lock(FLock);
        Update();
        return FState;
    }

  private:
    void Update()
    {
        FState.UnderWay.clear();
        FState.Permille.clear();
        FState.BytesDone = FEndedBytes;
        for (const auto& [file, done] : FDone) {
            FState.UnderWay.push_back(file);
            // What the file says of itself may differ from its size when the
            // run began; its share counts against the size.
            const auto [current, maximum] = done;
            FState.Permille.push_back(maximum > 0 ? static_cast<int>(current * 1000 / maximum) : 0);
            if (maximum > 0)
                FState.BytesDone +=
                    static_cast<std::int64_t>(static_cast<double>(current) / maximum * FSizes[file]);
        }
        FState.BytesDone = std::min(FState.BytesDone, FState.BytesTotal);
        FState.FirstPermille = FState.Permille.empty() ? 0 : FState.Permille.front();
    }

    void Publish(bool changed)
    {
        if (!FHook)
            return;
        const int firstBefore = FState.FirstPermille;
        const std::int64_t runBefore = RunPermille();
        Update();
        if (!changed && FState.FirstPermille == firstBefore && RunPermille() == runBefore)
            return;
        try {
            FHook(FState);
        } catch (...) {
            // Progress never stops the coding; a sink that cannot take it is
            // not asked again.
            FHook = nullptr;
        }
    }

    std::int64_t RunPermille() const
    {
        return FState.BytesTotal > 0 ? FState.BytesDone * 1000 / FState.BytesTotal : 0;
    }

    std::function<void(const TRunProgress&)> FHook;
    const bool FWatched;
    std::mutex FLock;
    std::vector<std::int64_t> FSizes;
    std::int64_t FEndedBytes = 0;
    std::map<std::size_t, std::pair<std::int64_t, std::int64_t>> FDone; // files under way: current, maximum
    TRunProgress FState;
};

// Gives each outcome to the summary and the Ended hook in list order,
// whatever order the files end in.
class TInListOrder {
  public:
    TInListOrder(std::size_t count, const TBatchHooks& hooks) : FEnded(count, false), FHooks(hooks) {}

    // A file ended; the caller tells the hooks with Release.
    void Ended(std::size_t file) { FEnded[file] = true; }

    // Tells every file that has ended, and every file before it, in order,
    // taking its outcome from outcomes; with all, the files never started
    // too.
    void Release(bool all, std::vector<TFileOutcome>& outcomes)
    {
        while (FNext < FEnded.size() && (FEnded[FNext] || all)) {
            const TFileEnd end = FSummary.Add(FNext, std::move(outcomes[FNext]));
            if (FHooks.Ended)
                FHooks.Ended(FNext, end, FSummary);
            ++FNext;
        }
    }

    TRunSummary& Summary() noexcept { return FSummary; }

  private:
    std::vector<bool> FEnded;
    std::size_t FNext = 0;
    const TBatchHooks& FHooks;
    TRunSummary FSummary;
};

unsigned ThreadsFor(const TRunContext& run, std::size_t files)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::min<std::size_t>(run.FilesAtOnce != 0 ? run.FilesAtOnce : cores, files));
}

// The jobs of a run's threads, one each, kept from one file to the next so
// that each cipher is keyed once, and the outcomes they leave.
class TFileCoders {
  public:
    TFileCoders(const TSecretString& key, const std::vector<std::string>& files, const TRunContext& run,
                unsigned threads, const TCancel& stop, TProgressBoard& board)
        : FKey(key), FFiles(files), FRun(run), FStop(stop), FBoard(board), FJobs(threads),
          FOutcomes(files.size())
    {
    }

    // On the thread numbered worker; what raises fails the file.
    void Code(unsigned worker, std::size_t file) noexcept
    {
        std::unique_ptr<TCryptor>& job = FJobs[worker];
        try {
            if (!job)
                job = MakeJob();
            job->Manager->SetOnProgress([this, file](TObject*, std::int64_t current, std::int64_t maximum) {
                if (FRun.Hooks.FileProgress)
                    FRun.Hooks.FileProgress(file, current, maximum);
                FBoard.Moved(file, current, maximum);
            });
            job->FolderSeen = file < FRun.FoldersSeen.size() ? FRun.FoldersSeen[file] : std::nullopt;
            FOutcomes[file] = CodeOneFile(*job, FFiles[file], FRun.KeepSources);
        } catch (...) {
            FOutcomes[file] = FailedBy(std::current_exception());
        }
        if (job)
            job->Manager->SetOnProgress(nullptr);
    }

    // Each file's, once the pool has said it ended; NotStarted before.
    std::vector<TFileOutcome>& Outcomes() noexcept { return FOutcomes; }

    // Once every file has ended: the deletions of sources reach the device
    // before the run says it is done. Answers what could not be flushed.
    std::vector<std::string> FlushDeletions() { return FFolders.SyncChanged(); }

  private:
    std::unique_ptr<TCryptor> MakeJob()
    {
        auto job = std::make_unique<TCryptor>();
        job->Key = FKey;
        job->CheckStart = FRun.CheckStart;
        job->Cancel = &FStop;
        job->Folders = &FFolders;
        // Several files at once already use the cores; one file alone may
        // spread its decryption over all of them.
        const auto threads = static_cast<unsigned>(FJobs.size());
        if (threads > 1)
            job->Manager->CipherObject().CodingThreads =
                std::max(1u, std::max(1u, std::thread::hardware_concurrency()) / threads);
        return job;
    }

    const TSecretString& FKey;
    const std::vector<std::string>& FFiles;
    const TRunContext& FRun;
    const TCancel& FStop;
    TProgressBoard& FBoard;
    TRunFolders FFolders;
    std::vector<std::unique_ptr<TCryptor>> FJobs;
    std::vector<TFileOutcome> FOutcomes;
};

// However the calling thread leaves a run, the files under way stop at their
// next chunk; the pool then waits for them as it goes.
struct TStopOnRaise {
    TCancel& Stop;
    ~TStopOnRaise()
    {
        if (std::uncaught_exceptions() > 0)
            Stop.Request();
    }
};

} // namespace

TRunSummary CodeFiles(const TSecretString& key, const std::vector<std::string>& files, const TRunContext& run)
{
    const TBatchHooks& hooks = run.Hooks;
    TInListOrder inOrder(files.size(), hooks);
    if (files.empty())
        return std::move(inOrder.Summary());

    std::vector<std::vector<std::string>> names;
    names.reserve(files.size());
    for (const auto& file : files)
        names.push_back(NamesTouched(file));
    const unsigned threads = ThreadsFor(run, files.size());
    TStartPolicy policy(std::move(names), threads);
    TProgressBoard board(files, hooks);
    // The run's own Cancel, which the caller's requests too: what stops the
    // files when a hook of the caller raised.
    TCancel stop(run.Cancel);
    TFileCoders coders(key, files, run, threads, stop, board);
    {
        TWorkerPool pool(threads, [&](unsigned worker, std::size_t file) { coders.Code(worker, file); });
        TStopOnRaise stopOnRaise{stop};
        const auto wait = hooks.Waiting ? std::chrono::milliseconds(30) : std::chrono::milliseconds::max();
        for (;;) {
            // Outcomes first: what the caller does with one (or a Cancel it
            // lets through) counts before the next file starts.
            inOrder.Release(false, coders.Outcomes());
            const std::vector<std::size_t> starting = policy.Start(stop.Requested());
            for (const std::size_t file : starting) {
                if (hooks.Starting)
                    hooks.Starting(file);
                board.Started(file);
            }
            pool.Give(starting);
            if (policy.Over(stop.Requested()))
                break;
            for (const std::size_t file : pool.TakeEnded(wait)) {
                const bool coded = coders.Outcomes()[file].Kind == TFileOutcome::Coded;
                policy.Ended(file, coded);
                board.Ended(file, coded);
                inOrder.Ended(file);
            }
            if (hooks.Waiting)
                hooks.Waiting(board.Snapshot());
        }
    }
    inOrder.Release(true, coders.Outcomes());
    TRunSummary& summary = inOrder.Summary();
    summary.EndNotes = coders.FlushDeletions();
    summary.Notes.insert(summary.Notes.end(), summary.EndNotes.begin(), summary.EndNotes.end());
    return std::move(summary);
}

} // namespace kestrale
