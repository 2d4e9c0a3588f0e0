// kestrale-fixture.exe: a small Win32 window that exists only so that the
// driver (driver.cpp) can be proven against known controls before the real
// window is driven through it. It holds what the real window holds: a
// ListView in report mode with check boxes, a plain edit, a password edit,
// push buttons one of which asks through a message box, and a window that
// takes files dropped on it.
//
// Arguments: the window's title (default "Kestrale fixture"), and options:
// --guard-password answers WM_GETTEXT on the password edit with nothing when
// another thread asks, as Windows itself does for other processes;
// --ole-drop takes drops as an OLE drop target (RegisterDragDrop) instead of
// through DragAcceptFiles and WM_DROPFILES.
//
// What the user did shows in the static control "Result" (id 106): the
// message box's answer ("answer: yes" / "answer: no") or the dropped files'
// paths, one per line, after "OLE: " when the OLE drop target took them.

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

#include <string>

namespace {

enum : int {
    IdList = 100,
    IdName = 101,
    IdPassword = 102,
    IdAsk = 103,
    IdClear = 104,
    IdResult = 106,
};

bool GuardPassword = false;
bool OleDrop = false;
WNDPROC PasswordProc = nullptr;
HFONT Font = nullptr;

// Windows hides a password edit's text from other processes; a window that
// wants the same under Wine has to do it itself.
LRESULT CALLBACK GuardedPassword(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (GuardPassword && (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) &&
        (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY)) != 0) {
        if (message == WM_GETTEXT && wParam > 0)
            reinterpret_cast<wchar_t*>(lParam)[0] = L'\0';
        return 0;
    }
    return CallWindowProcW(PasswordProc, window, message, wParam, lParam);
}

int Scaled(int value, UINT dpi)
{
    return MulDiv(value, static_cast<int>(dpi), 96);
}

HWND Control(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int x, int y, int w,
             int h, UINT dpi, DWORD exStyle = 0)
{
    HWND control = CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(x, dpi),
                                   Scaled(y, dpi), Scaled(w, dpi), Scaled(h, dpi), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return control;
}

void FillList(HWND list)
{
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const wchar_t* headers[] = {L"Name", L"Size"};
    for (int column = 0; column < 2; ++column) {
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH;
        header.pszText = const_cast<wchar_t*>(headers[column]);
        header.cx = 120;
        ListView_InsertColumn(list, column, &header);
    }
    const wchar_t* rows[3][2] = {
        {L"alpha.txt", L"12"}, {L"b\u00e9ta.doc", L"3456"}, {L"\u0433\u0430\u043c\u043c\u0430.zxb", L"7"}};
    for (int row = 0; row < 3; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.iImage = row + 1;
        item.pszText = const_cast<wchar_t*>(rows[row][0]);
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, const_cast<wchar_t*>(rows[row][1]));
    }
    ListView_SetCheckState(list, 1, TRUE);
}

std::wstring DroppedNames(HDROP drop)
{
    std::wstring text;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        text += (i ? L"\r\n" : L"") + name;
    }
    return text;
}

void ShowDropped(HWND window, HDROP drop)
{
    SetDlgItemTextW(window, IdResult, DroppedNames(drop).c_str());
    DragFinish(drop);
}

// The other kind of drop target: OLE's, which a drag through DoDragDrop
// reaches and WM_DROPFILES does not.
class TDropTarget final : public IDropTarget {
  public:
    explicit TDropTarget(HWND window) : FWindow(window) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *object = static_cast<IDropTarget*>(this);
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
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        FAccepts = data->QueryGetData(&format) == S_OK;
        *effect = FAccepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
    {
        *effect = FAccepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        *effect = DROPEFFECT_NONE;
        if (data->GetData(&format, &medium) != S_OK)
            return S_OK;
        const std::wstring names = DroppedNames(static_cast<HDROP>(medium.hGlobal));
        ReleaseStgMedium(&medium);
        SetDlgItemTextW(FWindow, IdResult, (L"OLE: " + names).c_str());
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }

  private:
    HWND FWindow;
    ULONG FReferences = 1;
    bool FAccepts = false;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const UINT dpi = GetDpiForWindow(window);
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
        Font = CreateFontIndirectW(&metrics.lfMessageFont);
        HWND list =
            Control(window, WC_LISTVIEWW, L"", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                    IdList, 10, 10, 300, 120, dpi);
        FillList(list);
        Control(window, L"STATIC", L"&Name:", SS_LEFT, -1, 10, 142, 80, 20, dpi);
        Control(window, L"EDIT", L"plain", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, IdName, 90, 140, 220, 22,
                dpi);
        Control(window, L"STATIC", L"&Pass phrase:", SS_LEFT, -1, 10, 172, 80, 20, dpi);
        HWND password = Control(window, L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL,
                                IdPassword, 90, 170, 220, 22, dpi);
        PasswordProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(password, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardedPassword)));
        Control(window, L"BUTTON", L"&Ask", WS_TABSTOP | BS_DEFPUSHBUTTON, IdAsk, 10, 205, 90, 28, dpi);
        Control(window, L"BUTTON", L"&Clear", WS_TABSTOP | BS_PUSHBUTTON, IdClear, 110, 205, 90, 28, dpi);
        Control(window, L"STATIC", L"", SS_LEFT, IdResult, 10, 245, 300, 60, dpi);
        if (OleDrop) {
            auto* target = new TDropTarget(window);
            RegisterDragDrop(window, target);
            target->Release();
        } else {
            DragAcceptFiles(window, TRUE);
        }
        SetFocus(GetDlgItem(window, IdName));
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IdAsk || LOWORD(wParam) == IDOK) {
            const int answer = MessageBoxW(window, L"Clear the name?\nIt cannot be undone.",
                                           L"Fixture question", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            SetDlgItemTextW(window, IdResult, answer == IDYES ? L"answer: yes" : L"answer: no");
            if (answer == IDYES)
                SetDlgItemTextW(window, IdName, L"");
        } else if (LOWORD(wParam) == IdClear) {
            SetDlgItemTextW(window, IdName, L"");
            SetDlgItemTextW(window, IdPassword, L"");
        }
        return 0;
    case WM_DROPFILES:
        // An OLE drop target alone takes no WM_DROPFILES, as such a window would not.
        if (OleDrop)
            break;
        ShowDropped(window, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_DESTROY:
        if (OleDrop)
            RevokeDragDrop(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int main()
{
    // Coordinates in physical pixels, as the real window will have them.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The arguments in UTF-16: main's are in the ANSI code page, which loses
    // what it cannot spell.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring title = L"Kestrale fixture";
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--guard-password")
            GuardPassword = true;
        else if (std::wstring(argv[i]) == L"--ole-drop")
            OleDrop = true;
        else
            title = argv[i];
    }
    LocalFree(argv);
    if (OleDrop && FAILED(OleInitialize(nullptr)))
        return 1;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    WNDCLASSW kind{};
    kind.lpfnWndProc = WindowProc;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = L"KestraleFixture";
    RegisterClassW(&kind);

    const UINT dpi = GetDpiForSystem();
    RECT frame{0, 0, Scaled(320, dpi), Scaled(310, dpi)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT, dpi);
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kind.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, kind.hInstance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the Enter key move and press as in a dialog.
        if (IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
