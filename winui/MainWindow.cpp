/*
 * Builds the main window, lays it out for its size and DPI, and stands between the system's
 * messages and FForm. DialogProcedure passes messages to Handle, which turns them into calls on
 * the form; the view methods further down put rows, progress and the run's mode on the screen. The
 * list stores no text: it asks for each cell by row number, so FRowIcons and FRowProgress must
 * follow the form's rows. Files from another start arrive by WM_COPYDATA and wait in FHandedFiles
 * until neither a run nor a box is in the way. HandToOpenWindow is the sending side of that
 * exchange, and TStartTurn makes starts wait for one another.
 */
#include "winui/MainWindow.h"

#include "app/Messages.h"
#include "os/WideText.h"
#include "runtime/SecureWipe.h"
#include "runtime/Text.h"
#include "winui/About.h"
#include "winui/Drawing.h"
#include "winui/DropTarget.h"
#include "winui/Shell.h"
#include "winui/Text.h"

#include <shellapi.h>
#include <shlobj.h>
#include <commoncontrols.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <optional>

namespace kestrale::winui {

namespace {

// The window's design, in logical (96-DPI) pixels.
constexpr int DesignWidth = 517;
constexpr int DesignHeight = 585;
constexpr int BannerHeight = 93;
constexpr int ToolStripHeight = 41; // the strip above the toolbar
constexpr int KeyStripHeight = 37;  // and above the key fields and the buttons
constexpr int ToolbarHeight = 55;
constexpr int ToolButtonWidth = 67;
constexpr int ToolButtonHeight = 51;
constexpr int ToolPictureSize = 32;
constexpr int ListPictureSize = 16;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
// Counted into the controls' height in Layout, so both the choice of decoration and the smallest
// window size leave room for these rows.
constexpr int ListRowsAtLeast = 4;

// What a start sends the window it hands its files to (WM_COPYDATA): the
// paths in UTF-16, each ended by a NUL.
constexpr ULONG_PTR HandedFilesTag = 0x4B455354; // "KEST"
// The mark of a window that takes handed files, for the starts to find.
constexpr wchar_t TakesFilesProperty[] = L"Kestrale.TakesFiles";
// Posted to itself: list the files handed over.
constexpr UINT WM_LIST_HANDED = WM_APP + 1;

// The list's columns.
enum TColumn { colIcon, colFileName, colAction, colLocation, ColumnCount };

// In the list's pictures: the small pictures (the three states' badges among
// them), room for no badge, then the files' icons by kind.
constexpr int NoBadge = SmallPictureCount;
// Indexed by the numeric value of the state, so the order here must follow TRowState's; the values
// are places in FListPictures, as AddBadges fills it.
constexpr int BadgeOf[] = {NoBadge, SmallDone, SmallFailed, SmallCancelled}; // by TRowState

// IImageList, the interface of the shell's lists of icons; MinGW-w64's
// libraries lack its id.
const IID ShellImageList = {0x46EB5926, 0x582E, 0x4017, {0x9F, 0xDF, 0xE8, 0x99, 0x8D, 0xAA, 0x09, 0x50}};

// A pass-phrase field's text, in memory that wipes itself.
TSecretString SecretTextOf(HWND field)
{
    // The length may be more than what is then copied, so the buffer is cut to the count
    // GetWindowTextW returns: for 8 characters, room for 9 and a text of 8.
    const int length = ::GetWindowTextLengthW(field);
    std::wstring typed(static_cast<std::size_t>(length) + 1, L'\0');
    typed.resize(static_cast<std::size_t>(::GetWindowTextW(field, typed.data(), length + 1)));
    TSecretString secret = SecretUtf8FromWide(typed);
    // The wide copy is wiped by hand once the secret is made, since a std::wstring gives its
    // memory back with the text still in it.
    SecureZero(typed.data(), typed.size() * sizeof(wchar_t));
    return secret;
}

// The run's bar says in words how far the run has got ("37% of 2 files"),
// over the bar the system draws.
LRESULT CALLBACK DrawProgressText(HWND bar, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR)
{
    if (message != WM_PAINT)
        return ::DefSubclassProc(bar, message, w, l);
    // The system's bar goes first, or it would cover the text.
    const LRESULT painted = ::DefSubclassProc(bar, message, w, l);
    const std::wstring text = Wide(TextOf(bar));
    if (text.empty())
        return painted;
    // A plain DC, not BeginPaint: the system's painting has already validated the bar, so
    // BeginPaint would leave nothing to draw in.
    const HDC dc = ::GetDC(bar);
    RECT box{};
    ::GetClientRect(bar, &box);
    const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(bar, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, previous);
    ::ReleaseDC(bar, dc);
    return painted;
}

// The toolbar as one stop of the Tab order: the arrows move among its
// buttons, Enter and Space press the one that is lit, and the first is lit
// when the focus arrives.
LRESULT CALLBACK ToolbarKeys(HWND toolbar, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_GETDLGCODE: {
        // The dialog manager asks this before it acts on a key. Without DLGC_WANTMESSAGE it would
        // take Enter for the default button. The pointer is null when the question is about the
        // control in general and not about one key.
        const auto* key = reinterpret_cast<const MSG*>(l);
        const bool press = key != nullptr && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN ||
                                                                              key->wParam == VK_SPACE);
        return DLGC_WANTARROWS | (press ? DLGC_WANTMESSAGE : 0);
    }
    case WM_SETFOCUS:
        // A button that is lit already, by the mouse for one, stays lit.
        if (::SendMessageW(toolbar, TB_GETHOTITEM, 0, 0) < 0)
            ::SendMessageW(toolbar, TB_SETHOTITEM, 0, 0);
        break;
    case WM_KILLFOCUS: ::SendMessageW(toolbar, TB_SETHOTITEM, static_cast<WPARAM>(-1), 0); break;
    case WM_KEYDOWN: {
        const auto count = static_cast<int>(::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
        const auto hot = static_cast<int>(::SendMessageW(toolbar, TB_GETHOTITEM, 0, 0));
        if (w == VK_LEFT || w == VK_RIGHT) {
            // Goes round at both ends: with 3 buttons, Right from 2 gives (2 + 1) % 3 = 0 and Left
            // from 0 gives (0 + 2) % 3 = 2. Adding count - 1 instead of taking 1 away keeps the
            // remainder from going negative.
            const int next = hot < 0 ? 0 : (hot + (w == VK_RIGHT ? 1 : count - 1)) % count;
            ::SendMessageW(toolbar, TB_SETHOTITEM, static_cast<WPARAM>(next), 0);
            return 0;
        }
        if ((w == VK_RETURN || w == VK_SPACE) && hot >= 0) {
            TBBUTTON button{};
            ::SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(hot), reinterpret_cast<LPARAM>(&button));
            // A disabled button swallows the key and does nothing. The command is posted, so a box
            // it opens does not run inside the handling of this key.
            if ((button.fsState & TBSTATE_ENABLED) != 0)
                ::PostMessageW(::GetParent(toolbar), WM_COMMAND, MAKEWPARAM(button.idCommand, BN_CLICKED),
                               reinterpret_cast<LPARAM>(toolbar));
            return 0;
        }
        break;
    }
    default: break;
    }
    return ::DefSubclassProc(toolbar, message, w, l);
}

} // namespace

// ---------------------------------------------------------------- making

TMainWindow::TMainWindow() = default;

TMainWindow::~TMainWindow()
{
    // The window goes before the fonts and picture lists, which its controls use. After an
    // ordinary close FWindow is null already, set so by WM_DESTROY.
    if (FWindow != nullptr)
        ::DestroyWindow(FWindow);
    for (HIMAGELIST list : {FToolPictures, FDisabledToolPictures, FListPictures})
        if (list != nullptr)
            ::ImageList_Destroy(list);
    for (HFONT font : {FFont, FSmallFont})
        if (font != nullptr)
            ::DeleteObject(font);
    if (FAccelerators != nullptr)
        ::DestroyAcceleratorTable(FAccelerators);
}

bool TMainWindow::Create(int showCommand)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    FBusyCursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    // A dialog without controls of its own: the dialog manager gives the
    // window Tab and arrow navigation, Enter for the default button, Esc, and
    // the focus back where it was when the window is activated again.
    struct alignas(DWORD) TTemplate {
        // A dialog template must begin on a DWORD boundary, and these three words must follow its
        // header: zeros for no menu, the standard dialog class and an empty title.
        DLGTEMPLATE Header;
        WORD Menu = 0, Class = 0, Title = 0;
    } empty{};
    empty.Header.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    empty.Header.dwExtendedStyle = WS_EX_CONTROLPARENT;
    // WM_INITDIALOG is handled inside this call, so FWindow and FDpi are set and the controls
    // exist when it returns; the lines below rely on that.
    if (::CreateDialogIndirectParamW(instance, &empty.Header, nullptr, DialogProcedure,
                                     reinterpret_cast<LPARAM>(this)) == nullptr)
        return false;
    ::SetWindowTextW(FWindow, Wide(caption::Title).c_str());
    // Asked for at the size the window's DPI needs, so the system picks or scales the picture
    // once, here.
    const auto icon = [&](int side) {
        return reinterpret_cast<LPARAM>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
    };
    ::SendMessageW(FWindow, WM_SETICON, ICON_BIG, icon(::GetSystemMetricsForDpi(SM_CXICON, FDpi)));
    ::SendMessageW(FWindow, WM_SETICON, ICON_SMALL, icon(::GetSystemMetricsForDpi(SM_CXSMICON, FDpi)));

    // The design size, frame included, in the middle of the work area of
    // the screen the window opens on.
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    ::GetMonitorInfoW(::MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &screen);
    const RECT& area = screen.rcWork;
    // At 144 DPI the design of 517 x 585 becomes 776 x 878; on a work area only 768 high, the
    // height is cut to 768 and the window still opens whole.
    const int w = std::min<int>(Scaled(DesignWidth), area.right - area.left);
    const int h = std::min<int>(Scaled(DesignHeight), area.bottom - area.top);
    ::SetWindowPos(FWindow, nullptr, area.left + (area.right - area.left - w) / 2,
                   area.top + (area.bottom - area.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetPropW(FWindow, TakesFilesProperty, reinterpret_cast<HANDLE>(1));
    // Explorer drags with OLE; older programs drop through WM_DROPFILES.
    ::DragAcceptFiles(FWindow, TRUE);
    ::RegisterDragDrop(FWindow, &FDropTarget);

    // Alt and the underlined letter act at once, on the tool buttons too.
    std::array<ACCEL, 3> keys{{{FALT | FVIRTKEY, 'D', idAdd},
                               {FALT | FVIRTKEY, 'R', idRemove},
                               {FALT | FVIRTKEY, 'P', idOpen}}};
    // TakeMessage tries this table before the dialog manager sees the key, and leaves it out while
    // a run goes on.
    FAccelerators = ::CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));

    ::ShowWindow(FWindow, showCommand);
    ::UpdateWindow(FWindow);
    // WM_INITDIALOG was answered with FALSE, so the system has set no focus; it is set here, with
    // the window already shown.
    Focus(TControl::List);
    return true;
}

// The order of creation is the Tab order, since the dialog manager walks the children in it. The
// controls start with no size: Layout gives them their places once ApplyDpi has set the fonts.
void TMainWindow::CreateControls()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const auto child = [&](const wchar_t* windowClass, const char* text, DWORD style, int id, DWORD extended = 0) {
        return ::CreateWindowExW(extended, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                 FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    CreateToolbar();
    CreateList();
    child(WC_STATICW, caption::EnterKey, SS_LEFT | SS_NOPREFIX, idKey1Label);
    child(WC_EDITW, "", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, idKey1, WS_EX_CLIENTEDGE);
    child(WC_STATICW, caption::VerifyKey, SS_LEFT | SS_NOPREFIX, idKey2Label);
    child(WC_EDITW, "", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, idKey2, WS_EX_CLIENTEDGE);
    child(WC_BUTTONW, caption::About, WS_TABSTOP | BS_PUSHBUTTON, idAbout);
    // No Tab stop, as it takes no input. Its range is 0 to 1000 because progress is counted in
    // thousandths, and it stays hidden until ShowRunMode shows it.
    const HWND progress = child(PROGRESS_CLASSW, "", PBS_SMOOTH, idProgress);
    ::SendMessageW(progress, PBM_SETRANGE32, 0, 1000);
    ::SetWindowSubclass(progress, DrawProgressText, 0, 0);
    ::ShowWindow(progress, SW_HIDE);
    child(WC_BUTTONW, caption::OK, WS_TABSTOP | BS_DEFPUSHBUTTON, idOK);
    child(WC_BUTTONW, caption::Close, WS_TABSTOP | BS_PUSHBUTTON, idClose);
    // The fields show "*" for every character, as the other windows do.
    for (int id : {idKey1, idKey2})
        ::SendMessageW(Control(id), EM_SETPASSWORDCHAR, L'*', 0);
}

void TMainWindow::CreateToolbar()
{
    // CCS_NORESIZE and CCS_NOPARENTALIGN leave the bar where Layout puts it; without them it would
    // fit itself to the window's edge and width.
    const HWND toolbar = ::CreateWindowExW(
        0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
            CCS_NOPARENTALIGN,
        0, 0, 0, 0, FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idToolbar)), ::GetModuleHandleW(nullptr),
        nullptr);
    ::SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    struct TTool {
        int Id;
        const char* Caption;
    };
    const TTool tools[] = {{idAdd, caption::AddFile}, {idRemove, caption::RemoveFile}, {idOpen, caption::OpenFile}};
    // All captions are converted before a pointer to one is taken below. Were the vector still
    // growing, it could move its strings and leave iString pointing at freed memory. They must
    // also live until TB_ADDBUTTONSW has copied them.
    std::vector<std::wstring> captions;
    for (const auto& tool : tools)
        captions.push_back(Wide(tool.Caption));
    std::vector<TBBUTTON> buttons;
    for (std::size_t i = 0; i < std::size(tools); ++i) {
        TBBUTTON button{};
        // The button's place is also its picture's number, so ApplyDpi must add the toolbar
        // pictures in the order of tools.
        button.iBitmap = static_cast<int>(i);
        button.idCommand = tools[i].Id;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON;
        button.iString = reinterpret_cast<INT_PTR>(captions[i].c_str());
        buttons.push_back(button);
    }
    ::SendMessageW(toolbar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    ::SetWindowSubclass(toolbar, ToolbarKeys, 0, 0);
}

// With LVS_OWNERDATA the list knows only how many rows there are. ShowRows sets that count, and
// the texts and pictures are fetched by LVN_GETDISPINFOW as cells are drawn.
void TMainWindow::CreateList()
{
    const HWND list =
        ::CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
                          0, 0, FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idList)),
                          ::GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP |
                                                LVS_EX_DOUBLEBUFFER);
    const char* headers[ColumnCount] = {"", caption::FileName, caption::Action, caption::FileLocation};
    for (int column = 0; column < ColumnCount; ++column) {
        const std::wstring header = Wide(headers[column]);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH;
        item.pszText = const_cast<wchar_t*>(header.c_str());
        // A stand-by width: Layout sets the real ones from the texts.
        item.cx = 20;
        ListView_InsertColumn(list, column, &item);
    }
}

// ---------------------------------------------------------------- DPI and room

int TMainWindow::Scaled(int logical) const noexcept
{
    // Rounded to the nearest pixel: at 144 DPI, 8 becomes 12 and 25 becomes 38. Sums of scaled
    // parts can therefore differ by a pixel from the scaled sum, which is why Layout adds parts
    // already scaled.
    return ::MulDiv(logical, static_cast<int>(FDpi), USER_DEFAULT_SCREEN_DPI);
}

// Makes anew what depends on the DPI: fonts, toolbar pictures, the list's pictures and then the
// layout. The controls must exist by now, and FDpi is set first because Scaled reads it.
void TMainWindow::ApplyDpi(UINT dpi)
{
    FDpi = dpi;
    for (HFONT font : {FFont, FSmallFont})
        if (font != nullptr)
            ::DeleteObject(font);
    const LOGFONTW message = MessageFontAt(dpi);
    FFont = ::CreateFontIndirectW(&message);
    LOGFONTW small = message;
    // A negative height asks for the size of the characters without the space above them: -10 at
    // 96 DPI, -15 at 144.
    small.lfHeight = -Scaled(10); // the longest caption must fit a tool button
    FSmallFont = ::CreateFontIndirectW(&small);
    for (HWND child = ::GetWindow(FWindow, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(child == Control(idToolbar) ? FSmallFont : FFont),
                       TRUE);

    const HWND toolbar = Control(idToolbar);
    for (HIMAGELIST list : {FToolPictures, FDisabledToolPictures})
        if (list != nullptr)
            ::ImageList_Destroy(list);
    FToolPictures = ::ImageList_Create(Scaled(ToolPictureSize), Scaled(ToolPictureSize), ILC_COLOR32, 3, 0);
    FDisabledToolPictures = ::ImageList_Create(Scaled(ToolPictureSize), Scaled(ToolPictureSize), ILC_COLOR32, 3, 0);
    const HMODULE module = ::GetModuleHandleW(nullptr);
    // The order gives the pictures their numbers, 0 for adding, 1 for removing and 2 for opening,
    // in both lists alike; CreateToolbar's buttons count on it.
    for (const auto& [normal, disabled] : {std::pair{TPicture::ToolAddFile, TPicture::ToolAddFileDisabled},
                                           std::pair{TPicture::ToolRemoveFile, TPicture::ToolRemoveFileDisabled},
                                           std::pair{TPicture::ToolOpenFile, TPicture::ToolOpenFileDisabled}})
        for (const auto& [list, picture] :
             {std::pair{FToolPictures, normal}, std::pair{FDisabledToolPictures, disabled}}) {
            const HBITMAP bitmap =
                LoadPicture(module, picture, dpi, Scaled(ToolPictureSize), Scaled(ToolPictureSize));
            ::ImageList_Add(list, bitmap, nullptr);
            ::DeleteObject(bitmap);
        }
    ::SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(FToolPictures));
    ::SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(FDisabledToolPictures));
    ::SendMessageW(toolbar, TB_SETBUTTONSIZE, 0, MAKELPARAM(Scaled(ToolButtonWidth), Scaled(ToolButtonHeight)));

    if (FListPictures != nullptr)
        ::ImageList_Destroy(FListPictures);
    // The mask is needed for the empty picture that AddBadges puts in. The list grows by 8 places
    // at a time as new kinds of file bring icons.
    FListPictures =
        ::ImageList_Create(Scaled(ListPictureSize), Scaled(ListPictureSize), ILC_COLOR32 | ILC_MASK, 8, 8);
    // Before any file's icon, so that the badges take the first places, which BadgeOf and NoBadge
    // name by number.
    AddBadges();
    // What it holds are places in the list just replaced; kept, they would show the wrong icons.
    FIconOfKind.clear();
    ListView_SetImageList(Control(idList), FListPictures, LVSIL_SMALL);
    // Rows already listed hold old numbers too. IconOf adds each kind to the new list when it
    // first meets it.
    for (std::size_t row = 0; row < FRowIcons.size(); ++row)
        FRowIcons[row] = IconOf(FForm.Files().Rows()[row].Name);
    Layout();
}

// Places everything for the present client area: it measures the text, sums up what the controls
// need, lets FitDecoration choose the decoration, then works downwards with y. The list gets the
// height left over. It runs on a change of size or DPI and whenever ShowRows changes the rows,
// since the column widths depend on the names.
void TMainWindow::Layout()
{
    RECT client{};
    ::GetClientRect(FWindow, &client);
    const int width = client.right;
    const int height = client.bottom;
    const HDC dc = ::GetDC(FWindow);
    // Text is measured in the font the controls use; the DC's own font would give other widths.
    const HGDIOBJ previous = ::SelectObject(dc, FFont);
    TEXTMETRICW text{};
    ::GetTextMetricsW(dc, &text);
    SIZE widest{};
    int buttonWidth = Scaled(ButtonWidth);
    for (int id : {idAbout, idOK, idClose}) {
        const std::wstring caption = Wide(TextOf(Control(id)));
        ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &widest);
        // The three buttons share one width, at least 75 and enough for the widest caption with 16
        // to spare: at 96 DPI a caption of 70 pixels makes them all 86.
        buttonWidth = std::max<int>(buttonWidth, widest.cx + Scaled(16));
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(FWindow, dc);

    const int lineHeight = text.tmHeight;
    const int fieldHeight = lineHeight + Scaled(8);
    const int buttonHeight = std::max(Scaled(ButtonHeight), lineHeight + Scaled(10));
    // Twice a label, a gap of 3 and a field, with 6 above, 4 between the pairs and 6 below. At 96
    // DPI with lines of 15 pixels that is 6 + 2 * (15 + 3 + 23) + 4 + 6 = 98; the placing loop
    // below must use the same gaps.
    const int keyArea = Scaled(6) + 2 * (lineHeight + Scaled(3) + fieldHeight) + Scaled(4) + Scaled(6);
    const int buttonArea = Scaled(4) + buttonHeight + Scaled(6);
    // Room for the header and the least rows: with lines of 15 at 96 DPI, 23 + 4 * 21 = 107.
    const int listRoom = lineHeight + Scaled(8) + ListRowsAtLeast * (lineHeight + Scaled(6));
    const int controls = Scaled(ToolbarHeight) + listRoom + keyArea + buttonArea;
    // Kept for WM_GETMINMAXINFO, which makes it the smallest client height. At 96 DPI with lines
    // of 15 it is 55 + 107 + 98 + 35 = 295.
    FControlsHeight = controls;
    // The three strips go in as one height, 41 + 2 * 37 = 115 at 96 DPI, because they are shown or
    // left out together.
    FDecoration = FitDecoration(height, controls, Scaled(BannerHeight),
                                Scaled(ToolStripHeight) + 2 * Scaled(KeyStripHeight));

    int y = 0;
    FStrips.clear();
    FBanner = {0, 0, width, FDecoration.Banner};
    y += FDecoration.Banner;
    // Moves y down only when the strips are shown, so the code below can call it without asking.
    const auto strip = [&](int logical) {
        if (!FDecoration.StripsShown)
            return;
        FStrips.push_back({0, y, width, y + Scaled(logical)});
        y += Scaled(logical);
    };
    // A very small window can make a width or height come out below zero; it is taken as 0.
    const auto place = [&](int id, int left, int top, int w, int h) {
        ::SetWindowPos(Control(id), nullptr, left, top, std::max(w, 0), std::max(h, 0),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    };
    strip(ToolStripHeight);
    place(idToolbar, Scaled(4), y + Scaled(2), width - Scaled(8), Scaled(ToolbarHeight) - Scaled(4));
    y += Scaled(ToolbarHeight);
    // Worked out from the bottom up, so the keys and buttons keep their room and the list takes
    // the change in height. With a client height of 550, lines of 15 and strips at 96 DPI: 550 -
    // 98 - 35 - 74 = 343.
    const int listBottom = height - keyArea - buttonArea - (FDecoration.StripsShown ? 2 * Scaled(KeyStripHeight) : 0);
    place(idList, 0, y, width, listBottom - y);
    y = listBottom;
    strip(KeyStripHeight);
    int field = y + Scaled(6);
    for (const auto& [label, edit] : {std::pair{idKey1Label, idKey1}, std::pair{idKey2Label, idKey2}}) {
        place(label, Scaled(10), field, width - Scaled(20), lineHeight);
        field += lineHeight + Scaled(3);
        place(edit, Scaled(10), field, width - Scaled(20), fieldHeight);
        field += fieldHeight + Scaled(4);
    }
    y += keyArea;
    strip(KeyStripHeight);
    const int row = y + Scaled(4);
    place(idAbout, Scaled(8), row, buttonWidth, buttonHeight);
    place(idClose, width - Scaled(8) - buttonWidth, row, buttonWidth, buttonHeight);
    // Left of Close by the same gap of 8. In a width of 500 with buttons of 75, Close starts at
    // 417 and OK at 334, ending at 409.
    place(idOK, width - 2 * (Scaled(8) + buttonWidth), row, buttonWidth, buttonHeight);
    const int progressLeft = Scaled(8) + buttonWidth + Scaled(8);
    // Fills the space between About and OK with a gap of 8 at both ends: in the same width of 500
    // it starts at 91 and is 235 wide, ending at 326.
    place(idProgress, progressLeft, row, width - 2 * (Scaled(8) + buttonWidth) - Scaled(8) - progressLeft,
          buttonHeight);

    // The name takes what its longest entry needs, up to half the room left
    // by the picture and the action; the location takes the rest.
    const HWND list = Control(idList);
    RECT inside{};
    ::GetClientRect(list, &inside);
    const int padding = Scaled(16);
    // Wide enough for the heading, and for twice "100%", so that the bar DrawListItem draws in
    // this column has some length around its figure. The list's string width has no margins in it,
    // hence the padding.
    int action = std::max(ListView_GetStringWidth(list, Wide(caption::Action).c_str()),
                          2 * ListView_GetStringWidth(list, L"100%")) + padding;
    int name = ListView_GetStringWidth(list, Wide(caption::FileName).c_str()) + padding;
    for (std::size_t i = 0; i < FForm.Files().Rows().size(); ++i) {
        action = std::max(action, ListView_GetStringWidth(list, ItemText(i, colAction).c_str()) + padding);
        name = std::max(name, ListView_GetStringWidth(list, ItemText(i, colFileName).c_str()) +
                                  Scaled(ListPictureSize) + padding);
    }
    const int icon = Scaled(ListPictureSize) + Scaled(8);
    const int rest = inside.right - icon - action;
    ListView_SetColumnWidth(list, colIcon, icon);
    ListView_SetColumnWidth(list, colAction, action);
    // With 300 left, a name needing 120 gets 120 and the location 180; one needing 200 is held to
    // 150. The floor of 16 keeps both columns in sight when the window is so narrow that little or
    // nothing is left.
    ListView_SetColumnWidth(list, colFileName, std::max(Scaled(16), std::min(name, rest / 2)));
    ListView_SetColumnWidth(list, colLocation, std::max(Scaled(16), rest - std::min(name, rest / 2)));
    ::InvalidateRect(FWindow, nullptr, TRUE);
}

void TMainWindow::PaintDecoration(HDC dc)
{
    if (FDecoration.Banner > 0)
        DrawBanner(dc, FBanner, FDpi, FPictures);
    for (std::size_t i = 0; i < FStrips.size(); ++i) {
        const RECT& strip = FStrips[i];
        // Layout fills FStrips from the top down, so the first is the one above the toolbar.
        const TPicture picture = i == 0 ? TPicture::Strip41 : TPicture::Strip37;
        // The two lower strips share a picture of one size.
        DrawPicture(dc, FPictures.Get(picture, FDpi, {strip.right - strip.left, strip.bottom - strip.top}), strip);
    }
}

// ---------------------------------------------------------------- messages

INT_PTR CALLBACK TMainWindow::DialogProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_INITDIALOG) {
        // CreateDialogIndirectParamW passes the object on in l. It is stored with the window, so
        // that later messages find their way to it.
        auto* self = reinterpret_cast<TMainWindow*>(l);
        self->FWindow = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, l);
    }
    auto* self = reinterpret_cast<TMainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_INITDIALOG come while no object is stored yet.
    if (self == nullptr)
        return FALSE;
    const std::optional<LRESULT> result = self->Handle(message, w, l);
    // No value means the message was not dealt with, and FALSE leaves it to the dialog manager.
    if (!result)
        return FALSE;
    // Whether the system is to set the focus, answered for itself.
    if (message == WM_INITDIALOG)
        return static_cast<INT_PTR>(*result);
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, *result);
    // TRUE says that the answer lies in DWLP_MSGRESULT. The parameter window is used for storing
    // it because Handle sets FWindow to null on WM_DESTROY.
    return TRUE;
}

std::optional<LRESULT> TMainWindow::Handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_INITDIALOG:
        FDpi = ::GetDpiForWindow(FWindow);
        // Before ApplyDpi, which sends fonts and pictures to the controls and lays them out.
        CreateControls();
        ApplyDpi(FDpi);
        // No file is listed yet, so there is nothing to remove or open.
        EnableFileActions(false);
        return FALSE; // the focus is set by Create
    case WM_SIZE: Layout(); return 0;
    case WM_GETMINMAXINFO: {
        // The controls whole, with room for a few rows; the decoration gives
        // way first.
        auto* limits = reinterpret_cast<MINMAXINFO*>(l);
        // The client area needed; the frame for this DPI is added to it, as the limits count the
        // whole window. FControlsHeight is from the last Layout, so the limit follows the font.
        RECT frame{0, 0, Scaled(360), FControlsHeight};
        ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT, FDpi);
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(l);
        // The new measures come first, so that the resize below, through WM_SIZE, lays the window
        // out with them.
        ApplyDpi(HIWORD(w));
        ::SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(FWindow, &paint);
        PaintDecoration(dc);
        ::EndPaint(FWindow, &paint);
        return 0;
    }
    case WM_SETCURSOR:
        // TRUE ends the matter, or the system would set the usual cursor after this one. By
        // default a control passes this message to its parent first, so the busy look can hold
        // over controls as well.
        if (FBusy) {
            ::SetCursor(FBusyCursor);
            return TRUE;
        }
        return std::nullopt;
    case WM_COMMAND:
        // Buttons, toolbar, menu, accelerators and Esc meet here. The notification code is not
        // looked at: a change in a key field also arrives, and OnCommand lets its id fall through.
        OnCommand(LOWORD(w));
        return 0;
    case WM_NOTIFY: return OnNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_CONTEXTMENU:
        // The key fields keep the context menu the system gives them.
        if (reinterpret_cast<HWND>(w) != Control(idList))
            return std::nullopt;
        {
            POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (at.x == -1 && at.y == -1) {
                // From the keyboard: at the current row.
                const int row = ListView_GetNextItem(Control(idList), -1, LVNI_FOCUSED);
                // A point near the list's corner, for when no row has the focus; otherwise the
                // row's own box replaces it and the menu opens just under the label.
                RECT box{Scaled(4), Scaled(4), Scaled(4), Scaled(4)};
                if (row >= 0)
                    ListView_GetItemRect(Control(idList), row, &box, LVIR_LABEL);
                at = {box.left, box.bottom};
                ::ClientToScreen(Control(idList), &at);
            }
            ShowListMenu(at);
        }
        return 0;
    case WM_COPYDATA: {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(l);
        // The answer FALSE tells HandToOpenWindow that the files were not taken.
        if (data.dwData != HandedFilesTag || FForm.Running())
            return FALSE;
        // Listed after this returns: a refusal's box would hold the start
        // that waits for the answer.
        const auto* text = static_cast<const wchar_t*>(data.lpData);
        const std::size_t length = data.cbData / sizeof(wchar_t);
        // Cuts the block at its NULs: for "a", NUL, "b", NUL the first path ends at i = 1, start
        // moves to 2, and the second ends at i = 3. Empty pieces are skipped and a tail without a
        // NUL is ignored. The paths are copied because the block is valid only during this
        // message.
        for (std::size_t start = 0, i = 0; i < length; ++i)
            if (text[i] == L'\0') {
                if (i > start)
                    FHandedFiles.push_back(Utf8FromWide(std::wstring(text + start, i - start)));
                start = i + 1;
            }
        ::PostMessageW(FWindow, WM_LIST_HANDED, 0, 0);
        return TRUE;
    }
    case WM_LIST_HANDED: ListHandedFiles(); return 0;
    case WM_ENABLE:
        // A box of the window's has gone.
        if (w != FALSE && !FHandedFiles.empty())
            ::PostMessageW(FWindow, WM_LIST_HANDED, 0, 0);
        // Noted only; the message still gets its usual handling.
        return std::nullopt;
    case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(w);
        // The paths are copied out before DragFinish frees the drop.
        const std::vector<std::string> paths = TDropTarget::PathsOf(drop);
        ::DragFinish(drop);
        FForm.AddFiles(paths);
        return 0;
    }
    case WM_CLOSE: Close(); return 0;
    case WM_DESTROY:
        ::RemovePropW(FWindow, TakesFilesProperty);
        ::RevokeDragDrop(FWindow);
        // From here TakeMessage does nothing and the destructor does not destroy the window a
        // second time.
        FWindow = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default: return std::nullopt;
    }
}

void TMainWindow::Close()
{
    // The Close button, Esc and the title bar's cross all come here, and the window stays if the
    // form says no.
    if (FForm.CloseRequested())
        ::DestroyWindow(FWindow);
}

void TMainWindow::OnCommand(int id)
{
    switch (id) {
    case idAdd:
    case idMenuAdd: FForm.Add(); break;
    case idRemove:
    case idMenuRemove: FForm.Remove(SelectedRows()); break;
    case idOpen:
    case idMenuOpen: FForm.Open(SelectedRows()); break;
    // During a run this same button reads Cancel, and its press arrives here too; PressOK gets
    // both. The fields are read at the press, and the wide copies are wiped in SecretTextOf.
    case idOK: FForm.PressOK(SecretTextOf(Control(idKey1)), SecretTextOf(Control(idKey2))); break;
    case idAbout: ShowAbout(FWindow); break;
    case IDCANCEL: // Esc
    case idClose: Close(); break;
    default: break;
    }
}

// The list reads its answers from the structure it sent, so the const is cast away where a text or
// picture is filled in.
LRESULT TMainWindow::OnNotify(const NMHDR& header)
{
    if (header.idFrom != idList)
        return 0;
    switch (header.code) {
    case LVN_GETDISPINFOW: {
        auto& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
        const auto row = static_cast<std::size_t>(item.iItem);
        // The form's rows can change before ShowRows tells the list the new count, so the list may
        // still ask for a row that is gone.
        if (row >= FForm.Files().Rows().size())
            return 0;
        // The buffer is the list's own: a longer text is cut to fit it and still ended by a NUL.
        if ((item.mask & LVIF_TEXT) != 0 && item.cchTextMax > 0) {
            const std::wstring text = ItemText(row, item.iSubItem);
            ::lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
        }
        if ((item.mask & LVIF_IMAGE) != 0) {
            // The kind of file shows in the first column and the state's badge beside the name.
            // NoBadge is a real, empty picture, so names line up whether or not they have a badge;
            // -1 means no picture at all.
            if (item.iSubItem == colIcon)
                item.iImage = row < FRowIcons.size() ? FRowIcons[row] : NoBadge;
            else if (item.iSubItem == colFileName)
                item.iImage = BadgeOf[static_cast<std::size_t>(FForm.Files().Rows()[row].State)];
            else
                item.iImage = -1;
        }
        return 0;
    }
    case LVN_GETINFOTIPW: {
        auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(const_cast<NMHDR&>(header));
        const auto row = static_cast<std::size_t>(tip.iItem);
        if (row < FForm.Files().Rows().size()) {
            const std::wstring text =
                Wide(RowTip(FForm.Files().Rows()[row], FForm.Files().ActionOf(row)));
            ::lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
        }
        return 0;
    }
    case NM_DBLCLK: FForm.Open(SelectedRows()); return 0;
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_DELETE)
            FForm.Remove(SelectedRows());
        return 0;
    case NM_CUSTOMDRAW: return DrawListItem(reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header)));
    default: return 0;
    }
}

LRESULT TMainWindow::DrawListItem(NMLVCUSTOMDRAW& draw)
{
    switch (draw.nmcd.dwDrawStage) {
    // The list asks stage by stage: this answer brings a call for each row, the next one a call
    // for each cell, and only there is something drawn.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
        const auto progress = FRowProgress.find(row);
        // Other cells, and rows without progress, are left to the list, which draws the text from
        // ItemText.
        if (draw.iSubItem != colAction || progress == FRowProgress.end())
            return CDRF_DODEFAULT;
        // A row under way shows a bar of its own progress in its Action cell.
        RECT cell{};
        ListView_GetSubItemRect(Control(idList), static_cast<int>(row), colAction, LVIR_BOUNDS, &cell);
        const HDC dc = draw.nmcd.hdc;
        ::FillRect(dc, &cell, ::GetSysColorBrush(COLOR_WINDOW));
        RECT bar = cell;
        ::InflateRect(&bar, -Scaled(2), -Scaled(2));
        ::FrameRect(dc, &bar, ::GetSysColorBrush(COLOR_BTNSHADOW));
        RECT done = bar;
        ::InflateRect(&done, -1, -1);
        // Progress in thousandths of the inner width: 250 on 80 pixels fills 20.
        done.right = done.left + ::MulDiv(done.right - done.left, progress->second, 1000);
        ::FillRect(dc, &done, ::GetSysColorBrush(COLOR_HIGHLIGHT));
        // Cut, not rounded: 999 still reads 99%, and 100% appears only at 1000.
        const std::wstring percent = std::to_wstring(progress->second / 10) + L"%";
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::DrawTextW(dc, percent.c_str(), -1, &bar, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Keeps the list from drawing the row's text over the bar.
        return CDRF_SKIPDEFAULT;
    }
    default: return CDRF_DODEFAULT;
    }
}

void TMainWindow::ShowListMenu(POINT at)
{
    if (FForm.Running())
        return;
    const HMENU menu = ::CreatePopupMenu();
    // Each item with the list's picture for it, at the size of the menu's
    // check marks.
    const int side = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, FDpi);
    // The menu uses the bitmap while FPictures goes on owning it. Each picture has an entry of its
    // own in the cache, so asking for the next leaves those already in the menu valid.
    const auto item = [&](int id, const char* text, TPicture picture) {
        const std::wstring caption = Wide(text);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_BITMAP;
        info.wID = static_cast<UINT>(id);
        info.dwTypeData = const_cast<LPWSTR>(caption.c_str());
        info.hbmpItem = FPictures.Get(picture, FDpi, {side, side});
        ::InsertMenuItemW(menu, ::GetMenuItemCount(menu), TRUE, &info);
    };
    item(idMenuAdd, caption::MenuAdd, TPicture::ListAddFile);
    item(idMenuRemove, caption::MenuRemove, TPicture::ListRemoveFile);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // TrackPopupMenu is not asked to return the choice, so it comes as WM_COMMAND and goes through
    // OnCommand like the toolbar's.
    item(idMenuOpen, caption::MenuOpen, TPicture::ListOpenFile);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, FWindow, nullptr);
    ::DestroyMenu(menu);
}

// True when the message has been dealt with and must not be dispatched again. The accelerators go
// first because the dialog manager would take Alt and a letter as a search among the controls'
// underlined letters.
bool TMainWindow::TakeMessage(MSG& message)
{
    if (FWindow == nullptr)
        return false;
    if (FAccelerators != nullptr && !FForm.Running() && ::TranslateAcceleratorW(FWindow, FAccelerators, &message))
        return true;
    return ::IsDialogMessageW(FWindow, &message) != 0;
}

// ---------------------------------------------------------------- the list

std::vector<std::size_t> TMainWindow::SelectedRows() const
{
    std::vector<std::size_t> rows;
    const HWND list = Control(idList);
    // Starting from -1 and going on from the last row found gives the rows in ascending order.
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(static_cast<std::size_t>(row));
    return rows;
}

std::wstring TMainWindow::ItemText(std::size_t row, int column)
{
    // The row is not checked here: callers must stay below the number of rows.
    const TFileRow& file = FForm.Files().Rows()[row];
    switch (column) {
    case colFileName: return Wide(file.Name);
    case colAction: return Wide(ActionText(FForm.Files().ActionOf(row)));
    case colLocation: return Wide(file.Location);
    default: return {};
    }
}

void TMainWindow::AddBadges()
{
    // The small pictures in their order, then room for no badge.
    const HMODULE module = ::GetModuleHandleW(nullptr);
    // The order is the numbering. Seven pictures take places 0 to 6, so the empty one added after
    // them lands at 7, which NoBadge has to match. Adding a picture here means changing the small
    // pictures' numbers with it.
    for (const TPicture picture : {TPicture::ListAddFile, TPicture::ListPadlock, TPicture::ListOpenFile,
                                   TPicture::ListRemoveFile, TPicture::StateDone, TPicture::StateFailed,
                                   TPicture::StateCancelled}) {
        const HBITMAP bitmap =
            LoadPicture(module, picture, FDpi, Scaled(ListPictureSize), Scaled(ListPictureSize));
        ::ImageList_Add(FListPictures, bitmap, nullptr);
        ::DeleteObject(bitmap);
    }
    const int side = Scaled(ListPictureSize);
    // A picture that its mask leaves wholly transparent: the list reads a
    // picture whose every pixel has no alpha as one without an alpha channel.
    BITMAPINFO format{};
    // The negative height puts the top row first. The section's pixels start as zeros and are left
    // so.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP empty = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    // One bit for each pixel, set where the picture is transparent, in rows filled up to whole
    // words: a side of 16 needs 1 word a row, 16 in all; a side of 24 needs 2 a row, 48 in all.
    const std::vector<WORD> allSet(static_cast<std::size_t>((side + 15) / 16 * side), 0xFFFF);
    const HBITMAP mask = ::CreateBitmap(side, side, 1, 1, allSet.data());
    ::ImageList_Add(FListPictures, empty, mask);
    ::DeleteObject(mask);
    ::DeleteObject(empty);
}

int TMainWindow::IconOf(const std::string& name)
{
    // By the name alone, as the shell is asked: one picture for each kind of
    // file.
    const std::wstring wide = Wide(name);
    // The last dot counts: "a.tar.gz" is of kind ".gz". Names without a dot share the empty kind.
    // Case is kept, so ".TXT" and ".txt" are looked up separately.
    const std::size_t dot = wide.rfind(L'.');
    const std::wstring kind = dot == std::wstring::npos ? std::wstring() : wide.substr(dot);
    if (const auto found = FIconOfKind.find(kind); found != FIconOfKind.end())
        return found->second;
    // From the shell's own list of the size nearest above the list's, so
    // that the icon is made smaller rather than blurred larger.
    const int side = Scaled(ListPictureSize);
    // With the usual system sizes of 16 and 32, a side of 16 takes the small list, 24 the large
    // one and 40 the extra large.
    const int shellList = side <= ::GetSystemMetrics(SM_CXSMICON) ? SHIL_SMALL
                          : side <= ::GetSystemMetrics(SM_CXICON)  ? SHIL_LARGE
                                                                   : SHIL_EXTRALARGE;
    SHFILEINFOW info{};
    // Stays so when the shell gives no icon, and the row shows the empty picture.
    int index = NoBadge;
    HIMAGELIST shell = nullptr;
    // The attributes flag lets the shell answer without the file being there. The index it gives
    // holds for the shell's lists of every size, so it can be used with the list fetched here.
    if (::SHGetFileInfoW(wide.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                         SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX) != 0 &&
        SUCCEEDED(::SHGetImageList(shellList, ShellImageList, reinterpret_cast<void**>(&shell)))) {
        // ImageList_GetIcon makes a new icon, which has to be destroyed; the list of pictures
        // keeps its own copy.
        if (const HICON icon = ::ImageList_GetIcon(shell, info.iIcon, ILD_TRANSPARENT); icon != nullptr) {
            index = ::ImageList_AddIcon(FListPictures, icon);
            ::DestroyIcon(icon);
        }
    }
    // A failure is kept as well, so the shell is not asked again for that kind until the DPI
    // changes.
    FIconOfKind[kind] = index;
    return index;
}

// ---------------------------------------------------------------- the view

void TMainWindow::ShowRows()
{
    const auto& rows = FForm.Files().Rows();
    // Brought into step with the form before the list learns the new count, since a redraw asks
    // for both.
    FRowIcons.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        FRowIcons[row] = IconOf(rows[row].Name);
        FRowProgress.erase(row);
    }
    const HWND list = Control(idList);
    // Without LVSICF_NOSCROLL the list could jump away from where the user had scrolled.
    ListView_SetItemCountEx(list, static_cast<int>(rows.size()), LVSICF_NOSCROLL);
    ::InvalidateRect(list, nullptr, TRUE);
    Layout();
}

void TMainWindow::RemoveRows(const std::vector<std::size_t>& rows)
{
    // From the last to the first, so that the places still to be erased do not move. Of A, B, C, D
    // with rows 1 and 3, D goes and then B; begun from the front, row 3 would already lie past the
    // end. This needs rows in ascending order.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row < FRowIcons.size())
            FRowIcons.erase(FRowIcons.begin() + static_cast<std::ptrdiff_t>(*row));
    // The rows the selection was on are gone.
    ListView_SetItemState(Control(idList), -1, 0, LVIS_SELECTED);
}

void TMainWindow::ShowRow(std::size_t row)
{
    // The icon is looked up again because it depends on the name's ending, which may be a new one.
    if (row < FRowIcons.size())
        FRowIcons[row] = IconOf(FForm.Files().Rows()[row].Name);
    // With the progress gone, DrawListItem leaves the cell to the list and the action's text
    // returns.
    FRowProgress.erase(row);
    ListView_RedrawItems(Control(idList), static_cast<int>(row), static_cast<int>(row));
}

void TMainWindow::EnableFileActions(bool enabled)
{
    const HWND toolbar = Control(idToolbar);
    for (int id : {idRemove, idOpen})
        ::SendMessageW(toolbar, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

void TMainWindow::Focus(TControl control)
{
    const int id = control == TControl::Key1 ? idKey1 : control == TControl::Key2 ? idKey2 : idList;
    // As the dialog manager moves it, so that the default button follows.
    ::SendMessageW(FWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(id)), TRUE);
}

std::vector<std::string> TMainWindow::ChooseFiles(const std::string& folder)
{
    std::vector<std::string> chosen;
    IFileOpenDialog* dialog = nullptr;
    // An empty result stands for failure as well as for a cancelled dialog. COM has to be
    // initialised on this thread beforehand.
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return chosen;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the dialog's own options. FOS_FORCEFILESYSTEM keeps the choice to items that have a
    // path, as SIGDN_FILESYSPATH needs below.
    dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM);
    if (!folder.empty()) {
        IShellItem* start = nullptr;
        // If the folder cannot be found, the dialog simply opens where it would by itself.
        if (SUCCEEDED(::SHCreateItemFromParsingName(Wide(folder).c_str(), nullptr, IID_PPV_ARGS(&start)))) {
            dialog->SetFolder(start);
            start->Release();
        }
    }
    IShellItemArray* items = nullptr;
    // Show also reports a cancelled dialog as a failure, so no results are asked for then.
    if (SUCCEEDED(dialog->Show(FWindow)) && SUCCEEDED(dialog->GetResults(&items))) {
        DWORD count = 0;
        items->GetCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            IShellItem* item = nullptr;
            PWSTR path = nullptr;
            if (SUCCEEDED(items->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                chosen.push_back(Utf8FromWide(path));
                ::CoTaskMemFree(path);
            }
            // Outside the condition above, since an item may have been fetched whose path then
            // failed.
            if (item != nullptr)
                item->Release();
        }
        items->Release();
    }
    dialog->Release();
    return chosen;
}

void TMainWindow::ShowInformation(const std::string& text)
{
    ::MessageBoxW(FWindow, Wide(text).c_str(), Wide(caption::Title).c_str(), MB_OK | MB_ICONINFORMATION);
}

void TMainWindow::ShowError(const std::string& text, const std::string& detail)
{
    const std::string whole = detail.empty() ? text : text + "\n\n" + detail;
    ::MessageBoxW(FWindow, Wide(whole).c_str(), Wide(caption::Title).c_str(), MB_OK | MB_ICONERROR);
}

namespace {

// A box that offers action beside No, the default; true when action was
// chosen.
bool AskWithAction(HWND owner, PCWSTR icon, const std::string& text, const std::string& detail,
                   const std::string& action)
{
    // The configuration holds bare pointers, so these strings must live until the dialog has
    // closed.
    const std::wstring title = Wide(caption::Title);
    const std::wstring headline = Wide(text);
    const std::wstring body = Wide(detail);
    const std::wstring chosen = Wide(action);
    // Clear of the system's button ids, so that it cannot be mistaken for No or Cancel.
    const int actionId = 1000;
    TASKDIALOG_BUTTON buttons[] = {{actionId, chosen.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_NO_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = icon;
    config.pszMainInstruction = headline.c_str();
    config.pszContent = body.empty() ? nullptr : body.c_str();
    config.cButtons = 1;
    config.pButtons = buttons;
    // Enter therefore never sets off the action unless the user moves to it.
    config.nDefaultButton = IDNO;
    int pressed = IDNO;
    // A dialog that cannot be shown counts as No. Esc gives IDCANCEL, which differs from actionId
    // and so means No too.
    if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr)))
        return false;
    return pressed == actionId;
}

} // namespace

bool TMainWindow::AskError(const std::string& text, const std::string& detail, const std::string& action)
{
    return AskWithAction(FWindow, TD_ERROR_ICON, text, detail, action);
}

bool TMainWindow::Ask(const std::string& text, const std::string& action)
{
    return AskWithAction(FWindow, TD_INFORMATION_ICON, text, {}, action);
}

bool TMainWindow::ShellOpen(const std::string& path)
{
    return winui::ShellOpen(FWindow, Wide(path));
}

void TMainWindow::ShowBusy(bool busy)
{
    // Set before the pointer is touched: putting it where it already is makes the system ask for
    // its look, and WM_SETCURSOR answers by this flag.
    FBusy = busy;
    POINT at{};
    ::GetCursorPos(&at);
    ::SetCursorPos(at.x, at.y); // the pointer takes its new look at once
    // Files handed over while the run went (a short one serves its posts).
    if (!busy && !FHandedFiles.empty())
        ::PostMessageW(FWindow, WM_LIST_HANDED, 0, 0);
}

void TMainWindow::ShowRunMode(bool running)
{
    // Taken before the controls are disabled, because the one with the focus may be among them.
    if (running)
        FFocusBeforeRun = ::GetFocus();
    const HWND toolbar = Control(idToolbar);
    ::SendMessageW(toolbar, TB_ENABLEBUTTON, idAdd, MAKELPARAM(running ? FALSE : TRUE, 0));
    EnableFileActions(!running && !FForm.Files().Empty());
    // The list stays usable, for scrolling during the run. The OK button is not here either, as it
    // becomes Cancel.
    for (int id : {idKey1Label, idKey1, idKey2Label, idKey2, idAbout, idClose})
        ::EnableWindow(Control(id), running ? FALSE : TRUE);
    ::DragAcceptFiles(FWindow, running ? FALSE : TRUE);
    // The button is enabled in either mode, since ShowCancelling may have left it disabled.
    SetText(idOK, running ? caption::Cancel : caption::OK);
    ::EnableWindow(Control(idOK), TRUE);
    ::SendMessageW(Control(idProgress), PBM_SETPOS, 0, 0);
    ::ShowWindow(Control(idProgress), running ? SW_SHOW : SW_HIDE);
    // Focus goes to Cancel during the run, so Enter and Space reach it, and afterwards returns to
    // where it was if that control can take it.
    if (running)
        ::SendMessageW(FWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(idOK)), TRUE);
    else if (FFocusBeforeRun != nullptr && ::IsWindowEnabled(FFocusBeforeRun))
        ::SendMessageW(FWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(FFocusBeforeRun), TRUE);
}

void TMainWindow::ListHandedFiles()
{
    // Several posts may be waiting: the first lists all the files and the others find none. When a
    // run holds them back, ShowBusy posts again at its end.
    if (FHandedFiles.empty() || FForm.Running())
        return; // after the run
    // A modal box disables its owner. When it closes, WM_ENABLE posts the message again.
    if (!::IsWindowEnabled(FWindow)) {
        // A box is up (About, a question, the file dialog): it is shown to
        // the user, and the files wait for it to go.
        ::SetForegroundWindow(::GetLastActivePopup(FWindow));
        return;
    }
    // Taken out before OpenWith, which may show a box: its closing posts WM_LIST_HANDED again, and
    // files still waiting would be listed twice.
    const std::vector<std::string> files = std::move(FHandedFiles);
    FHandedFiles.clear();
    if (::IsIconic(FWindow))
        ::ShowWindow(FWindow, SW_RESTORE);
    ::SetForegroundWindow(FWindow);
    FForm.OpenWith(files);
}

void TMainWindow::ShowCancelling()
{
    // Disabled until ShowRunMode is next called, so the cancelling is asked for once.
    SetText(idOK, caption::Cancelling);
    ::EnableWindow(Control(idOK), FALSE);
}

void TMainWindow::ShowProgress(const TRunShown& progress)
{
    const HWND list = Control(idList);
    for (const auto& [row, permille] : progress.Rows) {
        // A row new to the run is drawn with its bar even at 0.
        const auto [shown, added] = FRowProgress.try_emplace(row, permille);
        // Only a row whose figure has changed is drawn again, which keeps frequent reports from
        // making the list flicker.
        if (added || shown->second != permille) {
            shown->second = permille;
            ListView_RedrawItems(list, static_cast<int>(row), static_cast<int>(row));
        }
    }
    // These rows lose their bars, and the redraw brings back the text of their action.
    for (const std::size_t row : progress.RowsLeft) {
        FRowProgress.erase(row);
        ListView_RedrawItems(list, static_cast<int>(row), static_cast<int>(row));
    }
    const HWND bar = Control(idProgress);
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progress.Permille), 0);
    // This is the text DrawProgressText puts over the bar. Changing it does not repaint the bar by
    // itself, hence the invalidation after it.
    SetText(idProgress, progress.Text.c_str());
    ::InvalidateRect(bar, nullptr, FALSE);
}

void TMainWindow::ServeEvents(bool userInput)
{
    // Until the window shows the run, what the user types waits in the
    // queue: only painting and the system's own messages are served.
    const UINT which = userInput ? PM_REMOVE : PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    MSG message;
    // Does not wait: it returns as soon as no message of the wanted kinds is left, so the work
    // that called it can go on.
    while (::PeekMessageW(&message, nullptr, 0, 0, which)) {
        // Taken from the queue here, the message would be lost to the program's main loop, so it
        // is posted again with its exit code.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // Gives the keys the same treatment as TakeMessage gives elsewhere, so Tab, Enter and Esc
        // work during a run.
        if (TakeMessage(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TMainWindow::SetText(int id, const char* text) { ::SetWindowTextW(Control(id), Wide(text).c_str()); }

void TMainWindow::OpenWith(const std::vector<std::string>& paths) { FForm.OpenWith(paths); }

// True only when an open window answered that it took the files. With no such window, a refusal or
// no answer in time it is false, and the files are still the caller's to show.
bool HandToOpenWindow(const std::vector<std::string>& files)
{
    std::wstring block;
    for (const std::string& file : files) {
        block += Wide(file);
        block += L'\0';
    }
    struct TOffer {
        COPYDATASTRUCT Data{};
        bool Taken = false;
    } offer;
    offer.Data.dwData = HandedFilesTag;
    // In bytes: a path of 4 characters and its NUL are 5 units, so 10 bytes. Handle divides by the
    // same size.
    offer.Data.cbData = static_cast<DWORD>(block.size() * sizeof(wchar_t));
    offer.Data.lpData = block.data();
    // The topmost window only, the one the user worked in last: a message
    // that timed out may still be taken later, and a second window offered
    // the same files would list them twice.
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& offer = *reinterpret_cast<TOffer*>(context);
            // Only a Kestrale window carries this property, from Create until WM_DESTROY. TRUE
            // goes on to the next window, from the top of the screen's order downwards.
            if (::GetPropW(window, TakesFilesProperty) == nullptr)
                return TRUE;
            // Started by Explorer, this start may bring a window to the front.
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            ::AllowSetForegroundWindow(process);
            DWORD_PTR taken = FALSE;
            // Two things must hold: the message was answered within 10 seconds, and the answer was
            // TRUE. A window in the middle of a run answers at once, but with FALSE.
            offer.Taken = ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&offer.Data),
                                                SMTO_ABORTIFHUNG | SMTO_BLOCK, 10000, &taken) != 0 &&
                          taken == TRUE;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&offer));
    return offer.Taken;
}

// While one start holds the mutex, others in the same user session wait in this constructor. The
// name begins with Local, so other sessions have a mutex of their own.
TStartTurn::TStartTurn() : FGate(::CreateMutexW(nullptr, FALSE, L"Local\\Kestrale.WindowStart"))
{
    // A window that hangs while it is made holds the next start back for a
    // while only: that one then opens a window of its own.
    if (FGate != nullptr) {
        const DWORD waited = ::WaitForSingleObject(FGate, 30000);
        // An abandoned mutex is held too: the start that had it ended without letting go. After a
        // timeout it is not held, and the destructor must not release it.
        FHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
}

TStartTurn::~TStartTurn()
{
    // A mutex belongs to the thread that waited for it, so the object has to be destroyed on the
    // thread that made it.
    if (FHeld)
        ::ReleaseMutex(FGate);
    if (FGate != nullptr)
        ::CloseHandle(FGate);
}

} // namespace kestrale::winui
