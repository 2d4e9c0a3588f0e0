#include "app/Batch.h"

#include "app/Cryptor.h"
#include "cipher/Cipher.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/WaitCursor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace kestrale {

std::atomic<unsigned> FilesAtOnce{0};

namespace {

// The names a file's run reads, writes or deletes, each with its folder as
// the file system knows it, in one letter case: two runs that share one must
// not overlap. Letter case is folded even where the file system keeps it
// apart; that only ever orders two runs that could have overlapped.
std::vector<std::string> NamesTouched(const std::string& path)
{
    TCryptor names;
    names.SourceFile = path;
    IsEncryptedName(path) ? names.MakeDecryptedName() : names.MakeEncryptedName();
    const std::string folder = DirectoryOf(path);
    TFileIdentity identity;
    const std::string where = FileIdentityOf(folder, identity)
                                  ? std::to_string(identity.Device) + ":" + std::to_string(identity.Inode)
                                  : "?" + folder;
    std::vector<std::string> touched;
    for (std::string name : {FileNameOf(path), FileNameOf(names.TargetFile)}) {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        touched.push_back(where + "/" + name);
    }
    return touched;
}

bool ShareAName(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return std::any_of(a.begin(), a.end(), [&](const std::string& name) {
        return std::find(b.begin(), b.end(), name) != b.end();
    });
}

// Codes one file and deletes its source on success. What raises here, out of
// the job's own failures (no memory left, a hook that raised), the caller
// makes this file's failure.
TFileOutcome CodeOneFile(TCryptor& job, const std::string& path)
{
    TFileOutcome outcome;
    job.SourceFile = path;
    const bool coded = job.Process();
    bool deleted = false;
    if (coded) {
        try {
            deleted = job.DeleteSource();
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

struct TWaitCursorScope {
    TWaitCursorScope() { SetWaitCursor(true); }
    ~TWaitCursorScope() { SetWaitCursor(false); }
};

// The state the calling thread and the coding threads share, under Lock.
struct TBatch {
    std::mutex Lock;
    std::condition_variable WorkGiven;
    std::condition_variable FileEnded;
    std::deque<std::size_t> Queue; // files started and not yet taken by a thread
    std::vector<TFileOutcome> Outcomes;
    std::vector<bool> Ended;
    std::size_t Busy = 0;    // files started and not ended
    std::size_t EndedCount = 0;
    bool Failed = false;
    bool Closing = false;
};

} // namespace

std::vector<TFileOutcome> CodeFiles(const TSecretString& key, const std::vector<std::string>& files,
                                    const TBatchHooks& hooks, bool checkStart)
{
    const std::size_t count = files.size();
    TBatch batch;
    batch.Outcomes.resize(count);
    batch.Ended.assign(count, false);
    if (count == 0)
        return batch.Outcomes;

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = FilesAtOnce.load();
    const auto threadCount = static_cast<unsigned>(std::min<std::size_t>(wanted != 0 ? wanted : cores, count));
    std::vector<std::vector<std::string>> touched;
    for (const auto& file : files)
        touched.push_back(NamesTouched(file));

    const auto codingThread = [&] {
        // Several files at once already use the cores; one file alone may
        // spread its decryption over all of them.
        if (threadCount > 1)
            CodingThreads = std::max(1u, cores / threadCount);
        // Made with the first file, inside its try: nothing may raise out of
        // a thread, which would end the process.
        std::unique_ptr<TCryptor> job;
        std::unique_lock lock(batch.Lock);
        for (;;) {
            batch.WorkGiven.wait(lock, [&] { return batch.Closing || !batch.Queue.empty(); });
            if (batch.Queue.empty())
                return;
            const std::size_t file = batch.Queue.front();
            batch.Queue.pop_front();
            lock.unlock();
            TFileOutcome outcome;
            try {
                if (!job) {
                    job = std::make_unique<TCryptor>();
                    job->Key = key;
                    job->CheckStart = checkStart;
                }
                TProgressEvent progress;
                if (hooks.Progress)
                    progress = [&hooks, file](TObject*, std::int64_t current, std::int64_t maximum) {
                        hooks.Progress(file, current, maximum);
                    };
                job->Manager->SetOnProgress(progress);
                outcome = CodeOneFile(*job, files[file]);
            } catch (...) {
                outcome = FailedBy(std::current_exception());
            }
            if (job)
                job->Manager->SetOnProgress(nullptr);
            lock.lock();
            batch.Failed = batch.Failed || outcome.Kind != TFileOutcome::Coded;
            batch.Outcomes[file] = std::move(outcome);
            batch.Ended[file] = true;
            ++batch.EndedCount;
            --batch.Busy;
            batch.FileEnded.notify_all();
        }
    };

    TWaitCursorScope waitCursor;
    std::vector<std::thread> threads;
    // However the calling thread leaves, no coding thread outlives the batch;
    // files handed out but not taken yet are not started. When a hook of the
    // caller raised, the files under way stop at their next chunk too.
    struct TJoin {
        TBatch& Batch;
        std::vector<std::thread>& Threads;
        ~TJoin()
        {
            // The Cancel this sets is the batch's own: it is taken back once
            // the files have stopped, so that the next run is not cancelled.
            const bool stopping = std::uncaught_exceptions() > 0 && !CancelRequested.exchange(true);
            {
                std::lock_guard lock(Batch.Lock);
                Batch.Closing = true;
                Batch.Queue.clear();
            }
            Batch.WorkGiven.notify_all();
            for (auto& thread : Threads)
                thread.join();
            if (stopping)
                CancelRequested = false;
        }
    } join{batch, threads};
    for (unsigned i = 0; i < threadCount; ++i)
        threads.emplace_back(codingThread);

    std::size_t next = 0;     // the first file not started
    std::size_t reported = 0; // the first file not handed to Ended
    std::size_t endedSeen = 0;
    for (;;) {
        // Outcomes first: what the caller does with one (or a Cancel it lets
        // through) counts before the next file starts.
        for (;;) {
            {
                std::lock_guard lock(batch.Lock);
                if (reported == next || !batch.Ended[reported])
                    break;
            }
            if (hooks.Ended)
                hooks.Ended(reported, batch.Outcomes[reported]);
            ++reported;
        }

        // Which files start is decided at once, under the lock, so that a
        // failure comes either before the decision or after all of them.
        std::vector<std::size_t> starting;
        {
            std::lock_guard lock(batch.Lock);
            const auto waitsForEarlier = [&](std::size_t file) {
                for (std::size_t earlier = reported; earlier < file; ++earlier)
                    if (!batch.Ended[earlier] && ShareAName(touched[earlier], touched[file]))
                        return true;
                return false;
            };
            while (next < count && !batch.Failed && !CancelRequested && batch.Busy + starting.size() < threadCount &&
                   !waitsForEarlier(next))
                starting.push_back(next++);
            batch.Busy += starting.size();
        }
        for (const std::size_t file : starting)
            if (hooks.Starting)
                hooks.Starting(file);
        if (!starting.empty()) {
            {
                std::lock_guard lock(batch.Lock);
                batch.Queue.insert(batch.Queue.end(), starting.begin(), starting.end());
            }
            batch.WorkGiven.notify_all();
        }

        {
            std::unique_lock lock(batch.Lock);
            if (reported == next && starting.empty())
                break; // nothing under way, and nothing more may start
            batch.FileEnded.wait_for(lock, std::chrono::milliseconds(30),
                                     [&] { return batch.EndedCount != endedSeen; });
            endedSeen = batch.EndedCount;
        }
        if (hooks.Waiting)
            hooks.Waiting();
    }
    for (; reported < count; ++reported)
        if (hooks.Ended)
            hooks.Ended(reported, batch.Outcomes[reported]);
    return batch.Outcomes;
}

} // namespace kestrale
