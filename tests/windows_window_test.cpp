// kestrale-window.exe, the window on Windows, under Wine on a desktop of its
// own (scripts/with-desktop), driven as a user would through the Win32
// driver (support/Win32Driver): keys typed into it, its list and controls
// read back, its message boxes read and answered, and the files on disk
// checked against what the Linux program makes of them.

#include "support/Program.h"
#include "support/Win32Driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::TControls;
using test::THandle;
using test::TScopedLogPixels;
using test::Eventually;
using test::TWin32Driver;
using test::WindowsPath;
using test::WriteFile;

const std::string Wine = KESTRALE_WINE;
const std::string DriverProgram = KESTRALE_DRIVER;
const std::string WindowProgram = KESTRALE_WINDOW_PROGRAM;
const std::string CommandProgram = KESTRALE_COMMAND_PROGRAM;
const std::string LinuxProgram = KESTRALE_PROGRAM;

// Runs reg.exe in the window tests' prefix, and fails the test when reg
// fails.
void Reg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"reg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const test::TRun run = test::RunInWinePrefix(Wine, test::WinePrefix(), command, "/");
    EXPECT_EQ(run.ExitStatus, 0) << "reg " << arguments.at(0) << " " << arguments.at(1) << ": " << run.Output
                                 << run.Errors;
}

// The window's controls (winui/MainWindow.h, winui/About.h).
enum : long {
    IdToolbar = 100,
    IdList = 110,
    IdKey1 = 121,
    IdKey2 = 123,
    IdAbout = 130,
    IdProgress = 131,
    IdOK = 1,
    IdClose = 132,
    IdGuide = 209,    // About's link
    IdFileName = 1152, // the name field of Wine's file dialog
};
// Virtual keys.
enum : int { VkTab = 0x09, VkReturn = 0x0D, VkEscape = 0x1B, VkSpace = 0x20, VkRight = 0x27, VkA = 'A' };

class WindowsWindow : public testing::Test {
  protected:
    std::string Path(const std::string& name) const { return Folder / name; }

    // The window opened with files, as Explorer opens it.
    void Open(const std::vector<std::string>& names, const std::string& program = WindowProgram)
    {
        std::vector<std::string> arguments;
        for (const auto& name : names)
            arguments.push_back(WindowsPath(Path(name)));
        Pid = Driver.Start(WindowsPath(program), arguments);
        Window = Driver.WaitWindow("Kestrale", Pid);
        const TControls controls = Driver.Controls(Window);
        for (long id : {IdToolbar, IdList, IdKey1, IdKey2, IdAbout, IdOK, IdClose})
            Ids[id] = controls.ById(id).Window;
    }
    THandle Id(long id) { return Ids.at(id); }
    // Whether a window is no more.
    bool Gone(THandle window)
    {
        try {
            Driver.Window(window);
            return false;
        } catch (const test::TDriverError&) {
            return true;
        }
    }
    std::vector<std::vector<std::string>> Rows()
    {
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : Driver.ListView(Id(IdList)).Rows)
            rows.push_back(row.Texts);
        return rows;
    }
    // The one message box of the window, once it is up.
    test::TDialog Box()
    {
        // A box still being made (a task dialog builds itself in steps) may
        // not answer while the driver reads it: read it again.
        std::string why;
        for (int attempt = 0; attempt < 100; ++attempt) {
            try {
                const auto boxes = Driver.Dialogs(Window, 0, 20000);
                if (boxes.size() == 1)
                    return boxes[0];
                why = std::to_string(boxes.size()) + " boxes are up";
            } catch (const test::TDriverError& e) {
                why = e.what();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error(why);
    }
    std::string BoxText(const test::TDialog& box)
    {
        std::string text;
        for (const auto& line : box.Texts)
            text += line + "\n";
        return text;
    }
    // What the Linux program makes of a file with a pass phrase.
    std::string EncryptedByLinux(const std::string& content, const std::string& phrase)
    {
        test::TTempFolder other;
        WriteFile(other / "f.txt", content);
        const test::TRun run = test::RunProgram(LinuxProgram, {"f.txt", phrase}, other.Path());
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        return ReadFile(other / "f_txt.zxb");
    }

    test::TTempFolder Folder;
    TWin32Driver Driver{Wine, DriverProgram, test::WinePrefix()};
    unsigned Pid = 0;
    THandle Window = 0;
    std::map<long, THandle> Ids;
};

const std::string Letter = "Dear reader,\nthis letter is plain text, long enough to be judged as such.\n";

// Opened with files, the window lists them and the cursor waits for the
// pass phrase: typing it twice and Enter codes them, and the files on disk
// are the ones the Linux program makes.
TEST_F(WindowsWindow, OpenedWithFilesTypingThePassPhraseTwiceAndEnterCodesThem)
{
    WriteFile(Path("letter.txt"), Letter);
    WriteFile(Path("back_txt.zxb"), EncryptedByLinux(Letter, "secret"));
    Open({"letter.txt", "back_txt.zxb"});
    EXPECT_EQ(Driver.Window(Window).Title, "Kestrale");
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                          {"", "letter.txt", "Encrypt", WindowsPath(Path("letter.txt"))},
                          {"", "back_txt.zxb", "Decrypt", WindowsPath(Path("back_txt.zxb"))}}));
    EXPECT_TRUE(Eventually([&] { return Driver.Window(Window).Focus == Id(IdKey1); }))
        << "the cursor is not in Enter key";

    Driver.Type(Window, "secret");
    Driver.Press(Window, VkTab);
    Driver.Type(Window, "secret");
    Driver.Press(Window, VkReturn);
    const test::TDialog box = Box();
    EXPECT_NE(BoxText(box).find("letter.txt was encrypted"), std::string::npos) << BoxText(box);
    EXPECT_NE(BoxText(box).find("back_txt.zxb was decrypted"), std::string::npos) << BoxText(box);
    Driver.Press(box.Window, VkReturn);
    EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(Window, 0, 0).empty(); }));

    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"back.txt", "letter_txt.zxb"}));
    EXPECT_EQ(ReadFile(Path("letter_txt.zxb")), EncryptedByLinux(Letter, "secret"));
    EXPECT_EQ(ReadFile(Path("back.txt")), Letter);
    // The rows name the files made, and the next OK reverses the run.
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                          {"", "letter_txt.zxb", "Decrypt", WindowsPath(Path("letter_txt.zxb"))},
                          {"", "back.txt", "Encrypt", WindowsPath(Path("back.txt"))}}));
}

// What OK cannot do yet is said, and the cursor goes where the fix is.
TEST_F(WindowsWindow, RefusalsSayWhyAndSendTheFocusWhereTheFixIs)
{
    WriteFile(Path("letter.txt"), Letter);
    Open({"letter.txt"});
    const struct {
        const char* Key1;
        const char* Key2;
        const char* Says;
        long Focus;
    } cases[] = {
        {"", "", "Please enter an encryption key.", IdKey1},
        {"one", "another", "The verification key does not match the key.", IdKey2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        Driver.SetText(Id(IdKey1), c.Key1);
        Driver.SetText(Id(IdKey2), c.Key2);
        Driver.Click(Id(IdOK));
        const test::TDialog box = Box();
        EXPECT_EQ(box.Title, "Kestrale");
        EXPECT_NE(BoxText(box).find(c.Says), std::string::npos) << BoxText(box);
        Driver.Press(box.Window, VkReturn);
        EXPECT_TRUE(Eventually([&] { return Driver.Window(Window).Focus == Id(c.Focus); }));
    }
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"letter.txt"});
}

// The keyboard alone: Alt+A opens About, whose link and Close are there and
// which Esc closes; Esc then closes the window, and the program ends.
TEST_F(WindowsWindow, AboutOpensWithAltAAndEscClosesItThenTheWindow)
{
    Open({});
    Driver.Press(Window, VkA, {"alt"});
    const test::TDialog about = Box();
    EXPECT_EQ(about.Title, "About");
    const TControls controls = Driver.Controls(about.Window);
    EXPECT_NE(controls.ById(200).Text.find("Blowfish"), std::string::npos);
    EXPECT_EQ(controls.ById(209).Class, "SysLink");
    EXPECT_EQ(controls.ById(1).Text, "&Close");
    EXPECT_EQ(controls.Focus, controls.ById(1).Window) << "Enter and Esc close at once";
    Driver.Press(about.Window, VkEscape);
    EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(Window, 0, 0).empty(); }));

    Driver.Press(Window, VkEscape);
    EXPECT_TRUE(Eventually([&] { return Gone(Window); })) << "Esc did not close the window";
    EXPECT_EQ(Driver.End(Pid), 0u) << "the program did not end by itself";
}

// Files dropped from Explorer are listed as the Add File dialog lists them,
// dragged with OLE as Explorer does or dropped as older programs do; a
// folder stands for the files below it.
TEST_F(WindowsWindow, FilesDroppedOnTheWindowAreListed)
{
    WriteFile(Path("a.txt"), Letter);
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
    WriteFile(Path("folder/b.txt"), Letter);
    const std::vector<std::string> dropped{WindowsPath(Path("a.txt")), WindowsPath(Path("folder"))};
    for (const bool ole : {true, false}) {
        SCOPED_TRACE(ole ? "dragged with OLE" : "WM_DROPFILES");
        Open({});
        const test::TRect list = Driver.Controls(Window).ById(IdList).Rect;
        const int x = static_cast<int>(list.Left + list.Width() / 2);
        const int y = static_cast<int>(list.Top + list.Height() / 2);
        if (ole)
            EXPECT_NE(Driver.DragFiles(Window, dropped, x, y), 0u) << "the window took nothing";
        else
            ASSERT_TRUE(Driver.DropFiles(Window, dropped, x, y));
        EXPECT_TRUE(Eventually([&] { return Rows().size() == 2; })) << Rows().size();
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][1], "a.txt");
        EXPECT_EQ(rows[1][1], "b.txt");
        Driver.End(Pid);
    }
}

// Tab goes round the controls in the order they are read, the toolbar one
// stop among them; there the arrows choose a button and Space presses it.
TEST_F(WindowsWindow, TabGoesRoundAndTheToolbarTakesTheArrowsAndSpace)
{
    WriteFile(Path("a.txt"), Letter);
    WriteFile(Path("b.txt"), Letter);
    Open({"a.txt", "b.txt"});
    Driver.Focus(Id(IdList));
    const long order[] = {IdKey1, IdKey2, IdAbout, IdOK, IdClose, IdToolbar, IdList};
    for (const long id : order) {
        SCOPED_TRACE(id);
        Driver.Press(Window, VkTab);
        EXPECT_TRUE(Eventually([&] { return Driver.Window(Window).Focus == Id(id); }));
    }
    // Remove File is the second button.
    Driver.SelectRow(Id(IdList), 0);
    Driver.Press(Window, VkTab, {"shift"});
    EXPECT_TRUE(Eventually([&] { return Driver.Window(Window).Focus == Id(IdToolbar); }));
    Driver.Press(Window, VkRight);
    Driver.Press(Window, VkSpace);
    EXPECT_TRUE(Eventually([&] { return Rows().size() == 1; })) << Rows().size();
    EXPECT_EQ(Rows()[0][1], "b.txt");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a.txt", "b.txt"})) << "Remove only leaves the list";
}

// A failure stops the run there and says why; once the cause is gone, the
// next OK goes on from the file that failed.
TEST_F(WindowsWindow, AFailureInTheMiddleIsSaidAndTheNextOKGoesOn)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(Path(name), Letter);
    WriteFile(Path("b_txt.zxb"), "a copy the user still has");
    Open({"a.txt", "b.txt", "c.txt"});
    Driver.SetText(Id(IdKey1), "secret");
    Driver.SetText(Id(IdKey2), "secret");
    Driver.Click(Id(IdOK));
    const test::TDialog failed = Box();
    EXPECT_NE(BoxText(failed).find("b.txt"), std::string::npos) << BoxText(failed);
    EXPECT_NE(BoxText(failed).find("already exists"), std::string::npos) << BoxText(failed);
    Driver.Press(failed.Window, VkReturn);
    EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(Window, 0, 0).empty(); }));
    EXPECT_EQ(ReadFile(Path("b_txt.zxb")), "a copy the user still has");
    EXPECT_EQ(ReadFile(Path("b.txt")), Letter);

    ASSERT_EQ(std::remove(Path("b_txt.zxb").c_str()), 0);
    Driver.Click(Id(IdOK));
    const test::TDialog done = Box();
    EXPECT_NE(BoxText(done).find("b.txt"), std::string::npos) << BoxText(done);
    Driver.Press(done.Window, VkReturn);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a_txt.zxb", "b_txt.zxb", "c_txt.zxb"}));
}

// A file that really holds random bytes looks like a wrong pass phrase: the
// box says so and offers to decrypt it anyway, which then does, keeping the
// encrypted file.
TEST_F(WindowsWindow, DecryptAnywayDecryptsWhatLooksRandom)
{
    std::string noise(8192, '\0');
    std::uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    WriteFile(Path("noise.bin"), noise);
    ASSERT_EQ(test::RunProgram(LinuxProgram, {"noise.bin", "secret"}, Folder.Path()).ExitStatus, 0);
    Open({"noise_bin.zxb"});
    Driver.SetText(Id(IdKey1), "secret");
    Driver.SetText(Id(IdKey2), "secret");
    Driver.Click(Id(IdOK));
    const test::TDialog box = Box();
    EXPECT_NE(BoxText(box).find("does not seem to be the one"), std::string::npos) << BoxText(box);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"noise_bin.zxb"}) << "nothing is written before the answer";
    const auto anyway = std::find_if(box.Buttons.begin(), box.Buttons.end(), [](const test::TDialogButton& b) {
        std::string text = b.Text;
        std::erase(text, '&');
        return text == "Decrypt anyway";
    });
    ASSERT_NE(anyway, box.Buttons.end()) << "no Decrypt anyway in the box";
    EXPECT_FALSE(anyway->Default) << "No is the default";
    Driver.Click(anyway->Window);
    const test::TDialog done = Box();
    EXPECT_NE(BoxText(done).find("noise_bin.zxb was decrypted"), std::string::npos) << BoxText(done);
    EXPECT_NE(BoxText(done).find("noise_bin.zxb: kept, as the pass phrase was not checked"), std::string::npos)
        << BoxText(done);
    Driver.Press(done.Window, VkReturn);
    EXPECT_EQ(ReadFile(Path("noise.bin")), noise);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"noise.bin", "noise_bin.zxb"}));
}

// A long run shows its progress and OK becomes its Cancel; a Cancel stops
// the file under way, which stays as it was, and the next OK goes on.
TEST_F(WindowsWindow, ARunIsCancelledWithItsOKAndTheNextOKGoesOn)
{
    const std::string large(320 << 20, 'L');
    WriteFile(Path("large.txt"), large);
    Open({"large.txt"});
    Driver.SetText(Id(IdKey1), "k");
    Driver.SetText(Id(IdKey2), "k");
    Driver.Click(Id(IdOK));
    ASSERT_TRUE(Eventually([&] { return Driver.Text(Id(IdOK)) == "Cancel"; }, 30000))
        << "the run never showed: " << Driver.Text(Id(IdOK));
    const TControls running = Driver.Controls(Window);
    EXPECT_TRUE(running.ById(IdProgress).Visible);
    for (long id : {IdKey1, IdKey2, IdAbout, IdClose})
        EXPECT_FALSE(running.ById(id).Enabled) << id;
    Driver.Click(Id(IdOK));
    const test::TDialog box = Box();
    EXPECT_EQ(BoxText(box).rfind("Cancelled.", 0), 0u) << BoxText(box);
    Driver.Press(box.Window, VkReturn);
    EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(Window, 0, 0).empty(); }));
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"large.txt"}) << "a cancelled file leaves nothing behind";
    EXPECT_EQ(Driver.Text(Id(IdOK)), "&OK");
    EXPECT_TRUE(Driver.Controls(Window).ById(IdClose).Enabled);

    Driver.Click(Id(IdOK));
    const test::TDialog done = Box();
    EXPECT_NE(BoxText(done).find("large.txt was encrypted"), std::string::npos) << BoxText(done);
    Driver.Press(done.Window, VkReturn);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"large_txt.zxb"});
}

// At 96 and 192 DPI every control is whole inside the window and none lies
// over another; a picture of the window is kept beside the build.
class WindowsWindowAtDpi : public WindowsWindow, public testing::WithParamInterface<unsigned> {};

TEST_P(WindowsWindowAtDpi, EveryControlIsWholeAndApart)
{
    const unsigned dpi = GetParam();
    const TScopedLogPixels atDpi(Driver, dpi);
    WriteFile(Path("letter.txt"), Letter);
    WriteFile(Path("back_txt.zxb"), EncryptedByLinux(Letter, "secret"));
    Open({"letter.txt", "back_txt.zxb"});
    const TControls controls = Driver.Controls(Window);
    EXPECT_EQ(controls.Dpi, dpi);
    std::vector<test::TRect> placed;
    for (long id : {IdToolbar, IdList, IdKey1, IdKey2, IdAbout, IdOK, IdClose}) {
        SCOPED_TRACE(id);
        const test::TRect rect = controls.ById(id).Rect;
        EXPECT_TRUE(rect.Left >= 0 && rect.Top >= 0 && rect.Right <= controls.ClientWidth &&
                    rect.Bottom <= controls.ClientHeight)
            << rect.Left << "," << rect.Top << " " << rect.Right << "," << rect.Bottom;
        for (const test::TRect& other : placed)
            EXPECT_FALSE(rect.Left < other.Right && other.Left < rect.Right && rect.Top < other.Bottom &&
                         other.Top < rect.Bottom);
        placed.push_back(rect);
    }
    // The buttons and fields grow with the DPI.
    EXPECT_GE(controls.ById(IdOK).Rect.Height(), static_cast<long>(25 * dpi / 96));
    EXPECT_GE(controls.ById(IdList).Rect.Height(), static_cast<long>(4 * 16 * dpi / 96));
    Driver.Capture(0, WindowsPath(std::string(KESTRALE_SCREENSHOT_DIR) + "/windows-window-" + std::to_string(dpi) +
                                  ".bmp"));
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowsWindowAtDpi, testing::Values(96u, 192u));

// Add File opens the system's file dialog; the files chosen there, several
// at once, are listed, and a cancelled dialog adds nothing.
TEST_F(WindowsWindow, AddFileListsTheFilesChosenInTheSystemsDialog)
{
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        WriteFile(Path(name), Letter);
    Open({});
    const auto chooser = [&] {
        Driver.Press(Window, 'D', {"alt"});
        const test::TDialog dialog = Box();
        EXPECT_EQ(dialog.Title, "Open");
        return Driver.Controls(dialog.Window).ById(IdFileName).Window;
    };
    THandle name = chooser();
    Driver.Press(name, VkEscape);
    EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(Window, 0, 0).empty(); }));
    EXPECT_TRUE(Rows().empty());

    name = chooser();
    // Two files at once, as the dialog puts several chosen names.
    Driver.SetText(name, "\"" + WindowsPath(Path("two.txt")) + "\" \"" + WindowsPath(Path("one.txt")) + "\"");
    Driver.Press(name, VkReturn);
    ASSERT_TRUE(Eventually([&] { return Rows().size() == 2; })) << Rows().size();
    std::vector<std::string> listed;
    for (const auto& row : Rows()) {
        listed.push_back(row.at(1));
        EXPECT_EQ(row.at(2), "Encrypt");
        EXPECT_EQ(row.at(3), WindowsPath(Path(row.at(1))));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(Driver.Dialogs(Window, 0, 0).empty());
}

// The About window's link opens the guide beside the program with the
// program set for web pages, and says so when the guide is missing; About
// stays open either way.
TEST_F(WindowsWindow, AboutsLinkOpensTheGuideBesideTheProgram)
{
    const std::string programs = Path("programs");
    ASSERT_EQ(::mkdir(programs.c_str(), 0755), 0);
    const std::string program = programs + "/kestrale-window.exe";
    WriteFile(program, ReadFile(WindowProgram));
    const std::string guide = WindowsPath(programs + "/guide.html");
    const auto follow = [&] {
        Open({}, program);
        Driver.Press(Window, VkA, {"alt"});
        const test::TDialog about = Box();
        const TControls controls = Driver.Controls(about.Window);
        Driver.Press(about.Window, VkTab);
        EXPECT_TRUE(Eventually([&] { return Driver.Window(about.Window).Focus == controls.ById(IdGuide).Window; }));
        Driver.Press(about.Window, VkReturn);
        return about;
    };

    {
        const test::TDialog about = follow();
        const auto boxes = Driver.Dialogs(about.Window, 0, 20000);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(BoxText(boxes[0]), "The user's guide is not where it belongs: " + guide + " is missing.\n");
        Driver.Press(boxes[0].Window, VkReturn);
        EXPECT_TRUE(Eventually([&] { return Driver.Dialogs(about.Window, 0, 0).empty(); }));
        EXPECT_TRUE(Driver.Window(about.Window).Visible);
        Driver.End(Pid);
    }

    // Web pages open with a command that writes down what it was given. It
    // is set for the machine: Wine 8 does not look in the user's classes.
    WriteFile(programs + "/guide.html", "<p>guide</p>");
    const std::string record = WindowsPath(Path("opened.txt"));
    Reg({"add", "HKLM\\Software\\Classes\\.html", "/ve", "/d", "KestraleTest.page", "/f"});
    Reg({"add", "HKLM\\Software\\Classes\\KestraleTest.page\\shell\\open\\command", "/ve", "/d",
         "C:\\windows\\system32\\cmd.exe /c echo %1> \"" + record + "\"", "/f"});
    struct TForget {
        ~TForget()
        {
            Reg({"delete", "HKLM\\Software\\Classes\\.html", "/f"});
            Reg({"delete", "HKLM\\Software\\Classes\\KestraleTest.page", "/f"});
        }
    } forget;
    const test::TDialog about = follow();
    ASSERT_TRUE(Eventually([&] {
        return Exists(Path("opened.txt")) && ReadFile(Path("opened.txt")).find('\n') != std::string::npos;
    })) << "the command set for web pages was not started";
    EXPECT_EQ(ReadFile(Path("opened.txt")), guide + "\r\n");
    EXPECT_TRUE(Driver.Dialogs(about.Window, 0, 0).empty()) << "nothing to say when the guide opened";
    EXPECT_TRUE(Driver.Window(about.Window).Visible);
}

// kestrale.exe opens the window when it is not given a file and a key:
// with nothing, or with files dropped on its icon, which come as full paths
// and are listed, not taken for a file and its key.
TEST_F(WindowsWindow, TheCommandLineProgramOpensTheWindowWithWhatWasDroppedOnIt)
{
    WriteFile(Path("letter.txt"), Letter);
    WriteFile(Path("note.txt"), "a note");
    const std::vector<std::vector<std::string>> cases = {
        {}, {WindowsPath(Path("letter.txt")), WindowsPath(Path("note.txt"))}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size());
        const unsigned starter = Driver.Start(WindowsPath(CommandProgram), arguments);
        Window = Driver.WaitWindow("Kestrale");
        EXPECT_NE(Driver.Window(Window).Pid, starter) << "the window is a program of its own";
        EXPECT_EQ(Driver.End(starter, 10000), 0u) << "kestrale.exe did not end by itself";
        std::vector<std::string> listed;
        for (const auto& row : Driver.ListView(Driver.Controls(Window).ById(IdList).Window).Rows)
            listed.push_back(row.Texts.at(3));
        EXPECT_EQ(listed, arguments);
        Driver.Press(Window, VkEscape);
        EXPECT_TRUE(Eventually([&] { return Gone(Window); })) << "Esc did not close the window";
    }
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"letter.txt", "note.txt"}));
    EXPECT_EQ(ReadFile(Path("letter.txt")), Letter);
}

// Explorer starts a menu verb's command once for each file selected: the
// starts after the first hand their files to its window and end, so that
// one selection makes one window. A start without files opens its own.
TEST_F(WindowsWindow, StartsWithFilesHandThemToTheWindowOpenAlready)
{
    const std::vector<std::string> names{"a.txt", "b.txt", "c_txt.zxb"};
    std::vector<unsigned> starts;
    for (const std::string& name : names) {
        WriteFile(Path(name), Letter);
        starts.push_back(Driver.Start(WindowsPath(WindowProgram), {WindowsPath(Path(name))}));
    }
    Window = Driver.WaitWindow("Kestrale");
    const unsigned owner = Driver.Window(Window).Pid;
    const THandle list = Driver.Controls(Window).ById(IdList).Window;
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& row : Driver.ListView(list).Rows)
            names.push_back(row.Texts.at(1));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_TRUE(Eventually([&] { return listed() == names; })) << testing::PrintToString(listed());
    for (const unsigned start : starts) {
        if (start != owner) {
            EXPECT_EQ(Driver.End(start, 10000), 0u) << "a start that handed its file over did not end";
        }
    }
    EXPECT_EQ(std::count(starts.begin(), starts.end(), owner), 1);

    const unsigned alone = Driver.Start(WindowsPath(WindowProgram));
    const THandle other = Driver.WaitWindow("Kestrale", alone);
    EXPECT_TRUE(Driver.ListView(Driver.Controls(other).ById(IdList).Window).Rows.empty());
    EXPECT_EQ(listed(), names);
}

// Files handed over while a box of the window's is up (here About) wait
// for it to go: the box keeps the focus and no other box stacks on it; the
// files are listed once it is closed.
TEST_F(WindowsWindow, FilesHandedOverWhileABoxIsUpWaitForIt)
{
    WriteFile(Path("a.txt"), Letter);
    WriteFile(Path("b.txt"), Letter);
    Open({"a.txt"});
    Driver.Press(Window, VkA, {"alt"});
    const test::TDialog about = Box();
    const THandle close = Driver.Controls(about.Window).ById(1).Window;
    const unsigned start = Driver.Start(WindowsPath(WindowProgram), {WindowsPath(Path("b.txt"))});
    EXPECT_EQ(Driver.End(start, 10000), 0u) << "the start did not hand its file over";
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Driver.Dialogs(Window, 0, 0).size(), 1u);
    EXPECT_EQ(Driver.Window(about.Window).Focus, close);

    Driver.Press(about.Window, VkEscape);
    EXPECT_TRUE(Eventually([&] { return Rows().size() == 2; })) << Rows().size();
    EXPECT_TRUE(Driver.Dialogs(Window, 0, 0).empty());
    EXPECT_TRUE(Eventually([&] { return Driver.Window(Window).Focus == Id(IdKey1); }))
        << "the cursor does not wait for the pass phrase";
}

} // namespace
} // namespace kestrale
