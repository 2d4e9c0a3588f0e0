#pragma once

#include "os/Cancel.h"
#include "os/FileStream.h"
#include "runtime/SecretString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrale {

// How one file of a run ended.
struct TFileOutcome {
    enum TKind { NotStarted, Coded, Failed, Cancelled } Kind = NotStarted;
    std::string Target;             // the file produced, when coded
    std::string Error;              // why it failed
    std::vector<std::string> Notes; // what the job noticed on the way, one line each
    bool WrongPassPhrase = false;   // failed as its start decrypted to random bytes
};

// What one file's end means for the run, told in list order.
enum class TFileEnd {
    Coded,
    CodedAfterStop,  // coded although the run had stopped before it: it was under way then
    Failed,          // the first failure stops the run; a later one came from a file under way
    Cancelled,       // stopped by the Cancel or an interrupt while under way
    FirstNotStarted, // the first file the run did not start; the files after it were not either
    NotStarted,
};

// How a run ended, gathered file by file in list order: what every front
// end says once it is over.
struct TRunSummary {
    enum TKind { Succeeded, Failed, Cancelled } Kind = Succeeded;
    // When not Succeeded: the first file that failed or was cancelled, or,
    // when the run was cancelled between two files, the first not started.
    std::size_t StoppedAt = 0;
    std::string Error; // why StoppedAt failed
    std::size_t Done = 0;
    std::size_t DoneAfterStop = 0; // of Done, files after StoppedAt: under way when the run stopped
    std::size_t NotStarted = 0;
    std::vector<std::size_t> WrongPassPhrase; // failed as their start decrypted to random bytes
    std::vector<std::string> Notes;           // what the job noticed, of every file in order, then EndNotes
    std::vector<std::string> EndNotes;        // what the run noticed once every file had ended
    std::vector<TFileOutcome> Outcomes;       // of every file

    // Takes the next file's outcome, in list order, and says what it means.
    TFileEnd Add(std::size_t file, TFileOutcome outcome);
};

// How far a run has got: what a front end shows while it runs.
struct TRunProgress {
    std::size_t Files = 0;             // in the run
    std::size_t Ended = 0;             // however they ended
    std::vector<std::size_t> UnderWay; // in list order
    std::vector<int> Permille;         // of each file under way, in thousandths, as UnderWay
    std::int64_t BytesDone = 0;        // of the files coded and under way
    std::int64_t BytesTotal = 0;       // of every file, as large as it was when the run began
    int FirstPermille = 0;             // of the first file under way, in thousandths

    bool Idle() const noexcept { return UnderWay.empty(); }
    std::size_t First() const { return UnderWay.front(); }
};

// What a run tells its caller as it goes. Each may be empty.
struct TBatchHooks {
    // On the calling thread, in list order, just before the file starts.
    std::function<void(std::size_t file)> Starting;
    // On any thread, whenever the progress a front end shows has changed: a
    // file started or ended, or the first file's or the run's share done
    // moved by a thousandth. Calls never overlap.
    std::function<void(const TRunProgress& progress)> Progress;
    // On the thread that codes the file, as the job's progress event does,
    // before Progress hears of it; (0, 0) when the file's coding ends,
    // however it ends.
    std::function<void(std::size_t file, std::int64_t current, std::int64_t maximum)> FileProgress;
    // On the calling thread, for every file in list order, as soon as it and
    // every file before it have ended (files never started come last), with
    // the summary so far.
    std::function<void(std::size_t file, TFileEnd end, const TRunSummary& summary)> Ended;
    // On the calling thread, a few dozen times a second while it waits, with
    // the progress as it stands. Without it the calling thread sleeps until a
    // file ends.
    std::function<void(const TRunProgress& progress)> Waiting;
};

// What a run is given by whoever starts it.
struct TRunContext {
    unsigned FilesAtOnce = 0;        // 0 for one per core
    const TCancel* Cancel = nullptr; // none: only an interrupt stops the run
    bool CheckStart = true;          // decryptions judge their start first (TCryptor::CheckStart)
    bool KeepSources = false;        // each source stays beside its new file (TCryptor::KeepSource)
    // By file, the folder a walk found it in, where one did (TCryptor::FolderSeen).
    std::vector<std::optional<TFileIdentity>> FoldersSeen;
    TBatchHooks Hooks;
};

// Codes files with the key's bytes, each as TCryptor does and deletes its
// source on success (unless the run keeps them), several at once on separate cores, and answers how the
// run ended.
//
// The outcome is that of coding them one after the other, only sooner (see
// TStartPolicy for which file starts when): after a failure, or once the
// Cancel is requested, no further file starts; the files under way finish
// (or stop at their next chunk, when cancelled), and the rest are
// NotStarted. Outcomes reach Ended in list order whatever order the files
// end in. When a hook raises, the files under way stop at their next chunk
// and the exception goes on to the caller.
TRunSummary CodeFiles(const TSecretString& key, const std::vector<std::string>& files, const TRunContext& run);

} // namespace kestrale
