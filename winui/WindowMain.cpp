// Window mode on Windows: its own program, kestrale-window.exe, a GUI
// program that kestrale.exe starts when it is not given a file and a key,
// and that Explorer starts with the files to list.
//
//   kestrale-window.exe [FILE...]    the window, with the files already listed;
//                                    or the window open already, given them

#include "managers/Registry.h"
#include "os/WideText.h"
#include "winui/MainWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    kestrale::StartEngine();
    // The file dialog and the shell's pictures are COM objects of the
    // window's thread, and drag and drop needs OLE on it.
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                       ICC_PROGRESS_CLASS | ICC_LINK_CLASS};
    ::InitCommonControlsEx(&controls);

    // Files named on the command line (Explorer's "Open", a drop on the
    // program) are listed, nothing more: coding waits for the pass phrase.
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> files;
    for (int i = 1; arguments != nullptr && i < count; ++i) {
        if (arguments[i][0] == L'\0')
            continue;
        std::wstring full(MAX_PATH, L'\0');
        DWORD length = ::GetFullPathNameW(arguments[i], static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length >= full.size()) {
            full.resize(length);
            length = ::GetFullPathNameW(arguments[i], static_cast<DWORD>(full.size()), full.data(), nullptr);
        }
        full.resize(length);
        files.push_back(kestrale::Utf8FromWide(full.empty() ? arguments[i] : full));
    }
    ::LocalFree(arguments);

    // The files of a start go to the window open already, if one takes them.
    std::optional<kestrale::winui::TStartTurn> turn(std::in_place);
    if (!files.empty() && kestrale::winui::HandToOpenWindow(files)) {
        ::OleUninitialize();
        return 0;
    }
    kestrale::winui::TMainWindow window;
    if (!window.Create(showCommand))
        return 2;
    turn.reset();
    if (!files.empty())
        window.OpenWith(files);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.TakeMessage(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::OleUninitialize();
    return static_cast<int>(message.wParam);
}
