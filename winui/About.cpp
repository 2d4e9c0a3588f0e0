/*
 * Builds and runs the modal About dialog, with its controls made in code instead of a resource
 * template. ShowAbout puts a TAboutWindow on the stack and passes its address to the dialog, whose
 * procedure stores it in the window and hands messages to Handle. Initialisation reads the DPI,
 * creates the controls without sizes, then lets ApplyDpi make the font and Layout measure the
 * texts with it and place everything; a DPI change repeats those last two steps. Layout also
 * leaves the panel and logo rectangles that Paint draws from, so layout has to come before
 * painting.
 */
#include "winui/About.h"

#include "app/Messages.h"
#include "os/Process.h"
#include "os/WideText.h"
#include "winui/Drawing.h"
#include "winui/Shell.h"
#include "winui/Text.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kestrale::winui {

namespace {

// The window's design, in logical (96-DPI) pixels.
constexpr int DesignWidth = 594;
constexpr int BannerHeight = 89;
constexpr int LogoWidth = 105;
constexpr int LogoHeight = 45;
constexpr int GroupGap = 10;
constexpr int LineGap = 3;
constexpr int ExampleIndent = 20;

// The command line the example shows: the program where it is, a document in
// the user's documents.
std::wstring ExampleLine()
{
    // This folder stands in when the system cannot name the documents folder. The buffer is freed
    // on both paths, as CoTaskMemFree accepts a null pointer.
    std::wstring documents = L"C:\\Users\\you\\Documents";
    PWSTR known = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known)))
        documents = known;
    ::CoTaskMemFree(known);
    // Each part is quoted so that a folder with spaces stays one argument. With the program in
    // C:\Tools and the fallback folder this gives "C:\Tools\kestrale.exe"
    // "C:\Users\you\Documents\plan.txt" "secret".
    return L"\"" + Wide(ProgramFolder()) + L"\\kestrale.exe\" \"" + documents + L"\\plan.txt\" \"secret\"";
}

// State of one showing of the dialog. It must outlive the window, which keeps a bare pointer to
// it, and it owns the font the controls use.
class TAboutWindow {
public:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        // For WM_INITDIALOG, l is the pointer ShowAbout gave to DialogBoxIndirectParamW. FWindow
        // is set here because Handle needs it for this very message.
        if (message == WM_INITDIALOG) {
            ::SetWindowLongPtrW(window, GWLP_USERDATA, l);
            reinterpret_cast<TAboutWindow*>(l)->FWindow = window;
        }
        // Some messages, such as WM_NCCREATE, arrive before WM_INITDIALOG, when no pointer is
        // stored yet; they get the default handling.
        auto* self = reinterpret_cast<TAboutWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr)
            return FALSE;
        const std::optional<LRESULT> result = self->Handle(message, w, l);
        if (!result)
            return FALSE;
        // These answer for themselves, not through the result: the brush,
        // and whether the system is to set the focus.
        if (message == WM_CTLCOLORSTATIC || message == WM_INITDIALOG)
            return static_cast<INT_PTR>(*result);
        ::SetWindowLongPtrW(window, DWLP_MSGRESULT, *result);
        // For a dialog procedure TRUE means handled, and the system then takes the message's real
        // result from DWLP_MSGRESULT. That is why a result of 0 from Handle still counts as an
        // answer.
        return TRUE;
    }

    // Runs after the modal call in ShowAbout has returned, when no control uses the font any more.
    ~TAboutWindow()
    {
        if (FFont != nullptr)
            ::DeleteObject(FFont);
    }

private:
    // An empty result leaves the message to the system's dialog handling; a value, even 0, says it
    // was dealt with here.
    std::optional<LRESULT> Handle(UINT message, WPARAM w, LPARAM l)
    {
        switch (message) {
        case WM_INITDIALOG:
            // The DPI comes first, since the font and every scaled length made below depend on it.
            FDpi = ::GetDpiForWindow(FWindow);
            ::SetWindowTextW(FWindow, Wide(about::Title).c_str());
            CreateControls();
            ApplyDpi();
            ::SendMessageW(FWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(FWindow, idAboutClose)),
                           TRUE);
            return FALSE; // the focus is set: Enter and Esc close at once
        case WM_DPICHANGED:
            // The high word carries the new DPI. The rectangle Windows suggests in l is not used:
            // Layout works out the size again from the texts and centres the window anew.
            FDpi = HIWORD(w);
            ApplyDpi();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(FWindow, &paint);
            Paint(dc);
            ::EndPaint(FWindow, &paint);
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            // The texts lie on the panel, in the window's text colours; the
            // version and the credits are faint.
            const auto dc = reinterpret_cast<HDC>(w);
            const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(l));
            ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
            ::SetTextColor(dc, ::GetSysColor(id == idAboutVersion || id == idAboutCredit ? COLOR_GRAYTEXT
                                                                                         : COLOR_WINDOWTEXT));
            // A system brush belongs to Windows, so it can be returned for each message and must
            // not be deleted.
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
        }
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(l);
            // A link reports the mouse as NM_CLICK and the Enter key as NM_RETURN; both open the
            // guide.
            if (header.idFrom == idAboutGuide && (header.code == NM_CLICK || header.code == NM_RETURN)) {
                OpenGuide();
                return 0;
            }
            return std::nullopt;
        }
        case WM_COMMAND:
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
                ::EndDialog(FWindow, IDOK);
                return 0;
            }
            return std::nullopt;
        case WM_CLOSE: ::EndDialog(FWindow, IDOK); return 0;
        default: return std::nullopt;
        }
    }

    // MulDiv rounds to the nearest pixel: at 144 DPI a length of 594 becomes 891, and 7, exactly
    // 10.5, becomes 11.
    int Scaled(int logical) const { return ::MulDiv(logical, static_cast<int>(FDpi), USER_DEFAULT_SCREEN_DPI); }

    void CreateControls()
    {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        // Controls start at zero size and their handles are not kept; Layout finds them again by
        // id. The order of creation is also the Tab order, so the link comes before the Close
        // button.
        const auto child = [&](const wchar_t* windowClass, const std::wstring& text, DWORD style, int id) {
            ::CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, FWindow,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        };
        // Without SS_NOPREFIX an ampersand in a text or path would vanish and underline the next
        // letter. HeightOf measures with DT_NOPREFIX to match.
        const DWORD text = SS_LEFT | SS_NOPREFIX;
        child(WC_STATICW, Wide(about::Description), text, idAboutDescription);
        child(WC_STATICW, Wide(about::Version()), SS_RIGHT | SS_NOPREFIX, idAboutVersion);
        child(WC_STATICW, Wide(about::Credit(nullptr)), SS_RIGHT | SS_NOPREFIX, idAboutCredit);
        child(WC_STATICW, Wide(about::StepsHeading), text, idAboutStepsHeading);
        child(WC_STATICW, Wide(about::Steps), text, idAboutSteps);
        child(WC_STATICW, Wide(about::Remember), text, idAboutRemember);
        child(WC_STATICW, Wide(about::ExampleHeading), text, idAboutExampleHeading);
        child(WC_STATICW, ExampleLine(), text | SS_PATHELLIPSIS, idAboutExample);
        child(WC_STATICW, Wide(about::SupportLead), text, idAboutSupport);
        child(WC_LINK, L"<a>" + Wide(about::GuideLink) + L"</a>", WS_TABSTOP, idAboutGuide);
        child(WC_BUTTONW, Wide(about::Close), WS_TABSTOP | BS_DEFPUSHBUTTON, idAboutClose);
    }

    // The height of a text at a width, wrapped at words.
    int HeightOf(int id, int width) const
    {
        const HWND control = ::GetDlgItem(FWindow, id);
        // The extra place is for the terminating null that GetWindowTextW writes; the resize below
        // then cuts the string to the characters really copied.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        const HDC dc = ::GetDC(FWindow);
        const HGDIOBJ previous = ::SelectObject(dc, FFont);
        // DT_CALCRECT draws nothing. It keeps the width and moves the bottom edge down to fit the
        // wrapped lines, so the bottom is the height.
        RECT box{0, 0, width, 0};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                    DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        ::SelectObject(dc, previous);
        ::ReleaseDC(FWindow, dc);
        return box.bottom;
    }

    // The width of a line of text in the window's font.
    int WidthOf(const char* text) const
    {
        const std::wstring wide = Wide(text);
        const HDC dc = ::GetDC(FWindow);
        const HGDIOBJ previous = ::SelectObject(dc, FFont);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        ::SelectObject(dc, previous);
        ::ReleaseDC(FWindow, dc);
        return size.cx;
    }

    void ApplyDpi()
    {
        if (FFont != nullptr)
            ::DeleteObject(FFont);
        // The font has to exist before Layout runs, because HeightOf and WidthOf select FFont to
        // measure.
        const LOGFONTW font = MessageFontAt(FDpi);
        FFont = ::CreateFontIndirectW(&font);
        for (HWND child = ::GetWindow(FWindow, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
        Layout();
    }

    // The texts in two columns on a panel below the banner: the description
    // and the steps on the left, the logo and the credits on the right.
    void Layout()
    {
        const int width = Scaled(DesignWidth);
        const int left = Scaled(7);
        const int right = width - Scaled(15);
        const int creditsWidth = Scaled(LogoWidth + 20);
        // At 96 DPI, left is 7, right 579 and the credits column 125 wide, which leaves 435 for
        // the text.
        const int textWidth = right - left - creditsWidth - Scaled(12);
        // Moves one control and returns its bottom edge, so that the calls below can be chained
        // down the window.
        const auto place = [&](int id, int x, int y, int w, int h) {
            ::SetWindowPos(::GetDlgItem(FWindow, id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
            return y + h;
        };
        const int top = Scaled(BannerHeight) + Scaled(7);
        FLogo = {right - Scaled(LogoWidth), top, right, top + Scaled(LogoHeight)};
        int credits = place(idAboutVersion, right - creditsWidth, FLogo.bottom, creditsWidth,
                            HeightOf(idAboutVersion, creditsWidth));
        credits = place(idAboutCredit, right - creditsWidth, credits, creditsWidth,
                        HeightOf(idAboutCredit, creditsWidth));

        int y = place(idAboutDescription, left, top, textWidth, HeightOf(idAboutDescription, textWidth));
        // The steps span both columns, so they start below the longer one. If the description ends
        // at 156 and the credits at 171, the candidates are 166 and 174, and 174 is taken.
        y = std::max(y + Scaled(GroupGap), credits + Scaled(LineGap));
        y = place(idAboutStepsHeading, left, y, textWidth, HeightOf(idAboutStepsHeading, textWidth)) + Scaled(LineGap);
        y = place(idAboutSteps, left, y, right - left, HeightOf(idAboutSteps, right - left)) + Scaled(GroupGap);
        y = place(idAboutRemember, left, y, right - left, HeightOf(idAboutRemember, right - left)) + Scaled(GroupGap);
        y = place(idAboutExampleHeading, left, y, right - left, HeightOf(idAboutExampleHeading, right - left));
        // The example runs up to the Close button beside it.
        const int buttonWidth = Scaled(75);
        // The button grows with the font: at 96 DPI a heading 15 high gives 25, one 20 high gives
        // 30. The example line is centred on that height.
        const int buttonHeight = std::max(Scaled(25), HeightOf(idAboutExampleHeading, right - left) + Scaled(10));
        const int exampleLeft = left + Scaled(ExampleIndent);
        const int lineHeight = HeightOf(idAboutSupport, right - left);
        place(idAboutExample, exampleLeft, y + (buttonHeight - lineHeight) / 2,
              right - buttonWidth - Scaled(12) - exampleLeft, lineHeight);
        y = place(idAboutClose, right - buttonWidth, y, buttonWidth, buttonHeight) + Scaled(LineGap);
        const int lead = WidthOf(about::SupportLead);
        place(idAboutSupport, left, y, lead, lineHeight);
        y = place(idAboutGuide, left + lead + Scaled(4), y, WidthOf(about::GuideLink) + Scaled(4), lineHeight) +
            Scaled(7);
        FPanel = {0, Scaled(BannerHeight), width, y};

        // The rectangle starts as the client area and is widened by caption and borders. Its left
        // and top turn negative, hence the window's size is taken from differences.
        RECT frame{0, 0, width, y};
        ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_STYLE)), FALSE,
                                   static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_EXSTYLE)), FDpi);
        // In the middle of its owner's screen.
        MONITORINFO screen{};
        // GetMonitorInfoW fails unless the structure's size is filled in first.
        screen.cbSize = sizeof screen;
        ::GetMonitorInfoW(::MonitorFromWindow(::GetParent(FWindow), MONITOR_DEFAULTTOPRIMARY), &screen);
        const RECT& area = screen.rcWork;
        const int w = frame.right - frame.left;
        const int h = frame.bottom - frame.top;
        ::SetWindowPos(FWindow, nullptr, area.left + (area.right - area.left - w) / 2,
                       area.top + (area.bottom - area.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(FWindow, nullptr, TRUE);
    }

    // The guide beside the program, with the program set to open it; the
    // window stays, and says why when nothing opened.
    void OpenGuide()
    {
        const std::wstring guide = GuidePath();
        if (ShellOpen(FWindow, guide))
            return;
        // Looked up only after opening failed, so that the message can tell a guide that is absent
        // from one that would not open.
        const bool there = ::GetFileAttributesW(guide.c_str()) != INVALID_FILE_ATTRIBUTES;
        ::MessageBoxW(FWindow, Wide(about::GuideUnopened(Utf8FromWide(guide), there)).c_str(),
                      Wide(caption::Title).c_str(), MB_OK | MB_ICONINFORMATION);
    }

    void Paint(HDC dc)
    {
        RECT client{};
        ::GetClientRect(FWindow, &client);
        DrawBanner(dc, {0, 0, client.right, Scaled(BannerHeight)}, FDpi, FPictures);
        ::FillRect(dc, &FPanel, ::GetSysColorBrush(COLOR_WINDOW));
        RECT edge = FPanel;
        ::DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
        // The picture is asked for at the exact size of the rectangle Layout reserved, which
        // already follows the DPI.
        DrawPicture(dc, FPictures.Get(TPicture::Logo, FDpi, {FLogo.right - FLogo.left, FLogo.bottom - FLogo.top}),
                    FLogo);
    }

    HWND FWindow = nullptr;
    UINT FDpi = USER_DEFAULT_SCREEN_DPI;
    // Owned; null until the first ApplyDpi, and replaced at each DPI change.
    HFONT FFont = nullptr;
    // Both rectangles are in client pixels, already scaled, and are written only by Layout.
    RECT FPanel{};
    RECT FLogo{};
    TPictureCache FPictures;
};

} // namespace

// Only builds the path; whether the file exists is not checked here.
std::wstring GuidePath() { return Wide(ProgramFolder()) + L"\\guide.html"; }

void ShowAbout(HWND owner)
{
    // A dialog without a template: a caption with a close box, not resized.
    struct alignas(DWORD) TTemplate {
        // The system reads the three words straight after the header as menu, window class and
        // title; zeros mean no menu, the standard dialog class and no title. The header's item
        // count is zero too, as WM_INITDIALOG makes the controls. Templates must lie on a DWORD
        // boundary.
        DLGTEMPLATE Header;
        WORD Menu = 0, Class = 0, Title = 0;
    } empty{};
    empty.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Can live on the stack because the call below returns only once the dialog has ended.
    TAboutWindow window;
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &empty.Header, owner, TAboutWindow::DialogProcedure,
                              reinterpret_cast<LPARAM>(&window));
}

} // namespace kestrale::winui
