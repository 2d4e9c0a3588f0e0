#pragma once

#include "app/Batch.h"
#include "runtime/SecretString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrale {

// Where a listed file stands after the runs so far.
enum class TRowState {
    Waiting,   // not coded yet, or listed again after a completed run
    Done,      // coded; the row names the file produced
    Failed,    // the run stopped here; the reason is in Detail
    Cancelled, // the run was cancelled while on this file
};

// One listed file.
struct TFileRow {
    std::string Location; // the full path; it identifies the row
    std::string Name;     // the file's name in its folder
    TRowState State = TRowState::Waiting;
    std::string Detail; // why it failed
    // Failed as its start decrypted to random bytes: most likely a wrong pass
    // phrase; DecryptAnyway decrypts it without that check.
    bool WrongPassPhrase = false;
    // The folder it was found in, when it was found below a folder given
    // (TCryptor::FolderSeen).
    std::optional<TFileIdentity> FolderSeen;

    // Whether OK decrypts the file: by the job's own rule, so that what the
    // row shows is what will happen.
    bool Decrypts() const;
};

// The window's list of files and its runs, without the window: which files
// may be listed, what each row shows, and which rows a run codes.
//
// The rule of a run: OK codes the rows that are not done yet, several at once
// on separate cores, with the outcome of coding them one after the other in
// list order: it stops starting rows at the first failure or at Cancel (rows
// under way finish). Only when every row is done does OK code them all again,
// which reverses the last run; work is never reversed behind the user's back
// after a failure or a cancel.
class TFileList {
public:
    enum class TAddResult { Added, AlreadyListed, Missing, Folder, Link, NotAFile };

    // Lists a regular file, once; anything else is answered and not listed.
    // folderSeen is its folder as a walk below a folder given found it.
    TAddResult Add(const std::string& path, std::optional<TFileIdentity> folderSeen = std::nullopt);
    // A folder given to the list stands for the files below it (WalkBelow);
    // up to this many are listed without asking.
    static constexpr std::size_t FilesListedWithoutAsking = 1000;
    // Removes the rows at these positions.
    void Remove(std::vector<std::size_t> rows);

    const std::vector<TFileRow>& Rows() const noexcept { return FRows; }
    bool Empty() const noexcept { return FRows.empty(); }
    bool Listed(const std::string& path) const;

    // The rows the next run will code, in order.
    std::vector<std::size_t> RowsToRun() const;

    // What the next run will do with a row: a row done is passed over while
    // any other row is not.
    enum class TAction { Encrypt, Decrypt, Skip };
    TAction ActionOf(std::size_t row) const;

    // How one row of a run ended, as it was listed when the run began.
    struct TRowEnd {
        std::size_t Row = 0;
        std::string Name;     // the file coded from
        std::string Location; // its full path
        bool Decrypted = false; // the direction it was (or would have been) coded in
        TFileEnd End = TFileEnd::NotStarted;
        std::string Error; // why it failed
    };

    // How a run ended.
    struct TOutcome {
        enum TKind { Succeeded, Failed, Cancelled } Kind = Succeeded;
        std::size_t Row = 0; // the row that failed or was cancelled
        std::string Error;   // why it failed
        std::size_t Done = 0; // rows coded in this run
        std::size_t DoneAfter = 0; // of those, rows after Row: they were under way when the run stopped
        std::vector<std::string> Notes; // what was noticed on the way, one line each
        // Rows refused in this run as their start decrypted to random bytes,
        // in list order.
        std::vector<std::size_t> WrongPassPhrase;
        // Every row of the run, in list order.
        std::vector<TRowEnd> Ends;
        // Rows done in an earlier run that this one passed over, as they are
        // listed.
        std::vector<std::string> Skipped;
    };

    // What a run tells its caller as it goes. Each may be empty.
    struct TRunHooks {
        // On the calling thread, in list order, as a row starts and as it
        // ends (after every row before it has ended).
        std::function<void(std::size_t row)> FileStarting;
        std::function<void(std::size_t row)> FileEnded;
        // On the thread that codes the row; (0, 0) when its coding ends.
        std::function<void(std::size_t row, std::int64_t current, std::int64_t maximum)> Progress;
        // On the calling thread, a few dozen times a second while it waits,
        // with how far the run has got (its files are the rows of the run,
        // in order: RunRow maps them back).
        std::function<void(const TRunProgress& progress)> Waiting;
    };

    // Codes RowsToRun with the pass phrase as typed (UTF-8). Each row done is
    // switched to the file produced and its source deleted.
    TOutcome Run(const TSecretString& passPhrase, const TRunHooks& hooks);
    // Decrypts the rows refused for a wrong pass phrase, without judging
    // their start: for files that really hold random bytes.
    TOutcome DecryptAnyway(const TSecretString& passPhrase, const TRunHooks& hooks);
    // Asks the run under way to stop: rows under way stop at their next
    // chunk and no further row starts. From a hook of that run; it does not
    // reach the next run.
    void Cancel() noexcept;
    // The row of the run's file number file, while a run is under way.
    std::size_t RunRow(std::size_t file) const { return FRunRows.at(file); }

    // How many rows a run codes at once: 0 for one per core.
    unsigned FilesAtOnce = 0;

  private:
    TOutcome RunRows(const std::vector<std::size_t>& rows, const TSecretString& passPhrase,
                     const TRunHooks& hooks, bool checkStart);

    std::vector<TFileRow> FRows;
    std::vector<std::size_t> FRunRows; // the rows of the run under way
    TCancel* FRunCancel = nullptr;     // the run under way's
};

} // namespace kestrale
