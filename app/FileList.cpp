#include "app/FileList.h"

#include "app/Batch.h"
#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "cipher/Progress.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace kestrale {

bool TFileRow::Decrypts() const { return IsEncryptedName(Location); }

bool TFileList::Listed(const std::string& path) const
{
    return std::any_of(FRows.begin(), FRows.end(), [&](const TFileRow& row) { return row.Location == path; });
}

TFileList::TAddResult TFileList::Add(const std::string& path)
{
    if (Listed(path))
        return TAddResult::AlreadyListed;
    switch (FileKindOf(path)) {
    case TFileKind::Missing: return TAddResult::Missing;
    case TFileKind::Directory: return TAddResult::Folder;
    case TFileKind::Regular: break;
    default: return TAddResult::NotAFile;
    }
    FRows.push_back({path, FileNameOf(path), TRowState::Waiting, {}});
    return TAddResult::Added;
}

void TFileList::Remove(std::vector<std::size_t> rows)
{
    // From the last to the first, so that positions stay valid.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row < FRows.size())
            FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(*row));
}

std::vector<std::size_t> TFileList::RowsToRun() const
{
    const bool allDone =
        std::all_of(FRows.begin(), FRows.end(), [](const TFileRow& row) { return row.State == TRowState::Done; });
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (allDone || FRows[i].State != TRowState::Done)
            rows.push_back(i);
    return rows;
}

TFileList::TOutcome TFileList::Run(const TSecretString& passPhrase, const TRunHooks& hooks)
{
    return RunRows(RowsToRun(), passPhrase, hooks, true);
}

TFileList::TOutcome TFileList::DecryptAnyway(const TSecretString& passPhrase, const TRunHooks& hooks)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].State == TRowState::Failed && FRows[i].WrongPassPhrase)
            rows.push_back(i);
    return RunRows(rows, passPhrase, hooks, false);
}

TFileList::TOutcome TFileList::RunRows(const std::vector<std::size_t>& rows, const TSecretString& passPhrase,
                                       const TRunHooks& hooks, bool checkStart)
{
    TOutcome outcome;
    std::vector<std::string> files;
    for (const std::size_t i : rows) {
        FRows[i].State = TRowState::Waiting;
        FRows[i].Detail.clear();
        FRows[i].WrongPassPhrase = false;
        files.push_back(FRows[i].Location);
    }

    bool stopped = false; // the outcome names the first row that failed or was cancelled
    TBatchHooks batchHooks;
    batchHooks.Starting = [&](std::size_t file) {
        if (hooks.FileStarting)
            hooks.FileStarting(rows[file]);
    };
    if (hooks.Progress)
        batchHooks.Progress = [&](std::size_t file, std::int64_t current, std::int64_t maximum) {
            hooks.Progress(rows[file], current, maximum);
        };
    batchHooks.Waiting = hooks.Waiting;
    batchHooks.Ended = [&](std::size_t file, const TFileOutcome& ended) {
        TFileRow& row = FRows[rows[file]];
        outcome.Notes.insert(outcome.Notes.end(), ended.Notes.begin(), ended.Notes.end());
        switch (ended.Kind) {
        case TFileOutcome::Coded:
            row = {ended.Target, FileNameOf(ended.Target), TRowState::Done, {}};
            ++outcome.Done;
            outcome.DoneAfter += stopped ? 1 : 0;
            break;
        case TFileOutcome::Failed:
            row.State = TRowState::Failed;
            row.Detail = ended.Error;
            row.WrongPassPhrase = ended.WrongPassPhrase;
            if (ended.WrongPassPhrase)
                outcome.WrongPassPhrase.push_back(rows[file]);
            break;
        case TFileOutcome::Cancelled: row.State = TRowState::Cancelled; break;
        case TFileOutcome::NotStarted:
            // Cancelled between two files: the run stopped on the first row
            // it did not start.
            if (!stopped && CancelRequested) {
                stopped = true;
                outcome.Kind = TOutcome::Cancelled;
                outcome.Row = rows[file];
            }
            return;
        }
        if (ended.Kind != TFileOutcome::Coded && !stopped) {
            stopped = true;
            outcome.Row = rows[file];
            outcome.Kind = ended.Kind == TFileOutcome::Failed ? TOutcome::Failed : TOutcome::Cancelled;
            outcome.Error = ended.Error;
        }
        if (hooks.FileEnded)
            hooks.FileEnded(rows[file]);
    };

    CancelRequested = false;
    CodeFiles(PassPhraseBytes(passPhrase), files, batchHooks, checkStart);
    CancelRequested = false;
    return outcome;
}

} // namespace kestrale
