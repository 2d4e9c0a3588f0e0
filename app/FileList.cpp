#include "app/FileList.h"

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

TFileList::TOutcome TFileList::Run(const std::string& passPhrase, const TRunHooks& hooks)
{
    TOutcome outcome;
    const std::vector<std::size_t> rows = RowsToRun();
    for (const std::size_t i : rows) {
        FRows[i].State = TRowState::Waiting;
        FRows[i].Detail.clear();
    }

    TCryptor job;
    job.Key = PassPhraseBytes(passPhrase);
    job.Manager->SetOnProgress(hooks.Progress);
    CancelRequested = false;
    for (const std::size_t i : rows) {
        TFileRow& row = FRows[i];
        outcome.Row = i;
        if (CancelRequested) { // between two files
            outcome.Kind = TOutcome::Cancelled;
            break;
        }
        if (hooks.FileStarting)
            hooks.FileStarting(i);
        job.SourceFile = row.Location;
        const bool coded = job.Process();
        outcome.Notes.insert(outcome.Notes.end(), job.Notes.begin(), job.Notes.end());
        if (coded && job.DeleteSource()) {
            row = {job.TargetFile, FileNameOf(job.TargetFile), TRowState::Done, {}};
            ++outcome.Done;
            continue;
        }
        if (!coded && CancelRequested) {
            row.State = TRowState::Cancelled;
            outcome.Kind = TOutcome::Cancelled;
        } else {
            row.State = TRowState::Failed;
            row.Detail = job.Error;
            outcome.Kind = TOutcome::Failed;
            outcome.Error = job.Error;
        }
        break;
    }
    CancelRequested = false;
    job.Manager->SetOnProgress(nullptr);
    return outcome;
}

} // namespace kestrale
