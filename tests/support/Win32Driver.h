#pragma once

// The Linux side of the Win32 driver (tests/win32/driver.cpp): starts
// kestrale-driver.exe under Wine (scripts/with-wine) in a given Wine prefix,
// on the display of the environment, and speaks its protocol, one JSON value
// a line each way. Every answer is waited for with a bound: a driver that
// does not answer in time is ended and the call throws, so a hung driver
// fails a test instead of hanging it. Failures the driver reports
// ({"ok":false}) throw too.

#include "support/Json.h"
#include "support/Program.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace kestrale::test {

struct TDriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using THandle = std::int64_t; // a window, as the driver names it (its HWND)

struct TRect {
    long Left = 0, Top = 0, Right = 0, Bottom = 0;
    long Width() const { return Right - Left; }
    long Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TWindowInfo {
    std::string Title, Class;
    unsigned Pid = 0, Dpi = 0;
    long ClientWidth = 0, ClientHeight = 0;
    TRect Rect; // on the screen, frame included
    bool Visible = false, Enabled = false, Foreground = false;
    THandle Focus = 0; // the focused window of its thread
};

struct TControl {
    THandle Window = 0, Parent = 0;
    long Id = 0;
    std::string Class, Text;
    bool Visible = false, Enabled = false;
    TRect Rect; // in the top window's client area, physical pixels
};

struct TControls {
    unsigned Dpi = 0;
    long ClientWidth = 0, ClientHeight = 0;
    THandle Focus = 0;
    std::vector<TControl> Controls;
    // The control with that id; throws when there is none or several.
    const TControl& ById(long id) const;
};

struct TListRow {
    std::vector<std::string> Texts;
    bool Selected = false, Focused = false;
    long StateImage = 0, Image = 0;
};

struct TListView {
    std::vector<std::string> Columns;
    std::vector<TListRow> Rows;
};

struct TDialogButton {
    THandle Window = 0;
    long Id = 0;
    std::string Text;
    bool Default = false, Enabled = false;
};

struct TDialog {
    THandle Window = 0, Owner = 0;
    unsigned Pid = 0;
    std::string Title;
    std::vector<std::string> Texts;
    std::vector<TDialogButton> Buttons;
    const TDialogButton& Button(const std::string& text) const;
};

class TWin32Driver {
  public:
    // wine: scripts/with-wine; driver: kestrale-driver.exe; prefix: the Wine
    // prefix (KESTRALE_WINEPREFIX of with-wine).
    TWin32Driver(const std::string& wine, const std::string& driver, const std::string& prefix,
                 std::chrono::milliseconds answerTimeout = std::chrono::seconds(30));
    ~TWin32Driver();
    TWin32Driver(const TWin32Driver&) = delete;
    TWin32Driver& operator=(const TWin32Driver&) = delete;

    // One command and its answer ({"ok":true,...}); throws TDriverError.
    json::TValue Ask(const json::TValue& command);
    // The same, returning the failure the driver reported instead of throwing it.
    json::TValue AskRaw(const json::TValue& command);
    // The raw exchange: a line out, a line back.
    std::string Exchange(const std::string& line);
    bool Running() const { return FPid > 0; }

    unsigned Start(const std::string& windowsProgram, const std::vector<std::string>& arguments = {});
    // Ends a program it started once it has had the time given to end by
    // itself; its exit code.
    unsigned End(unsigned pid, int milliseconds = 0);
    THandle WaitWindow(const std::string& title, unsigned pid = 0, int milliseconds = 30000);
    TWindowInfo Window(THandle window);
    TControls Controls(THandle window);
    std::string Text(THandle window);
    void SetText(THandle window, const std::string& text);
    void Click(THandle window);
    THandle Focus(THandle window);
    void Key(THandle window, int vk);
    bool Foreground(THandle window);
    THandle Press(THandle window, int vk, const std::vector<std::string>& modifiers = {});
    void Type(THandle window, const std::string& text);
    TListView ListView(THandle list);
    void SelectRow(THandle list, int row);
    std::vector<TDialog> Dialogs(THandle owner, unsigned pid = 0, int milliseconds = 0);
    // WM_DROPFILES, for a window that called DragAcceptFiles.
    bool DropFiles(THandle window, const std::vector<std::string>& windowsPaths, int x, int y);
    // DoDragDrop, for an OLE drop target (RegisterDragDrop): the effect the
    // target chose (DROPEFFECT_*), 0 when nothing took the files.
    unsigned DragFiles(THandle window, const std::vector<std::string>& windowsPaths, int x, int y);
    void SetLogPixels(unsigned dpi);
    // A shortcut's target and arguments.
    std::pair<std::string, std::string> Shortcut(const std::string& windowsPath);
    // A value in the registry's 64-bit view as text (a number in decimal),
    // nothing when the value or its key is missing; root is "HKCU" or
    // "HKLM", name "" the key's default value.
    std::optional<std::string> RegistryValue(const std::string& root, const std::string& key,
                                             const std::string& name = "");
    bool RegistryKeyExists(const std::string& root, const std::string& key);
    void Capture(THandle window, const std::string& windowsPath);
    void Quit();

  private:
    void Stop();
    std::string ReadLine();

    pid_t FPid = -1;
    int FToDriver = -1, FFromDriver = -1;
    std::string FPending;
    std::chrono::milliseconds FTimeout;
};

// Sets the prefix's LogPixels for as long as it lives, and 96 again after,
// so that a failing test leaves the next one at the usual scale.
class TScopedLogPixels {
  public:
    TScopedLogPixels(TWin32Driver& driver, unsigned dpi) : FDriver(driver) { FDriver.SetLogPixels(dpi); }
    ~TScopedLogPixels()
    {
        try {
            FDriver.SetLogPixels(96);
        } catch (const TDriverError&) {
        }
    }
    TScopedLogPixels(const TScopedLogPixels&) = delete;
    TScopedLogPixels& operator=(const TScopedLogPixels&) = delete;

  private:
    TWin32Driver& FDriver;
};

// Waits until check holds, for at most the given time: a window acts on
// what is posted to it in its own time.
template <class TCheck> bool Eventually(TCheck check, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return check();
}

// The Windows path of a Linux path, as Wine maps it (drive Z:).
std::string WindowsPath(const std::string& linuxPath);

// Runs a Windows program (or a with-wine option) through scripts/with-wine
// in a Wine prefix, on the display of the environment, in folder.
TRun RunInWinePrefix(const std::string& wine, const std::string& prefix, const std::vector<std::string>& arguments,
                     const std::string& folder);

// The Wine prefix of the window tests: beside the console programs' one
// (KESTRALE_WINEPREFIX of scripts/with-wine, or its default), so that its
// server is always started with a display.
std::string WinePrefix();

} // namespace kestrale::test
