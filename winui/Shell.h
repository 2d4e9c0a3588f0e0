#pragma once

// What the windows ask of the shell.

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace kestrale::winui {

// Opens a file with the program set for it, as a double click in Explorer
// would; false when none is set or the file is not there. The shell shows
// no box of its own: the window says why in its words.
inline bool ShellOpen(HWND owner, const std::wstring& target)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.hwnd = owner;
    execute.lpVerb = L"open";
    execute.lpFile = target.c_str();
    execute.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&execute) != FALSE;
}

} // namespace kestrale::winui
