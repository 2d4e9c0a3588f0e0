/*
 * Turns each button, key and drop into calls on the file list and on the view. A run goes through
 * RunList, which keeps FRunning set and serves window events from inside the run's Waiting hook,
 * so user actions can arrive here while PressOK is still on the stack. Add, AddFiles, Remove and
 * Open then return at once, while PressOK and CloseRequested ask the run to stop. After the run
 * ReportRun shows the outcome, and its answer decides whether PressOK makes a second pass with
 * DecryptAnyway.
 */
#include "app/MainForm.h"

#include "app/Messages.h"
#include "os/FileSystem.h"
#include "os/Process.h"
#include "runtime/Text.h"

#include <algorithm>

namespace kestrale {

namespace {

// The lines of a message, one for each thing said.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace

// The strips need room beside a full banner, and the banner then takes what is left. With controls
// 400, banner 60 and strips 30, a window of 500 shows both; 480 drops the strips and keeps the
// banner at 60; 440 shrinks it to 40; 425 leaves 25, under half of 60, so it is hidden.
TDecorationFit FitDecoration(int window, int controls, int banner, int strips)
{
    TDecorationFit fit;
    int spare = window - controls;
    fit.StripsShown = spare >= banner + strips;
    if (fit.StripsShown)
        spare -= strips;
    fit.Banner = spare >= banner / 2 ? std::min(spare, banner) : 0;
    return fit;
}

// ---------------------------------------------------------------- the list

std::vector<std::string> TMainForm::ListPaths(const std::vector<std::string>& paths)
{
    std::vector<std::string> refusals;
    // Only a file really added moves FLastFolder. A path already listed has an empty refusal text
    // and so passes without a word.
    const auto list = [&](const std::string& path, std::optional<TFileIdentity> folderSeen = std::nullopt) {
        const auto result = FList.Add(path, folderSeen);
        if (result == TFileList::TAddResult::Added)
            FLastFolder = DirectoryOf(path);
        else if (std::string refusal = AddRefusal(result, path); !refusal.empty())
            refusals.push_back(std::move(refusal));
    };
    for (const std::string& path : paths) {
        // Whatever is not a folder goes to FList.Add, even a missing path, as the answer of Add
        // picks the wording of the refusal.
        if (FileKindOf(path) != TFileKind::Directory) {
            list(path);
            continue;
        }
        // A folder stands for the files below it; a great many are listed
        // only when the user says so.
        const TWalk walk = WalkBelow(path);
        for (const std::string& folder : walk.LeftAlone)
            refusals.push_back(UnreadableFolder(folder));
        // Said only when every folder could be read: with some left alone, there may be files
        // below that the walk did not see.
        if (walk.Files.empty() && walk.LeftAlone.empty())
            refusals.push_back(NoFileBelow(path));
        // The limit counts for each folder given, not for the list: 1000 files are listed without
        // a question, 1001 are not. A No passes over this folder alone, and the paths after it are
        // still handled.
        if (walk.Files.size() > TFileList::FilesListedWithoutAsking &&
            !FView.Ask(ManyFilesQuestion(path, walk.Files.size()), ListThemAll))
            continue;
        for (const TFoundFile& file : walk.Files)
            list(file.Path, file.Folder);
    }
    // A row added to a list done makes the rows done wait for it.
    FView.ShowRows();
    FView.EnableFileActions(!FList.Empty());
    return refusals;
}

void TMainForm::Refuse(const std::string& message, TControl focus)
{
    FView.ShowInformation(message);
    FView.Focus(focus);
}

void TMainForm::Add()
{
    if (FRunning)
        return;
    const std::vector<std::string> paths = FView.ChooseFiles(FLastFolder);
    if (paths.empty())
        FView.EnableFileActions(!FList.Empty());
    else
        AddFiles(paths);
}

void TMainForm::AddFiles(const std::vector<std::string>& paths)
{
    if (FRunning)
        return;
    if (const auto refusals = ListPaths(paths); !refusals.empty())
        Refuse(Lines(refusals), TControl::List);
}

void TMainForm::OpenWith(const std::vector<std::string>& paths)
{
    // The pass phrase is what is missing: the cursor waits for it.
    const auto refusals = ListPaths(paths);
    // With nothing listed a pass phrase would have nothing to code, so the focus goes to the list
    // instead.
    const TControl next = FList.Empty() ? TControl::List : TControl::Key1;
    if (!refusals.empty())
        Refuse(Lines(refusals), next);
    else
        FView.Focus(next);
}

void TMainForm::Remove(const std::vector<std::size_t>& selected)
{
    if (FRunning)
        return;
    if (selected.empty())
        return Refuse("Please select a file to remove.", TControl::List);
    // RemoveRows is promised ascending positions, and a selection may come in any order. In a list
    // of 5 rows, {4, 1, 4, 9} becomes {1, 4}. The range check has to come before FList.Remove,
    // which shortens the list it measures against.
    std::vector<std::size_t> rows = selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [&](std::size_t row) { return row >= FList.Rows().size(); });
    FList.Remove(rows);
    FView.RemoveRows(rows);
    // Without the rows removed, the rows done may all be done.
    FView.ShowRows();
    FView.EnableFileActions(!FList.Empty());
}

void TMainForm::Open(const std::vector<std::size_t>& selected)
{
    if (FRunning)
        return;
    if (selected.empty())
        return Refuse("Please select a file to open.", TControl::List);
    std::vector<std::string> unopened;
    // Goes from the last selected row to the first. A position beyond the list makes at() throw;
    // files that do not open are collected and told in one box at the end.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
        const std::string& location = FList.Rows().at(*row).Location;
        if (!FView.ShellOpen(location))
            unopened.push_back(NoProgramToOpen(location));
    }
    if (!unopened.empty())
        FView.ShowInformation(Lines(unopened));
}

// ---------------------------------------------------------------- runs

void TMainForm::PressOK(const TSecretString& key1, const TSecretString& key2)
{
    // Reached when the view serves user input during a run, where OK serves as Cancel. The keys
    // are not looked at then.
    if (FRunning)
        return Cancel();
    if (FList.Empty())
        return Refuse("Please add at least one file to the list by clicking the add button.", TControl::List);
    if (key1.empty())
        return Refuse("Please enter an encryption key.", TControl::Key1);
    if (!(key1 == key2))
        return Refuse("The verification key does not match the key.", TControl::Key2);
    // The program is ending: nothing more is started.
    if (Interrupted())
        return;

    TFileList::TOutcome outcome = RunList([&](const TFileList::TRunHooks& hooks) { return FList.Run(key1, hooks); });
    // The program ends now: no box waits for an answer.
    if (Interrupted() || !ReportRun(outcome))
        return;
    // Only a run refused for a wrong pass phrase gets here, and only when the user chose to
    // decrypt anyway. The answer to the second report is dropped, so there is no third pass.
    outcome = RunList([&](const TFileList::TRunHooks& hooks) { return FList.DecryptAnyway(key1, hooks); });
    if (!Interrupted())
        ReportRun(outcome);
}

bool TMainForm::CloseRequested()
{
    // The close box during a run is its Cancel: the files under way stop,
    // and the outcome is said before the window may go.
    if (!FRunning)
        return true;
    // The window stays open for now. A close asked for once the run has ended finds FRunning false
    // and goes through.
    Cancel();
    return false;
}

void TMainForm::Cancel()
{
    if (!FRunning)
        return;
    // This only asks: FRunning stays true until the run has returned to RunList, so the list stays
    // closed to changes while rows come to a stop.
    FList.Cancel();
    FView.ShowCancelling();
}

TFileList::TOutcome
TMainForm::RunList(const std::function<TFileList::TOutcome(const TFileList::TRunHooks& hooks)>& run)
{
    TFileList::TOutcome outcome;
    FRunning = true;
    FRunShown = false;
    FRowsUnderWay.clear();
    FView.ShowBusy(true);
    const auto began = std::chrono::steady_clock::now();
    {
        // A destructor does the tidying so that the window is given back even when the run throws.
        // ShowRunMode(false) is called only if the run mode was shown, which keeps the two calls
        // paired.
        struct TRunOver {
            TMainForm& Form;
            ~TRunOver()
            {
                Form.FRunning = false;
                if (Form.FRunShown)
                    Form.FView.ShowRunMode(false);
                Form.FRunShown = false;
                Form.FView.ShowBusy(false);
            }
        } runOver{*this};
        TFileList::TRunHooks hooks;
        bool first = true;
        hooks.FileStarting = [&](std::size_t) {
            if (first) // the rows to run were reset to waiting
                FView.ShowRows();
            first = false;
        };
        hooks.FileEnded = [&](std::size_t row) { FView.ShowRow(row); };
        hooks.Waiting = [&](const TRunProgress& now) {
            // A steady clock, so that a change of the system time neither hastens nor delays the
            // switch. The run mode comes before the first ShowProgress, as it brings the bar that
            // progress is drawn in.
            if (!FRunShown && std::chrono::steady_clock::now() - began >= RunShownAfter) {
                FRunShown = true;
                FView.ShowRunMode(true);
            }
            if (FRunShown)
                ShowProgress(now);
            // Until the window shows the run, user input waits, so that a
            // short run passes without a flicker of Cancel.
            FView.ServeEvents(FRunShown);
        };
        outcome = run(hooks);
    } // the window is itself again before the outcome is shown
    // What the next run does with a row depends on all the others, so every row is drawn again,
    // not just those that were coded.
    FView.ShowRows();
    return outcome;
}

void TMainForm::ShowProgress(const TRunProgress& now)
{
    TRunShown shown;
    // The run counts its own files and the view counts list rows: in a run of rows 2, 5 and 7,
    // file 1 is row 5. Permille runs parallel to UnderWay.
    for (std::size_t i = 0; i < now.UnderWay.size(); ++i)
        shown.Rows.emplace_back(FList.RunRow(now.UnderWay[i]), now.Permille[i]);
    // Rows shown last time but not now must have their progress cleared: after {2, 5}, a new {5,
    // 7} puts 2 in RowsLeft. FRowsUnderWay is replaced only after this comparison.
    for (const std::size_t row : FRowsUnderWay)
        if (std::none_of(shown.Rows.begin(), shown.Rows.end(), [&](const auto& r) { return r.first == row; }))
            shown.RowsLeft.push_back(row);
    FRowsUnderWay.clear();
    for (const auto& [row, permille] : shown.Rows)
        FRowsUnderWay.push_back(row);
    // Multiplied before dividing, as whole numbers would otherwise give 0 until the end: 3 of 8
    // bytes is 375. A run with no bytes at all stays at 0.
    shown.Permille = now.BytesTotal > 0 ? static_cast<int>(now.BytesDone * 1000 / now.BytesTotal) : 0;
    shown.Text = RunProgressText(now);
    FView.ShowProgress(shown);
}

bool TMainForm::ReportRun(const TFileList::TOutcome& outcome)
{
    const TRunMessage message = DescribeRun(outcome);
    // Only the box for a wrong pass phrase can answer true; the other two merely inform.
    switch (message.Kind) {
    case TRunMessage::Information: FView.ShowInformation(message.Text); break;
    case TRunMessage::Error: FView.ShowError(message.Text, message.Detail); break;
    case TRunMessage::WrongPassPhrase:
        return FView.AskError(message.Text, message.Detail, "&Decrypt anyway");
    }
    return false;
}

} // namespace kestrale
