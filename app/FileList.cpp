/*
 * Keeps a list of files as rows, each with its state, and has the chosen rows encrypted or
 * decrypted in one run. Run and DecryptAnyway choose row positions and hand them to RunRows, which
 * gives the paths to CodeFiles and writes each file's end back into its row through the run's
 * hooks. CodeFiles counts files by their place in the run, so the vector of chosen rows translates
 * between the two numberings. The positions are taken before the run starts, so rows must keep
 * their places until it returns.
 */
#include "app/FileList.h"

#include "app/Batch.h"
#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "os/FileSystem.h"

#include <algorithm>

namespace kestrale {

// Follows the row's present location, so the answer flips after a success: "plan.txt" becomes
// "plan_txt.zxb", which decrypts.
bool TFileRow::Decrypts() const { return IsEncryptedName(Location); }

// Compares the text of the paths exactly, so two spellings of one file count as two files.
bool TFileList::Listed(const std::string& path) const
{
    return std::any_of(FRows.begin(), FRows.end(), [&](const TFileRow& row) { return row.Location == path; });
}

TFileList::TAddResult TFileList::Add(const std::string& path, std::optional<TFileIdentity> folderSeen)
{
    // Comes before the look at the disk, so a listed file that has since vanished is still
    // reported as already listed.
    if (Listed(path))
        return TAddResult::AlreadyListed;
    switch (FileKindOf(path)) {
    case TFileKind::Missing: return TAddResult::Missing;
    case TFileKind::Directory: return TAddResult::Folder;
    case TFileKind::SymbolicLink: return TAddResult::Link;
    case TFileKind::Regular: break;
    default: return TAddResult::NotAFile;
    }
    FRows.push_back({path, FileNameOf(path), TRowState::Waiting, {}, false, folderSeen});
    return TAddResult::Added;
}

void TFileList::Remove(std::vector<std::size_t> rows)
{
    // From the last to the first, so that positions stay valid.
    std::sort(rows.begin(), rows.end());
    // A repeated position would erase a second row: with rows A, B, C, the positions 1 and 1 would
    // take B and then C, which had moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row < FRows.size())
            FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(*row));
}

std::vector<std::size_t> TFileList::RowsToRun() const
{
    // A list that is done throughout runs again as a whole, in the other direction. Otherwise done
    // rows are left out: Done, Failed, Waiting gives 1 and 2. An empty list counts as all done but
    // yields no rows.
    const bool allDone =
        std::all_of(FRows.begin(), FRows.end(), [](const TFileRow& row) { return row.State == TRowState::Done; });
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (allDone || FRows[i].State != TRowState::Done)
            rows.push_back(i);
    return rows;
}

// Must agree with RowsToRun: a done row is skipped only while some other row is not done. A
// position outside the list throws, through at.
TFileList::TAction TFileList::ActionOf(std::size_t row) const
{
    const TFileRow& file = FRows.at(row);
    if (file.State == TRowState::Done &&
        std::any_of(FRows.begin(), FRows.end(), [](const TFileRow& other) { return other.State != TRowState::Done; }))
        return TAction::Skip;
    return file.Decrypts() ? TAction::Decrypt : TAction::Encrypt;
}

TFileList::TOutcome TFileList::Run(const TSecretString& passPhrase, const TRunHooks& hooks)
{
    const std::vector<std::size_t> rows = RowsToRun();
    std::vector<std::string> skipped;
    // One pass is enough because RowsToRun gives ascending positions: of four rows with 0 and 2
    // chosen, 1 and 3 are skipped.
    for (std::size_t i = 0, next = 0; i < FRows.size(); ++i)
        if (next < rows.size() && rows[next] == i)
            ++next;
        else
            skipped.push_back(FRows[i].Name);
    TOutcome outcome = RunRows(rows, passPhrase, hooks, true);
    outcome.Skipped = std::move(skipped);
    return outcome;
}

// Takes only the rows refused for a start that looked random, and runs them without that check.
TFileList::TOutcome TFileList::DecryptAnyway(const TSecretString& passPhrase, const TRunHooks& hooks)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].State == TRowState::Failed && FRows[i].WrongPassPhrase)
            rows.push_back(i);
    return RunRows(rows, passPhrase, hooks, false);
}

// Outside a run the pointer is null and the call does nothing.
void TFileList::Cancel() noexcept
{
    if (FRunCancel != nullptr)
        FRunCancel->Request();
}

TFileList::TOutcome TFileList::RunRows(const std::vector<std::size_t>& rows, const TSecretString& passPhrase,
                                       const TRunHooks& hooks, bool checkStart)
{
    std::vector<std::string> files;
    std::vector<TRowEnd> ends;
    TCancel cancel;
    TRunContext run;
    for (const std::size_t i : rows) {
        FRows[i].State = TRowState::Waiting;
        FRows[i].Detail.clear();
        FRows[i].WrongPassPhrase = false;
        files.push_back(FRows[i].Location);
        run.FoldersSeen.push_back(FRows[i].FolderSeen);
        // Name, location and direction are copied now, because a success replaces them in the row.
        ends.push_back({i, FRows[i].Name, FRows[i].Location, FRows[i].Decrypts(), TFileEnd::NotStarted, {}});
    }

    run.FilesAtOnce = FilesAtOnce;
    run.Cancel = &cancel;
    run.CheckStart = checkStart;
    // With rows 1 and 4 chosen, file 1 of the run is row 4 of the list.
    run.Hooks.Starting = [&](std::size_t file) {
        if (hooks.FileStarting)
            hooks.FileStarting(rows[file]);
    };
    if (hooks.Progress)
        run.Hooks.FileProgress = [&](std::size_t file, std::int64_t current, std::int64_t maximum) {
            hooks.Progress(rows[file], current, maximum);
        };
    run.Hooks.Waiting = hooks.Waiting;
    run.Hooks.Ended = [&](std::size_t file, TFileEnd end, const TRunSummary& summary) {
        TFileRow& row = FRows[rows[file]];
        const TFileOutcome& ended = summary.Outcomes[file];
        ends[file].End = end;
        ends[file].Error = ended.Error;
        switch (end) {
        case TFileEnd::Coded:
        case TFileEnd::CodedAfterStop:
            // The file produced lies in the folder its source was found in.
            row = {ended.Target, FileNameOf(ended.Target), TRowState::Done, {}, false, row.FolderSeen};
            break;
        case TFileEnd::Failed:
            row.State = TRowState::Failed;
            row.Detail = ended.Error;
            row.WrongPassPhrase = ended.WrongPassPhrase;
            break;
        case TFileEnd::Cancelled: row.State = TRowState::Cancelled; break;
        case TFileEnd::FirstNotStarted:
        // The row stays Waiting, and FileEnded is not called for it.
        case TFileEnd::NotStarted: return;
        }
        if (hooks.FileEnded)
            hooks.FileEnded(rows[file]);
    };

    FRunRows = rows;
    FRunCancel = &cancel;
    // Clears the pointer even when CodeFiles throws. Being declared after cancel, it is destroyed
    // first, so the list never points at a dead object.
    struct TRunOver {
        TFileList& List;
        ~TRunOver()
        {
            List.FRunCancel = nullptr;
            List.FRunRows.clear();
        }
    } runOver{*this};
    const TRunSummary summary = CodeFiles(PassPhraseBytes(passPhrase), files, run);

    TOutcome outcome;
    outcome.Kind = summary.Kind == TRunSummary::Succeeded ? TOutcome::Succeeded
                   : summary.Kind == TRunSummary::Failed  ? TOutcome::Failed
                                                          : TOutcome::Cancelled;
    // StoppedAt is a place in the run and is translated to a row. After a success the 0 names no
    // row.
    outcome.Row = summary.Kind == TRunSummary::Succeeded ? 0 : rows[summary.StoppedAt];
    outcome.Error = summary.Error;
    outcome.Done = summary.Done;
    outcome.DoneAfter = summary.DoneAfterStop;
    outcome.Notes = summary.Notes;
    for (const std::size_t file : summary.WrongPassPhrase)
        outcome.WrongPassPhrase.push_back(rows[file]);
    outcome.Ends = std::move(ends);
    return outcome;
}

} // namespace kestrale
