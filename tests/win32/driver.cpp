// kestrale-driver.exe: drives native Win32 windows of other processes for the
// tests on the Linux side (tests/support/Win32Driver.h), under Wine or on
// Windows.
//
// The protocol: one command a line on standard input, one answer a line on
// standard output, both a JSON value in UTF-8 (tests/support/Json.h). A
// command is an array whose first item names it: ["get-text", 65570]. An
// answer is an object, {"ok":true,...} or {"ok":false,"error":"..."}. JSON
// rather than fields split by tabs because answers nest (a window's
// controls, a list's rows and their columns) and because its escaping is
// fixed by a published standard that both sides already get right: no
// answer spans two lines, whatever a window's text holds. Windows are
// numbers (their HWND), processes their Windows process id.
//
// Nothing the driver does waits on the target without a bound: messages that
// need an answer go through SendMessageTimeout, and a button is clicked by
// posting, since the click may open a modal box that would hold the driver.
// A drag is the exception: OLE calls the target's drop target without a
// bound, and the client's own bound on each answer covers it.
// Coordinates are physical pixels: the driver is aware of each monitor's DPI.
//
// Commands (arguments in order):
//   start PATH [ARGUMENT...]       starts a program; {pid}. Programs started
//                                  so end with the driver (a job object).
//   end PID [MS]                   ends a program it started, once MS
//                                  milliseconds (0 if not given) have passed
//                                  without its ending by itself; {exit code}
//   wait-window TITLE PID MS       the first visible top-level window with
//                                  that title (of that process unless PID is
//                                  0) within MS milliseconds; {window, pid}
//   window HWND                    {title, class, pid, dpi, client:[w,h],
//                                  rect:[l,t,r,b] on the screen, foreground,
//                                  focus: the focused window of its thread}
//   controls HWND                  every descendant window: {dpi, client,
//                                  focus, controls:[{window, parent, id,
//                                  class, text, visible, enabled,
//                                  rect:[l,t,r,b] in HWND's client area}]}
//   get-text HWND / set-text HWND TEXT
//   click HWND                     posts BM_CLICK
//   focus HWND                     sets the keyboard focus; {focus}
//   key HWND VK                    posts WM_KEYDOWN and WM_KEYUP to HWND
//   foreground HWND                {foreground: whether it now is}
//   press HWND VK [MODIFIERS]      brings HWND's top window to the foreground
//                                  and presses VK through SendInput, with
//                                  modifiers held ("shift", "control", "alt")
//   type HWND TEXT                 the same, typing TEXT as Unicode input
//   listview HWND                  a SysListView32 of any process: {columns,
//                                  rows:[{texts, selected, focused,
//                                  state-image, image}]}
//   select-row HWND INDEX          selects and focuses that row alone (-1:
//                                  none)
//   dialogs OWNER PID MS           the visible #32770 windows owned by OWNER
//                                  or of process PID (either may be 0), once
//                                  there is one or MS have passed:
//                                  {dialogs:[{window, title, owner, pid,
//                                  texts, buttons:[{window, id, text,
//                                  default, enabled}]}]}; "default" is the
//                                  button's own style (BS_DEFPUSHBUTTON), as
//                                  Wine answers DM_GETDEFID of a message box
//                                  with IDOK whatever its buttons
//   drop-files HWND PATHS X Y      drops the files (an array of Windows paths)
//                                  at X,Y of HWND's client area, as Explorer
//                                  does on a window that called
//                                  DragAcceptFiles: WM_DROPFILES with an
//                                  HDROP in the target's memory; {handled}
//   drag-files HWND PATHS X Y      drags the files (CF_HDROP) with DoDragDrop
//                                  onto X,Y of HWND's client area, the pointer
//                                  put there first: what reaches a window
//                                  that called RegisterDragDrop; {dropped,
//                                  effect}
//   set-log-pixels DPI             the DPI programs started from now on get
//                                  (the current user's LogPixels)
//   capture HWND PATH              the window as it is on the screen, frame
//                                  included, to a 24-bit BMP file; HWND 0 is
//                                  the whole screen (under Wine: the X
//                                  desktop, other programs' windows too)
//   shortcut PATH                  a shell link (.lnk) read through
//                                  IShellLink: {target, arguments}
//   registry ROOT KEY NAME         a value in the registry's 64-bit view
//                                  (ROOT "HKCU" or "HKLM"; NAME "" is the
//                                  key's default): {key: whether the key
//                                  exists, value: its text or number, or
//                                  null when there is none}
//   quit

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "support/Json.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using kestrale::json::TValue;

constexpr UINT AnswerTimeout = 5000; // milliseconds a target may take to answer a message

struct TFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        throw TFailure("text that is not UTF-8");
    std::wstring result(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::string LastError(const std::string& what)
{
    return what + " failed (error " + std::to_string(GetLastError()) + ")";
}

HWND Window(const TValue& value)
{
    HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(value.Number()));
    if (!IsWindow(window))
        throw TFailure("no window " + std::to_string(value.Number()));
    return window;
}

TValue Handle(HWND window)
{
    return TValue(static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
}

// Sends a message the target must answer within AnswerTimeout.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, AnswerTimeout, &result))
        throw TFailure("the window did not answer message " + std::to_string(message) + " in time");
    return static_cast<LRESULT>(result);
}

std::string Text(HWND window)
{
    const LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return Utf8(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return Utf8(name);
}

TValue Rect(const RECT& rect)
{
    TValue result = TValue::Array();
    for (LONG value : {rect.left, rect.top, rect.right, rect.bottom})
        result.Add(static_cast<long long>(value));
    return result;
}

DWORD ProcessOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

TValue ClientSize(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    TValue size = TValue::Array();
    size.Add(static_cast<long long>(client.right));
    size.Add(static_cast<long long>(client.bottom));
    return size;
}

TValue Ok()
{
    TValue answer = TValue::Object();
    answer.Set("ok", true);
    return answer;
}

// Programs started by the driver, in a job that ends them when the driver
// ends, however it ends: a test that fails leaves no window behind.
HANDLE Job = nullptr;
std::map<DWORD, HANDLE> Started;

TValue Start(const std::vector<TValue>& command)
{
    if (command.size() < 2)
        throw TFailure("start needs a program");
    std::wstring line;
    for (std::size_t i = 1; i < command.size(); ++i) {
        // Quoted as the C runtime splits a command line.
        const std::wstring argument = Wide(command[i].String());
        if (i > 1)
            line += L' ';
        line += L'"';
        std::size_t slashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++slashes;
            } else {
                if (c == L'"')
                    line.append(slashes + 1, L'\\');
                slashes = 0;
            }
            line += c;
        }
        line.append(slashes, L'\\');
        line += L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
        throw TFailure(LastError("CreateProcess"));
    if (Job)
        AssignProcessToJobObject(Job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    Started[process.dwProcessId] = process.hProcess;
    TValue answer = Ok();
    answer.Set("pid", static_cast<unsigned long>(process.dwProcessId));
    return answer;
}

TValue End(const std::vector<TValue>& command)
{
    const auto found = Started.find(static_cast<DWORD>(command.at(1).Number()));
    if (found == Started.end())
        throw TFailure("no program of the driver's with that id");
    DWORD code = 0;
    const DWORD grace = command.size() > 2 ? static_cast<DWORD>(command[2].Number()) : 0;
    if (WaitForSingleObject(found->second, grace) == WAIT_TIMEOUT) {
        TerminateProcess(found->second, 1);
        WaitForSingleObject(found->second, AnswerTimeout);
    }
    GetExitCodeProcess(found->second, &code);
    CloseHandle(found->second);
    Started.erase(found);
    TValue answer = Ok();
    answer.Set("exit-code", static_cast<unsigned long>(code));
    return answer;
}

struct TSearch {
    std::wstring Title;
    DWORD Pid;
    HWND Found;
};

TValue WaitWindow(const std::vector<TValue>& command)
{
    TSearch search{Wide(command.at(1).String()), static_cast<DWORD>(command.at(2).Number()), nullptr};
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(command.at(3).Number());
    while (true) {
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto& search = *reinterpret_cast<TSearch*>(context);
                if (!IsWindowVisible(window) || (search.Pid && ProcessOf(window) != search.Pid))
                    return TRUE;
                wchar_t title[512] = {};
                // The title from the window manager's copy: a hung window still answers.
                InternalGetWindowText(window, title, 512);
                if (search.Title != title)
                    return TRUE;
                search.Found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.Found)
            break;
        if (GetTickCount64() >= deadline)
            throw TFailure("no window \"" + command.at(1).String() + "\" in time");
        Sleep(20);
    }
    TValue answer = Ok();
    answer.Set("window", Handle(search.Found));
    answer.Set("pid", static_cast<unsigned long>(ProcessOf(search.Found)));
    return answer;
}

TValue WindowInfo(HWND window)
{
    TValue answer = Ok();
    answer.Set("title", Text(window));
    answer.Set("class", ClassOf(window));
    answer.Set("pid", static_cast<unsigned long>(ProcessOf(window)));
    answer.Set("dpi", GetDpiForWindow(window));
    answer.Set("client", ClientSize(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    answer.Set("rect", Rect(rect));
    answer.Set("visible", IsWindowVisible(window) != FALSE);
    answer.Set("enabled", IsWindowEnabled(window) != FALSE);
    answer.Set("foreground", GetForegroundWindow() == GetAncestor(window, GA_ROOT));
    answer.Set("focus", Handle(FocusOf(window)));
    return answer;
}

TValue Controls(HWND top)
{
    // Gathered first and asked afterwards: a failure thrown through the
    // system's enumeration would cross frames that are not ours.
    std::vector<HWND> windows;
    EnumChildWindows(
        top,
        [](HWND window, LPARAM context) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    TValue list = TValue::Array();
    for (HWND window : windows) {
        if (!IsWindow(window))
            continue; // gone meanwhile
        TValue control = TValue::Object();
        control.Set("window", Handle(window));
        control.Set("parent", Handle(GetParent(window)));
        control.Set("id", static_cast<long long>(GetDlgCtrlID(window)));
        control.Set("class", ClassOf(window));
        control.Set("text", Text(window));
        control.Set("visible", IsWindowVisible(window) != FALSE);
        control.Set("enabled", IsWindowEnabled(window) != FALSE);
        RECT rect{};
        GetWindowRect(window, &rect);
        MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&rect), 2);
        control.Set("rect", Rect(rect));
        list.Add(std::move(control));
    }
    TValue answer = Ok();
    answer.Set("dpi", GetDpiForWindow(top));
    answer.Set("client", ClientSize(top));
    answer.Set("focus", Handle(FocusOf(top)));
    answer.Set("controls", std::move(list));
    return answer;
}

// The input of the driver's thread joined to the target's for a moment: the
// keyboard focus can only be set from a thread that shares its input state.
class TAttached {
  public:
    explicit TAttached(HWND window)
        : FOwn(GetCurrentThreadId()), FOther(GetWindowThreadProcessId(window, nullptr)),
          FJoined(FOwn != FOther && AttachThreadInput(FOwn, FOther, TRUE))
    {
    }
    ~TAttached()
    {
        if (FJoined)
            AttachThreadInput(FOwn, FOther, FALSE);
    }

  private:
    DWORD FOwn, FOther;
    bool FJoined;
};

bool BringForward(HWND window)
{
    HWND top = GetAncestor(window, GA_ROOT);
    if (GetForegroundWindow() != top) {
        TAttached attached(top);
        SetForegroundWindow(top);
    }
    for (int i = 0; i < 100 && GetForegroundWindow() != top; ++i)
        Sleep(10);
    return GetForegroundWindow() == top;
}

TValue Focus(HWND window)
{
    BringForward(window);
    {
        TAttached attached(window);
        SetFocus(window);
    }
    TValue answer = Ok();
    answer.Set("focus", Handle(FocusOf(window)));
    return answer;
}

void Send(std::vector<INPUT>& inputs)
{
    if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
        throw TFailure(LastError("SendInput"));
}

INPUT Key(WORD vk, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

// Waits until the target's thread has taken in what was sent: it answers a
// message only once the input before it is in its queue or handled.
void Settle(HWND window)
{
    DWORD_PTR result = 0;
    for (int i = 0; i < 3; ++i) {
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerTimeout, &result);
        Sleep(15);
    }
}

TValue Press(const std::vector<TValue>& command)
{
    HWND window = Window(command.at(1));
    if (!BringForward(window))
        throw TFailure("the window could not be brought to the foreground");
    std::vector<WORD> held;
    if (command.size() > 3)
        for (const TValue& modifier : command[3].Items()) {
            const std::string& name = modifier.String();
            held.push_back(name == "shift"     ? VK_SHIFT
                           : name == "control" ? VK_CONTROL
                           : name == "alt"     ? VK_MENU
                                               : 0);
            if (!held.back())
                throw TFailure("no modifier " + name);
        }
    std::vector<INPUT> inputs;
    for (WORD vk : held)
        inputs.push_back(Key(vk, 0, 0));
    const WORD vk = static_cast<WORD>(command.at(2).Number());
    inputs.push_back(Key(vk, 0, 0));
    inputs.push_back(Key(vk, 0, KEYEVENTF_KEYUP));
    for (auto at = held.rbegin(); at != held.rend(); ++at)
        inputs.push_back(Key(*at, 0, KEYEVENTF_KEYUP));
    Send(inputs);
    Settle(window);
    TValue answer = Ok();
    answer.Set("focus", Handle(FocusOf(window)));
    return answer;
}

TValue Type(const std::vector<TValue>& command)
{
    HWND window = Window(command.at(1));
    if (!BringForward(window))
        throw TFailure("the window could not be brought to the foreground");
    std::vector<INPUT> inputs;
    for (wchar_t unit : Wide(command.at(2).String())) {
        inputs.push_back(Key(0, unit, KEYEVENTF_UNICODE));
        inputs.push_back(Key(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    Send(inputs);
    Settle(window);
    return Ok();
}

// Memory in another process, freed when it goes unless Keep() was called.
class TRemote {
  public:
    TRemote(HWND window, std::size_t size) : FSize(size)
    {
        FProcess =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessOf(window));
        if (!FProcess)
            throw TFailure(LastError("OpenProcess"));
        FAddress = VirtualAllocEx(FProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!FAddress) {
            CloseHandle(FProcess);
            throw TFailure(LastError("VirtualAllocEx"));
        }
    }
    ~TRemote()
    {
        if (!FKept)
            VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
        CloseHandle(FProcess);
    }
    TRemote(const TRemote&) = delete;
    TRemote& operator=(const TRemote&) = delete;

    void Write(std::size_t offset, const void* data, std::size_t size)
    {
        if (offset + size > FSize ||
            !WriteProcessMemory(FProcess, static_cast<char*>(FAddress) + offset, data, size, nullptr))
            throw TFailure(LastError("WriteProcessMemory"));
    }
    void Read(std::size_t offset, void* data, std::size_t size)
    {
        if (offset + size > FSize ||
            !ReadProcessMemory(FProcess, static_cast<char*>(FAddress) + offset, data, size, nullptr))
            throw TFailure(LastError("ReadProcessMemory"));
    }
    char* At(std::size_t offset) const { return static_cast<char*>(FAddress) + offset; }
    void Keep() { FKept = true; }

  private:
    HANDLE FProcess = nullptr;
    void* FAddress = nullptr;
    std::size_t FSize;
    bool FKept = false;
};

constexpr std::size_t TextRoom = 1024; // characters of a list's cell read at most

TValue ListView(HWND list)
{
    TRemote remote(list, sizeof(LVITEMW) + sizeof(LVCOLUMNW) + TextRoom * sizeof(wchar_t));
    const std::size_t textAt = sizeof(LVITEMW) + sizeof(LVCOLUMNW);
    std::wstring text(TextRoom, L'\0');

    TValue columns = TValue::Array();
    HWND header = reinterpret_cast<HWND>(Ask(list, LVM_GETHEADER, 0, 0));
    const int columnCount = header ? static_cast<int>(Ask(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    for (int column = 0; column < columnCount; ++column) {
        LVCOLUMNW asked{};
        asked.mask = LVCF_TEXT;
        asked.pszText = reinterpret_cast<wchar_t*>(remote.At(textAt));
        asked.cchTextMax = TextRoom;
        remote.Write(sizeof(LVITEMW), &asked, sizeof(asked));
        text[0] = L'\0';
        remote.Write(textAt, text.data(), sizeof(wchar_t));
        if (!Ask(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(remote.At(sizeof(LVITEMW)))))
            throw TFailure("no column " + std::to_string(column));
        remote.Read(textAt, text.data(), TextRoom * sizeof(wchar_t));
        columns.Add(Utf8(text.c_str()));
    }

    TValue rows = TValue::Array();
    const int rowCount = static_cast<int>(Ask(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rowCount; ++row) {
        TValue entry = TValue::Object();
        TValue texts = TValue::Array();
        for (int column = 0; column < columnCount; ++column) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | (column == 0 ? LVIF_STATE | LVIF_IMAGE : 0);
            item.iItem = row;
            item.iSubItem = column;
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
            item.pszText = reinterpret_cast<wchar_t*>(remote.At(textAt));
            item.cchTextMax = TextRoom;
            remote.Write(0, &item, sizeof(item));
            text[0] = L'\0';
            remote.Write(textAt, text.data(), sizeof(wchar_t));
            if (!Ask(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.At(0))))
                throw TFailure("no row " + std::to_string(row));
            remote.Read(0, &item, sizeof(item));
            // The list may answer with a pointer of its own instead of filling ours.
            if (item.pszText != reinterpret_cast<wchar_t*>(remote.At(textAt)))
                throw TFailure("the list answered with text outside the driver's buffer");
            remote.Read(textAt, text.data(), TextRoom * sizeof(wchar_t));
            texts.Add(Utf8(text.c_str()));
            if (column == 0) {
                entry.Set("selected", (item.state & LVIS_SELECTED) != 0);
                entry.Set("focused", (item.state & LVIS_FOCUSED) != 0);
                entry.Set("state-image", static_cast<long long>((item.state & LVIS_STATEIMAGEMASK) >> 12));
                entry.Set("image", static_cast<long long>(item.iImage));
            }
        }
        entry.Set("texts", std::move(texts));
        rows.Add(std::move(entry));
    }
    TValue answer = Ok();
    answer.Set("columns", std::move(columns));
    answer.Set("rows", std::move(rows));
    return answer;
}

TValue SelectRow(HWND list, int index)
{
    TRemote remote(list, sizeof(LVITEMW));
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    remote.Write(0, &item, sizeof(item));
    Ask(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(remote.At(0)));
    if (index >= 0) {
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        remote.Write(0, &item, sizeof(item));
        if (!Ask(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote.At(0))))
            throw TFailure("no row " + std::to_string(index));
    }
    return Ok();
}

TValue DialogInfo(HWND dialog)
{
    TValue info = TValue::Object();
    info.Set("window", Handle(dialog));
    info.Set("title", Text(dialog));
    info.Set("owner", Handle(GetWindow(dialog, GW_OWNER)));
    info.Set("pid", static_cast<unsigned long>(ProcessOf(dialog)));
    TValue texts = TValue::Array();
    TValue buttons = TValue::Array();
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string kind = ClassOf(child);
        if (!IsWindowVisible(child))
            continue;
        if (_stricmp(kind.c_str(), "Static") == 0) {
            std::string text = Text(child);
            if (!text.empty())
                texts.Add(std::move(text));
        } else if (_stricmp(kind.c_str(), "Button") == 0) {
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
            TValue button = TValue::Object();
            button.Set("window", Handle(child));
            button.Set("id", static_cast<long long>(GetDlgCtrlID(child)));
            button.Set("text", Text(child));
            button.Set("default", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            button.Set("enabled", IsWindowEnabled(child) != FALSE);
            buttons.Add(std::move(button));
        }
    }
    info.Set("texts", std::move(texts));
    info.Set("buttons", std::move(buttons));
    return info;
}

TValue Dialogs(const std::vector<TValue>& command)
{
    struct TFind {
        HWND Owner;
        DWORD Pid;
        std::vector<HWND> Found;
    } find{command.at(1).Number() ? Window(command[1]) : nullptr,
           static_cast<DWORD>(command.at(2).Number()),
           {}};
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(command.at(3).Number());
    while (true) {
        find.Found.clear();
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto& find = *reinterpret_cast<TFind*>(context);
                if (!IsWindowVisible(window) || ClassOf(window) != "#32770")
                    return TRUE;
                if ((find.Owner && GetWindow(window, GW_OWNER) == find.Owner) ||
                    (find.Pid && ProcessOf(window) == find.Pid))
                    find.Found.push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        if (!find.Found.empty() || GetTickCount64() >= deadline)
            break;
        Sleep(20);
    }
    TValue dialogs = TValue::Array();
    for (HWND dialog : find.Found)
        dialogs.Add(DialogInfo(dialog));
    TValue answer = Ok();
    answer.Set("dialogs", std::move(dialogs));
    return answer;
}

TValue DropFiles(const std::vector<TValue>& command)
{
    HWND window = Window(command.at(1));
    std::wstring names;
    for (const TValue& path : command.at(2).Items())
        names += Wide(path.String()) + L'\0';
    names += L'\0';
    std::vector<char> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->pt = {static_cast<LONG>(command.at(3).Number()), static_cast<LONG>(command.at(4).Number())};
    header->fNC = FALSE;
    header->fWide = TRUE;
    std::copy_n(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t),
                block.data() + sizeof(DROPFILES));
    TRemote remote(window, block.size());
    remote.Write(0, block.data(), block.size());
    // Sent, not posted, so that the memory is freed only once the target is
    // done with it; the target's DragFinish cannot free memory it did not
    // allocate, which Wine's heap refuses quietly.
    DWORD_PTR result = 0;
    const bool handled = SendMessageTimeoutW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote.At(0)), 0,
                                             SMTO_ABORTIFHUNG, AnswerTimeout, &result) != 0;
    if (!handled)
        remote.Keep(); // the target may still read it
    TValue answer = Ok();
    answer.Set("handled", handled);
    return answer;
}

// The files of a drag, as Explorer offers them: CF_HDROP in global memory.
HGLOBAL DropBlock(const TValue& paths, POINT at)
{
    std::wstring names;
    for (const TValue& path : paths.Items())
        names += Wide(path.String()) + L'\0';
    names += L'\0';
    HGLOBAL block =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    if (!block)
        throw TFailure(LastError("GlobalAlloc"));
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->pt = at;
    header->fWide = TRUE;
    std::copy_n(names.data(), names.size(), reinterpret_cast<wchar_t*>(header + 1));
    GlobalUnlock(block);
    return block;
}

// The data object of a drag of files: one format, CF_HDROP.
class TFileData final : public IDataObject {
  public:
    explicit TFileData(HGLOBAL block) : FBlock(block) {}
    ~TFileData() { GlobalFree(FBlock); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --FReferences;
        if (!left)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        const SIZE_T size = GlobalSize(FBlock);
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!copy)
            return E_OUTOFMEMORY;
        std::copy_n(static_cast<const char*>(GlobalLock(FBlock)), size, static_cast<char*>(GlobalLock(copy)));
        GlobalUnlock(copy);
        GlobalUnlock(FBlock);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
                       format->dwAspect == DVASPECT_CONTENT
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override
    {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    HGLOBAL FBlock;
    ULONG FReferences = 1;
};

// The source of the drag: the pointer already rests on the target, and the
// drop comes after a few rounds of the drag's loop, whatever the mouse
// buttons say; it gives up after a bounded number.
class TDropSource : public IDropSource {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override
    {
        ++FRounds;
        if (FRounds >= 400)
            return DRAGDROP_S_CANCEL;
        return FRounds >= 6 ? DRAGDROP_S_DROP : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

  private:
    int FRounds = 0;
};

TValue DragFiles(const std::vector<TValue>& command)
{
    HWND window = Window(command.at(1));
    POINT at{static_cast<LONG>(command.at(3).Number()), static_cast<LONG>(command.at(4).Number())};
    static const bool ready = SUCCEEDED(OleInitialize(nullptr));
    if (!ready)
        throw TFailure("OLE could not start");
    BringForward(window);
    POINT onScreen = at;
    ClientToScreen(window, &onScreen);
    if (!SetCursorPos(onScreen.x, onScreen.y))
        throw TFailure(LastError("SetCursorPos"));
    auto* data = new TFileData(DropBlock(command.at(2), at));
    TDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    data->Release();
    Settle(window);
    TValue answer = Ok();
    answer.Set("dropped", result == DRAGDROP_S_DROP);
    answer.Set("effect", static_cast<unsigned long>(effect));
    return answer;
}

TValue SetLogPixels(long long dpi)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        throw TFailure("the key Control Panel\\Desktop cannot be opened");
    const DWORD value = static_cast<DWORD>(dpi);
    const LONG status =
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw TFailure("LogPixels cannot be written");
    return Ok();
}

TValue Shortcut(const std::string& path)
{
    static const bool ready = SUCCEEDED(OleInitialize(nullptr));
    if (!ready)
        throw TFailure("OLE could not start");
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))))
        throw TFailure("no shell link object");
    IPersistFile* file = nullptr;
    std::wstring target(MAX_PATH * 4, L'\0'), arguments(MAX_PATH * 4, L'\0');
    const bool read = SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&file))) &&
                      SUCCEEDED(file->Load(Wide(path).c_str(), STGM_READ)) &&
                      SUCCEEDED(link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, 0)) &&
                      SUCCEEDED(link->GetArguments(arguments.data(), static_cast<int>(arguments.size())));
    if (file)
        file->Release();
    link->Release();
    if (!read)
        throw TFailure("cannot read the shortcut " + path);
    TValue answer = Ok();
    answer.Set("target", Utf8(target.c_str()));
    answer.Set("arguments", Utf8(arguments.c_str()));
    return answer;
}

TValue Registry(const std::vector<TValue>& command)
{
    const std::string root = command.at(1).String();
    if (root != "HKCU" && root != "HKLM")
        throw TFailure("no root " + root);
    HKEY key = nullptr;
    TValue answer = Ok();
    if (RegOpenKeyExW(root == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Wide(command.at(2).String()).c_str(),
                      0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        answer.Set("key", false);
        answer.Set("value", TValue());
        return answer;
    }
    answer.Set("key", true);
    const std::wstring name = Wide(command.at(3).String());
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        answer.Set("value", TValue());
        return answer;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t));
    RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (type == REG_DWORD)
        answer.Set("value", static_cast<unsigned long>(*reinterpret_cast<const DWORD*>(data.data())));
    else if (type == REG_SZ || type == REG_EXPAND_SZ)
        answer.Set("value", Utf8(reinterpret_cast<const wchar_t*>(data.data())));
    else
        throw TFailure("a value of type " + std::to_string(type));
    return answer;
}

TValue Capture(HWND window, const std::string& path)
{
    // What was just set on the window (or the foreground one) painted first.
    HWND shown = window == GetDesktopWindow() ? GetForegroundWindow() : window;
    if (shown)
        Settle(shown);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        throw TFailure("the window has no area");
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = height; // bottom-up, as BMP files are
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(format.bmiHeader);
    file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(height);
    FILE* out = _wfopen(Wide(path).c_str(), L"wb");
    const bool written = out && fwrite(&file, sizeof(file), 1, out) == 1 &&
                         fwrite(&format.bmiHeader, sizeof(format.bmiHeader), 1, out) == 1 &&
                         fwrite(bits, stride * static_cast<DWORD>(height), 1, out) == 1;
    if (out)
        fclose(out);
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!written)
        throw TFailure("the picture could not be written to " + path);
    TValue answer = Ok();
    answer.Set("width", width);
    answer.Set("height", height);
    return answer;
}

TValue Run(const std::vector<TValue>& command)
{
    const std::string& verb = command.at(0).String();
    if (verb == "start")
        return Start(command);
    if (verb == "end")
        return End(command);
    if (verb == "wait-window")
        return WaitWindow(command);
    if (verb == "window")
        return WindowInfo(Window(command.at(1)));
    if (verb == "controls")
        return Controls(Window(command.at(1)));
    if (verb == "get-text") {
        TValue answer = Ok();
        answer.Set("text", Text(Window(command.at(1))));
        return answer;
    }
    if (verb == "set-text") {
        const std::wstring text = Wide(command.at(2).String());
        if (!Ask(Window(command.at(1)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())))
            throw TFailure("the window refused the text");
        return Ok();
    }
    if (verb == "click") {
        if (!PostMessageW(Window(command.at(1)), BM_CLICK, 0, 0))
            throw TFailure(LastError("PostMessage"));
        return Ok();
    }
    if (verb == "focus")
        return Focus(Window(command.at(1)));
    if (verb == "key") {
        HWND window = Window(command.at(1));
        const WPARAM vk = static_cast<WPARAM>(command.at(2).Number());
        const UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        PostMessageW(window, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
        PostMessageW(window, WM_KEYUP, vk, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
        Settle(window);
        return Ok();
    }
    if (verb == "foreground") {
        TValue answer = Ok();
        answer.Set("foreground", BringForward(Window(command.at(1))));
        return answer;
    }
    if (verb == "press")
        return Press(command);
    if (verb == "type")
        return Type(command);
    if (verb == "listview")
        return ListView(Window(command.at(1)));
    if (verb == "select-row")
        return SelectRow(Window(command.at(1)), static_cast<int>(command.at(2).Number()));
    if (verb == "dialogs")
        return Dialogs(command);
    if (verb == "drop-files")
        return DropFiles(command);
    if (verb == "drag-files")
        return DragFiles(command);
    if (verb == "set-log-pixels")
        return SetLogPixels(command.at(1).Number());
    if (verb == "shortcut")
        return Shortcut(command.at(1).String());
    if (verb == "registry")
        return Registry(command);
    if (verb == "capture")
        return Capture(command.at(1).Number() ? Window(command[1]) : GetDesktopWindow(),
                       command.at(2).String());
    throw TFailure("no command \"" + verb + "\"");
}

} // namespace

int main()
{
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Bytes as they come: no CR LF translation either way.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    Job = CreateJobObjectW(nullptr, nullptr);
    if (Job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(Job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        TValue answer;
        bool quit = false;
        try {
            const TValue command = TValue::Parse(line);
            quit = command.Items().at(0).String() == "quit";
            answer = quit ? Ok() : Run(command.Items());
        } catch (const std::exception& failure) {
            answer = TValue::Object();
            answer.Set("ok", false);
            answer.Set("error", failure.what());
        }
        const std::string out = answer.Write() + "\n";
        fwrite(out.data(), 1, out.size(), stdout);
        fflush(stdout);
        if (quit)
            break;
    }
    for (auto& [pid, process] : Started) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    return 0;
}
