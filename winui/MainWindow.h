#pragma once

// The main window on Windows, built from the system's own controls: a list
// view of the files, a toolbar, two pass-phrase fields and a row of buttons.
// What it does is TMainForm's; this only draws and forwards.

#include "app/MainForm.h"
#include "winui/Drawing.h"
#include "winui/DropTarget.h"

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrale::winui {

// Explorer starts a menu verb's command once for every file selected. So
// that one selection opens one window, a start with files first offers them
// to a Kestrale window already open on this desktop, which lists them unless
// a run is under way; true when one took them.
bool HandToOpenWindow(const std::vector<std::string>& files);

// The turn of the window starts of this session: held from before
// HandToOpenWindow until the start's own window is made, so that the next
// start finds that window instead of making another.
class TStartTurn {
public:
    TStartTurn();
    ~TStartTurn();
    TStartTurn(const TStartTurn&) = delete;
    TStartTurn& operator=(const TStartTurn&) = delete;

private:
    HANDLE FGate = nullptr;
    bool FHeld = false;
};

// The controls' ids: the tests find the controls by them.
enum TControlId : int {
    idToolbar = 100,
    idAdd = 101,
    idRemove = 102,
    idOpen = 103,
    idList = 110,
    idKey1Label = 120,
    idKey1 = 121,
    idKey2Label = 122,
    idKey2 = 123,
    idAbout = 130,
    idProgress = 131,
    idOK = IDOK,
    idClose = 132,
    // The list's menu.
    idMenuAdd = 140,
    idMenuRemove = 141,
    idMenuOpen = 142,
};

class TMainWindow final : private TMainView {
public:
    TMainWindow();
    ~TMainWindow() override;
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    // Makes the window and shows it; false when the system refused.
    bool Create(int showCommand);
    HWND Handle() const noexcept { return FWindow; }
    // The window opened with files: they are listed, and the cursor waits
    // for the pass phrase.
    void OpenWith(const std::vector<std::string>& paths);
    // Gives a message of the loop to the window's keyboard handling first
    // (Tab, Enter, Esc, accelerators); true when it took it.
    bool TakeMessage(MSG& message);

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // A message's result, or nothing for the dialog manager's own handling.
    std::optional<LRESULT> Handle(UINT message, WPARAM w, LPARAM l);
    // The close box, Esc and Close: the window goes unless a run is under
    // way, which is cancelled instead.
    void Close();
    void OnCommand(int id);
    // Lists the files other starts handed over, once no run goes and no box
    // of the window's is up.
    void ListHandedFiles();
    LRESULT OnNotify(const NMHDR& header);
    LRESULT DrawListItem(NMLVCUSTOMDRAW& draw);

    void CreateControls();
    void CreateToolbar();
    void CreateList();
    // Fonts, pictures and sizes for the window's DPI.
    void ApplyDpi(UINT dpi);
    void Layout();
    // Pixels for logical (96-DPI) ones at the window's DPI.
    int Scaled(int logical) const noexcept;
    void PaintDecoration(HDC dc);
    void ShowListMenu(POINT at);
    std::vector<std::size_t> SelectedRows() const;
    std::wstring ItemText(std::size_t row, int column);
    int IconOf(const std::string& name);
    // The rows' state badges, first in the list's pictures.
    void AddBadges();
    void SetText(int id, const char* text);

    // What the behaviour asks of the window.
    void ShowRows() override;
    void RemoveRows(const std::vector<std::size_t>& rows) override;
    void ShowRow(std::size_t row) override;
    void EnableFileActions(bool enabled) override;
    void Focus(TControl control) override;
    std::vector<std::string> ChooseFiles(const std::string& folder) override;
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    bool AskError(const std::string& text, const std::string& detail, const std::string& action) override;
    bool Ask(const std::string& text, const std::string& action) override;
    bool ShellOpen(const std::string& path) override;
    void ShowBusy(bool busy) override;
    void ShowRunMode(bool running) override;
    void ShowCancelling() override;
    void ShowProgress(const TRunShown& progress) override;
    void ServeEvents(bool userInput) override;

    HWND Control(int id) const noexcept { return ::GetDlgItem(FWindow, id); }

    TMainForm FForm{*this};
    HWND FWindow = nullptr;
    UINT FDpi = USER_DEFAULT_SCREEN_DPI;
    HFONT FFont = nullptr;      // the system's message font at the window's DPI
    HFONT FSmallFont = nullptr; // the tool buttons' captions
    HIMAGELIST FToolPictures = nullptr;
    HIMAGELIST FDisabledToolPictures = nullptr;
    HIMAGELIST FListPictures = nullptr; // the files' icons, by kind
    std::map<std::wstring, int> FIconOfKind; // by extension, in FListPictures
    std::vector<int> FRowIcons;              // each row's, in FListPictures
    std::map<std::size_t, int> FRowProgress; // rows under way: thousandths
    HACCEL FAccelerators = nullptr;
    HCURSOR FBusyCursor = nullptr;
    bool FBusy = false;
    HWND FFocusBeforeRun = nullptr;
    TDecorationFit FDecoration;
    int FControlsHeight = 0; // what the controls need without the decoration
    RECT FBanner{};            // where the banner is drawn
    std::vector<RECT> FStrips; // where the strips are drawn
    TPictureCache FPictures; // the decoration's and the menu's
    // Files another start handed over, listed once no run goes and no box
    // of the window's is up.
    std::vector<std::string> FHandedFiles;
    // Files dragged with OLE, taken while no run goes.
    TDropTarget FDropTarget{[this] { return !FForm.Running(); },
                            [this](const std::vector<std::string>& paths) { FForm.AddFiles(paths); }};
};

} // namespace kestrale::winui
