// The Win32 driver (tests/win32/driver.cpp) through its Linux client
// (support/Win32Driver), proven on the fixture window (tests/win32/
// fixture.cpp) under Wine, on a desktop of its own (scripts/with-desktop):
// each command against controls whose ids, texts and places are known.
// Before the native window is driven through the driver, the driver must be
// seen to tell the truth.

#include "support/Json.h"
#include "support/Program.h"
#include "support/Win32Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace kestrale {
namespace {

using json::TValue;
using test::TControls;
using test::TDriverError;
using test::TScopedLogPixels;
using test::Eventually;
using test::THandle;
using test::TWin32Driver;
using test::WindowsPath;

const std::string Wine = KESTRALE_WINE;
const std::string DriverProgram = KESTRALE_DRIVER;
const std::string FixtureProgram = KESTRALE_FIXTURE;

// The fixture's controls.
enum : long { IdList = 100, IdName = 101, IdPassword = 102, IdAsk = 103, IdClear = 104, IdResult = 106 };
// Virtual keys.
enum : int { VkTab = 0x09, VkReturn = 0x0D, VkDown = 0x28 };

class Win32Driver : public testing::Test {
  protected:
    // Starts the fixture under a title of its own and finds its window.
    void StartFixture(std::vector<std::string> options = {})
    {
        options.insert(options.begin(), Title);
        Pid = Driver.Start(WindowsPath(FixtureProgram), options);
        Window = Driver.WaitWindow(Title, Pid);
        const TControls controls = Driver.Controls(Window);
        for (long id : {IdList, IdName, IdPassword, IdAsk, IdClear, IdResult})
            Ids[id] = controls.ById(id).Window;
    }
    THandle Id(long id) { return Ids.at(id); }

    // Quotes and letters beyond ASCII: the title goes through the command
    // line, UTF-16 and back.
    const std::string Title = "Kestrale \"fixture\" \xE2\x80\x93 \xC3\xBC " +
                              std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
    TWin32Driver Driver{Wine, DriverProgram, test::WinePrefix()};
    unsigned Pid = 0;
    THandle Window = 0;
    std::map<long, THandle> Ids;
};

TEST_F(Win32Driver, ListsTheControlsWithTheirIdsClassesTextsAndPlaces)
{
    StartFixture();
    const test::TWindowInfo window = Driver.Window(Window);
    EXPECT_EQ(window.Title, Title);
    EXPECT_EQ(window.Class, "KestraleFixture");
    EXPECT_EQ(window.Pid, Pid);
    EXPECT_TRUE(window.Visible);

    const TControls controls = Driver.Controls(Window);
    EXPECT_EQ(controls.ClientWidth, 320);
    EXPECT_EQ(controls.ClientHeight, 310);
    struct TExpected {
        long Id;
        const char* Class;
        const char* Text;
        test::TRect Rect; // in the client area at 96 DPI, as the fixture places them
    };
    const TExpected expected[] = {
        {IdList, "SysListView32", "", {10, 10, 310, 130}},   {IdName, "Edit", "plain", {90, 140, 310, 162}},
        {IdPassword, "Edit", "", {90, 170, 310, 192}},       {IdAsk, "Button", "&Ask", {10, 205, 100, 233}},
        {IdClear, "Button", "&Clear", {110, 205, 200, 233}}, {IdResult, "Static", "", {10, 245, 310, 305}},
    };
    for (const TExpected& want : expected) {
        SCOPED_TRACE(want.Id);
        const test::TControl& control = controls.ById(want.Id);
        EXPECT_EQ(control.Class, want.Class);
        EXPECT_EQ(control.Text, want.Text);
        EXPECT_EQ(control.Parent, Window);
        EXPECT_TRUE(control.Visible);
        EXPECT_TRUE(control.Enabled);
        EXPECT_EQ(control.Rect, want.Rect);
    }
    // Descendants are listed too: the list's header, inside the list.
    const auto header = std::find_if(controls.Controls.begin(), controls.Controls.end(),
                                     [](const test::TControl& c) { return c.Class == "SysHeader32"; });
    ASSERT_NE(header, controls.Controls.end());
    EXPECT_EQ(header->Parent, controls.ById(IdList).Window);
    const test::TRect list = controls.ById(IdList).Rect;
    EXPECT_TRUE(header->Rect.Left >= list.Left && header->Rect.Right <= list.Right &&
                header->Rect.Top >= list.Top && header->Rect.Bottom <= list.Bottom);
    // The labels, which have no id of their own, with their texts.
    std::vector<std::string> labels;
    for (const test::TControl& control : controls.Controls)
        if (control.Id == -1)
            labels.push_back(control.Text);
    EXPECT_EQ(labels, (std::vector<std::string>{"&Name:", "&Pass phrase:"}));
}

TEST_F(Win32Driver, TheFocusFollowsTabAndShiftTab)
{
    StartFixture();
    EXPECT_EQ(Driver.Controls(Window).Focus, Id(IdName));
    // The order of creation, and back; the list takes its turn, the labels do not.
    const struct {
        std::vector<std::string> Modifiers;
        long Then;
    } steps[] = {{{}, IdPassword}, {{}, IdAsk},         {{}, IdClear},       {{}, IdList},
                 {{}, IdName},     {{"shift"}, IdList}, {{"shift"}, IdClear}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Then);
        EXPECT_EQ(Driver.Press(Window, VkTab, step.Modifiers), Id(step.Then));
        EXPECT_EQ(Driver.Window(Window).Focus, Id(step.Then));
    }
    // Set directly, as the window itself would.
    EXPECT_EQ(Driver.Focus(Id(IdPassword)), Id(IdPassword));
    EXPECT_EQ(Driver.Controls(Window).Focus, Id(IdPassword));
}

TEST_F(Win32Driver, TextIsSetAndReadBackInUtf8)
{
    StartFixture();
    const std::string texts[] = {
        "",
        "plain words",
        "h\xC3\xA9llo w\xC3\xB6rld",        // Latin-1 letters
        "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", // Cyrillic
        "\xF0\x9D\x84\x9E clef",            // beyond the BMP: a surrogate pair in UTF-16
        "quote \" backslash \\ tab\tthere", // what the protocol escapes
        std::string(3000, 'x'),             // longer than any fixed buffer
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        Driver.SetText(Id(IdName), text);
        EXPECT_EQ(Driver.Text(Id(IdName)), text);
    }
}

TEST_F(Win32Driver, TypedTextArrivesInTheFocusedEdit)
{
    StartFixture();
    Driver.SetText(Id(IdName), "");
    ASSERT_EQ(Driver.Focus(Id(IdName)), Id(IdName));
    const std::string typed = "Z\xC3\xA9 \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9D\x84\x9E!";
    Driver.Type(Window, typed);
    EXPECT_TRUE(Eventually([&] { return Driver.Text(Id(IdName)) == typed; })) << Driver.Text(Id(IdName));
    // Keys posted to a control reach it without the foreground.
    Driver.Key(Id(IdName), 0x24); // Home
    Driver.Type(Window, ">");
    EXPECT_TRUE(Eventually([&] { return Driver.Text(Id(IdName)) == ">" + typed; }))
        << Driver.Text(Id(IdName));
}

// Windows keeps a password edit's text from other processes. Wine does not:
// the fixture's guard, which answers another thread's WM_GETTEXT with
// nothing, is what a window has to do to keep it under Wine.
TEST_F(Win32Driver, APasswordEditIsReadableOnlyWhenTheWindowAllowsIt)
{
    for (const bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "guarded" : "as Wine leaves it");
        StartFixture(guarded ? std::vector<std::string>{"--guard-password"} : std::vector<std::string>{});
        ASSERT_EQ(Driver.Focus(Id(IdPassword)), Id(IdPassword));
        Driver.Type(Window, "p\xC3\xA4sswort");
        EXPECT_EQ(Driver.Text(Id(IdPassword)), guarded ? "" : "p\xC3\xA4sswort");
        Driver.End(Pid);
    }
}

TEST_F(Win32Driver, ReadsTheListViewsRowsAndSelection)
{
    StartFixture();
    const THandle list = Id(IdList);
    test::TListView view = Driver.ListView(list);
    EXPECT_EQ(view.Columns, (std::vector<std::string>{"Name", "Size"}));
    const std::vector<std::vector<std::string>> texts = {
        {"alpha.txt", "12"},
        {"b\xC3\xA9ta.doc", "3456"},
        {"\xD0\xB3\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0.zxb", "7"}};
    ASSERT_EQ(view.Rows.size(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(view.Rows[row].Texts, texts[row]);
        EXPECT_FALSE(view.Rows[row].Selected);
        EXPECT_FALSE(view.Rows[row].Focused);
        EXPECT_EQ(view.Rows[row].Image, static_cast<long>(row) + 1);
        // Check boxes are state images: 1 unchecked, 2 checked (the second row).
        EXPECT_EQ(view.Rows[row].StateImage, row == 1 ? 2 : 1);
    }

    // Selected by the driver, then moved by the keyboard as a person would.
    const struct {
        const char* How;
        int Row;           // selected by the driver, or -2 for the Down key
        int SelectedAfter; // -1: none
    } steps[] = {{"select 2", 2, 2}, {"select 0", 0, 0}, {"Down", -2, 1}, {"select none", -1, -1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.How);
        if (step.Row == -2) {
            ASSERT_EQ(Driver.Focus(list), list);
            Driver.Press(list, VkDown);
        } else {
            Driver.SelectRow(list, step.Row);
        }
        view = Driver.ListView(list);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(view.Rows[row].Selected, row == step.SelectedAfter) << "row " << row;
            if (step.SelectedAfter >= 0) {
                EXPECT_EQ(view.Rows[row].Focused, row == step.SelectedAfter) << "row " << row;
            }
        }
    }
}

TEST_F(Win32Driver, AButtonOpensAMessageBoxThatIsReadAndAnswered)
{
    const struct {
        const char* How; // the button pressed, or "Enter"
        const char* Result;
        const char* NameAfter;
    } answers[] = {
        {"&Yes", "answer: yes", ""}, {"&No", "answer: no", "kept"}, {"Enter", "answer: no", "kept"}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.How);
        StartFixture();
        Driver.SetText(Id(IdName), "kept");
        Driver.Click(Id(IdAsk)); // posted: the box it opens holds the fixture, not the driver
        const std::vector<test::TDialog> boxes = Driver.Dialogs(Window, 0, 10000);
        ASSERT_EQ(boxes.size(), 1u);
        const test::TDialog& box = boxes[0];
        EXPECT_EQ(box.Title, "Fixture question");
        EXPECT_EQ(box.Owner, Window);
        EXPECT_EQ(box.Pid, Pid);
        EXPECT_EQ(box.Texts, (std::vector<std::string>{"Clear the name?\nIt cannot be undone."}));
        ASSERT_EQ(box.Buttons.size(), 2u);
        EXPECT_EQ(box.Button("&Yes").Id, 6); // IDYES
        EXPECT_EQ(box.Button("&No").Id, 7);  // IDNO
        EXPECT_FALSE(box.Button("&Yes").Default);
        EXPECT_TRUE(box.Button("&No").Default);
        // The same box, found through the process.
        const std::vector<test::TDialog> byProcess = Driver.Dialogs(0, Pid, 0);
        ASSERT_EQ(byProcess.size(), 1u);
        EXPECT_EQ(byProcess[0].Window, box.Window);
        // Modal: the window waits.
        EXPECT_FALSE(Driver.Window(Window).Enabled);

        if (std::string(answer.How) == "Enter")
            Driver.Press(box.Window, VkReturn);
        else
            Driver.Click(box.Button(answer.How).Window);
        EXPECT_TRUE(Eventually([&] { return Driver.Text(Id(IdResult)) == answer.Result; }))
            << Driver.Text(Id(IdResult));
        EXPECT_TRUE(Driver.Dialogs(Window, 0, 0).empty());
        EXPECT_TRUE(Driver.Window(Window).Enabled);
        EXPECT_EQ(Driver.Text(Id(IdName)), answer.NameAfter);
        Driver.End(Pid);
    }
}

// Each way of dropping reaches the target that registered for it: posted
// WM_DROPFILES the window that called DragAcceptFiles, a drag through
// DoDragDrop the OLE drop target. Under Wine a drag does not fall back to
// WM_DROPFILES for a window that only called DragAcceptFiles.
TEST_F(Win32Driver, FilesDroppedOnTheWindowReachIt)
{
    test::TTempFolder folder;
    const std::vector<std::string> names = {"plain.txt", "with space.doc",
                                            "\xC3\xBC\xD0\xB1 \xF0\x9D\x84\x9E.zxb"};
    std::vector<std::string> paths;
    std::string listed;
    for (const std::string& name : names) {
        test::WriteFile(folder / name, name);
        paths.push_back(WindowsPath(folder / name));
        listed += (listed.empty() ? "" : "\r\n") + paths.back();
    }
    const struct {
        bool Ole;  // the fixture is an OLE drop target, not DragAcceptFiles
        bool Drag; // DoDragDrop, not WM_DROPFILES
        std::string Shown;
    } cases[] = {
        {false, false, listed}, {false, true, ""}, {true, true, "OLE: " + listed}, {true, false, ""}};
    for (const auto& drop : cases) {
        SCOPED_TRACE(std::string(drop.Ole ? "OLE target, " : "DragAcceptFiles, ") +
                     (drop.Drag ? "drag" : "WM_DROPFILES"));
        StartFixture(drop.Ole ? std::vector<std::string>{"--ole-drop"} : std::vector<std::string>{});
        if (drop.Drag)
            EXPECT_EQ(Driver.DragFiles(Window, paths, 150, 280),
                      drop.Shown.empty() ? 0u : 1u); // DROPEFFECT_COPY
        else
            EXPECT_TRUE(Driver.DropFiles(Window, paths, 40, 60));
        // Both ways are done once the driver answers (WM_DROPFILES is sent,
        // DoDragDrop returns after the target's Drop): nothing comes later.
        EXPECT_EQ(Driver.Text(Id(IdResult)), drop.Shown);
        // A second drop replaces the first, one file alone.
        if (!drop.Shown.empty()) {
            if (drop.Drag)
                Driver.DragFiles(Window, {paths[1]}, 150, 280);
            else
                Driver.DropFiles(Window, {paths[1]}, 5, 5);
            const std::string second = (drop.Ole ? "OLE: " : "") + paths[1];
            EXPECT_EQ(Driver.Text(Id(IdResult)), second);
        }
        Driver.End(Pid);
    }
}

// The DPI programs get from the prefix's LogPixels (the value under
// HKCU\Control Panel\Desktop), read as each starts: the window, its client
// area and its controls in physical pixels. One scale a desktop: under Wine
// the driver's answer for another process's window is the DPI the Wine
// server's desktop took when first asked on the X display, which a later
// change on the same display does not reach.
class Win32DriverAtDpi : public Win32Driver, public testing::WithParamInterface<unsigned> {};

TEST_P(Win32DriverAtDpi, ReadsTheDpiAndPhysicalPixels)
{
    const unsigned dpi = GetParam();
    const TScopedLogPixels atDpi(Driver, dpi);
    StartFixture();
    const long scale = static_cast<long>(dpi / 96);
    EXPECT_EQ(Driver.Window(Window).Dpi, dpi);
    const TControls controls = Driver.Controls(Window);
    EXPECT_EQ(controls.Dpi, dpi);
    EXPECT_EQ(controls.ClientWidth, 320 * scale);
    EXPECT_EQ(controls.ClientHeight, 310 * scale);
    EXPECT_EQ(controls.ById(IdList).Rect, (test::TRect{10 * scale, 10 * scale, 310 * scale, 130 * scale}));
    EXPECT_EQ(controls.ById(IdClear).Rect, (test::TRect{110 * scale, 205 * scale, 200 * scale, 233 * scale}));
}

INSTANTIATE_TEST_SUITE_P(Scales, Win32DriverAtDpi, testing::Values(96u, 192u));

// The whole X desktop with the fixture on it, as the driver sees the screen:
// kept beside the build to be looked at.
TEST_F(Win32Driver, CapturesTheDesktopWithTheWindowOnIt)
{
    StartFixture();
    Driver.SelectRow(Id(IdList), 1);
    Driver.SetText(Id(IdName), "on the desktop");
    const std::string path = std::string(KESTRALE_SCREENSHOT_DIR) + "/windows-driver-fixture.bmp";
    std::remove(path.c_str());
    Driver.Capture(0, WindowsPath(path));
    const std::string picture = test::ReadFile(path);
    ASSERT_GE(picture.size(), 54u);
    ASSERT_EQ(picture.substr(0, 2), "BM");
    auto number = [&](std::size_t at) {
        return static_cast<std::int32_t>(
            static_cast<std::uint8_t>(picture[at]) | static_cast<std::uint8_t>(picture[at + 1]) << 8 |
            static_cast<std::uint8_t>(picture[at + 2]) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(picture[at + 3])) << 24);
    };
    const int width = number(18), height = number(22);
    // with-desktop's screen.
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    ASSERT_EQ(picture.size(), 54u + static_cast<std::size_t>((width * 3 + 3) & ~3) * height);
    // The window's place on the screen shows more than one colour, and the
    // desktop away from it shows one.
    const test::TRect rect = Driver.Window(Window).Rect;
    auto pixel = [&](int x, int y) {
        const std::size_t at = 54 + static_cast<std::size_t>((width * 3 + 3) & ~3) * (height - 1 - y) + x * 3;
        return picture.substr(at, 3);
    };
    std::set<std::string> inside, outside;
    for (int y = rect.Top; y < rect.Bottom; y += 3)
        for (int x = rect.Left; x < rect.Right; x += 3)
            inside.insert(pixel(x, y));
    for (int y = height - 200; y < height; y += 7)
        for (int x = width - 200; x < width; x += 7)
            outside.insert(pixel(x, y));
    EXPECT_GT(inside.size(), 3u);
    EXPECT_EQ(outside.size(), 1u);
}

TEST_F(Win32Driver, RefusesWhatItCannotDoAndGoesOnAnswering)
{
    const struct {
        const char* Line;
        const char* Error; // a part of the error
    } cases[] = {
        {"not json", "JSON"},
        {"[\"no-such-command\"]", "no command"},
        {"[\"get-text\", 1]", "no window"},
        {"[\"wait-window\", \"no window has this title\", 0, 200]", "in time"},
        {"[\"end\", 4]", "no program"},
        {"[\"set-text\"]", ""},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.Line);
        const TValue answer = TValue::Parse(Driver.Exchange(bad.Line));
        EXPECT_FALSE(answer["ok"].Bool());
        EXPECT_NE(answer["error"].String().find(bad.Error), std::string::npos) << answer["error"].String();
    }
    StartFixture();
    EXPECT_EQ(Driver.Text(Id(IdName)), "plain");
    EXPECT_THROW(Driver.Text(1), TDriverError);
}

TEST(Win32DriverClient, EndsADriverThatDoesNotAnswerInTime)
{
    TWin32Driver driver{Wine, DriverProgram, test::WinePrefix(), std::chrono::seconds(3)};
    // The driver waits for a window much longer than its client.
    EXPECT_THROW(driver.WaitWindow("no window has this title", 0, 600000), TDriverError);
    EXPECT_FALSE(driver.Running());
    EXPECT_THROW(driver.Text(1), TDriverError);
}

// The protocol's escaping, on the Linux side alone.
TEST(Win32DriverProtocol, TextSurvivesTheLineFormat)
{
    const std::string texts[] = {"", "plain", "tab\there, line\nbreak, return\r, quote \", backslash \\",
                                 std::string("nul \0 and \x01 \x1f \x7f", 15),
                                 "\xC3\xA9\xD0\xBA\xE2\x80\x93\xF0\x9D\x84\x9E"};
    for (const std::string& text : texts) {
        TValue command = TValue::Array();
        command.Add(text);
        const std::string line = command.Write();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_EQ(TValue::Parse(line)[0].String(), text);
    }
    // As other writers spell it.
    EXPECT_EQ(TValue::Parse("[\"\\ud834\\udd1e \\u00e9\\/\"]")[0].String(), "\xF0\x9D\x84\x9E \xC3\xA9/");
    EXPECT_EQ(TValue::Parse(" { \"a\" : [ -12 , true , null ] } ")["a"][0].Number(), -12);
    for (const char* bad : {"[\"\\ud834\"]", "[\"\\udd1e\"]", "[\"raw\ttab\"]", "[1.5]", "[1] x", "{\"a\" 1}",
                            "[\"open", "[\"\\q\"]", "-"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TValue::Parse(bad), std::runtime_error);
    }
}

} // namespace
} // namespace kestrale
