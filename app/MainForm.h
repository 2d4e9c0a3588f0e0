#pragma once

// The main window's behaviour without a window: what each button, key and
// drop does to the list of files, what is refused and where the cursor goes
// then, how a run goes and what it shows on the way. Each window library
// (Qt on Linux, the Win32 controls on Windows) only draws what TMainView is
// told and forwards what the user does, so every window behaves the same.

#include "app/FileList.h"
#include "runtime/SecretString.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrale {

// The controls the focus may be sent to.
enum class TControl { List, Key1, Key2 };

// How a run stands, as the window draws it.
struct TRunShown {
    // The rows under way and how far each has got, in thousandths.
    std::vector<std::pair<std::size_t, int>> Rows;
    // The rows that showed their progress last time and no longer do.
    std::vector<std::size_t> RowsLeft;
    int Permille = 0;  // of the whole run's bytes
    std::string Text;  // "37% of 2 files"
};

// What the behaviour asks of the window that shows it. Texts and paths are
// UTF-8 (paths as the file system layer takes them); names in texts have
// their control characters escaped already.
class TMainView {
public:
    virtual ~TMainView() = default;

    // As many rows as the list has, those it gained at its end, each as it
    // stands now.
    virtual void ShowRows() = 0;
    // These rows left the list (their positions before, in ascending order);
    // the rows after them move up.
    virtual void RemoveRows(const std::vector<std::size_t>& rows) = 0;
    // One row as it stands now; the others are as they were.
    virtual void ShowRow(std::size_t row) = 0;
    // Whether Remove and Open have rows to act on.
    virtual void EnableFileActions(bool enabled) = 0;
    virtual void Focus(TControl control) = 0;

    // The desktop: the file-open dialog (existing files, starting in folder;
    // none when cancelled), message boxes, and the shell's "open".
    virtual std::vector<std::string> ChooseFiles(const std::string& folder) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowError(const std::string& text, const std::string& detail) = 0;
    // An error box that offers action beside No, the default; true when
    // action was chosen.
    virtual bool AskError(const std::string& text, const std::string& detail, const std::string& action) = 0;
    // A question that offers action beside No, the default.
    virtual bool Ask(const std::string& text, const std::string& action) = 0;
    // false when no program is set to open the file.
    virtual bool ShellOpen(const std::string& path) = 0;

    // A run began (busy) or ended: the pointer says so at once.
    virtual void ShowBusy(bool busy) = 0;
    // The window while a run goes, once it has lasted a moment: OK is its
    // Cancel, a bar beside it shows the run's progress, and nothing else
    // takes input; or the window as it was before, the focus where it was.
    virtual void ShowRunMode(bool running) = 0;
    // After a Cancel, until the files under way have stopped.
    virtual void ShowCancelling() = 0;
    virtual void ShowProgress(const TRunShown& progress) = 0;
    // Keeps the window painted while a run goes, a few dozen times a second;
    // with userInput it answers the user too (Cancel, Esc, the close box).
    virtual void ServeEvents(bool userInput) = 0;
};

// How the decoration (a banner, and strips that head the regions) gives way
// to the controls in a window of a given height: the strips go first, then
// the banner shrinks, and it goes once it would be under half its height.
// Heights in the window's pixels; controls is what the controls need alone.
struct TDecorationFit {
    bool StripsShown = false;
    int Banner = 0; // its height; 0 when it is hidden
};
TDecorationFit FitDecoration(int window, int controls, int banner, int strips);

class TMainForm {
public:
    explicit TMainForm(TMainView& view) : FView(view) {}

    const TFileList& Files() const noexcept { return FList; }
    TFileList& Files() noexcept { return FList; }
    bool Running() const noexcept { return FRunning; }

    // Add File: the dialog, then the files chosen.
    void Add();
    // Lists files: a path already listed is passed over, a folder stands for
    // the files below it (asking first when there are very many); what was
    // refused is said in one message, and the focus goes back to the list.
    void AddFiles(const std::vector<std::string>& paths);
    // The window opened with files: they are listed as AddFiles does, and
    // the cursor waits for the pass phrase.
    void OpenWith(const std::vector<std::string>& paths);
    void Remove(const std::vector<std::size_t>& selected);
    // Opens the selected rows' files with their programs.
    void Open(const std::vector<std::size_t>& selected);
    // OK: codes the rows not done yet with the pass phrase typed twice, or,
    // while a run goes, cancels it.
    void PressOK(const TSecretString& key1, const TSecretString& key2);
    // Esc or the close box: cancels a run that goes; true when the window
    // may close.
    bool CloseRequested();

    // A run that ends sooner than this leaves the window as it was: no
    // Cancel and no progress flicker past the user.
    static constexpr std::chrono::milliseconds RunShownAfter{300};

private:
    // Lists paths; answers the refusals, one line each.
    std::vector<std::string> ListPaths(const std::vector<std::string>& paths);
    void Refuse(const std::string& message, TControl focus);
    void Cancel();
    TFileList::TOutcome RunList(const std::function<TFileList::TOutcome(const TFileList::TRunHooks&)>& run);
    void ShowProgress(const TRunProgress& now);
    // Says how a run ended; true when the user chose to decrypt the rows
    // refused for a wrong pass phrase anyway.
    bool ReportRun(const TFileList::TOutcome& outcome);

    TMainView& FView;
    TFileList FList;
    std::string FLastFolder; // where Add File opens: the folder of the last file listed
    bool FRunning = false;
    bool FRunShown = false;
    std::vector<std::size_t> FRowsUnderWay; // rows showing their progress
};

} // namespace kestrale
