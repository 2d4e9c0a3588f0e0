// The Windows installer under Wine, each test in a Wine prefix of its own,
// made fresh: installed silently for one user and for all users, read back
// as Windows reads it (the registry, the Start menu's shortcut), the files
// of a selection started as Explorer starts them, a round trip through the
// installed command line, an upgrade over an earlier version, and a silent
// uninstall that leaves nothing of its own behind and the user's files.

#include "support/Program.h"
#include "support/Win32Driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrale {
namespace {

#ifndef KESTRALE_INSTALLER
TEST(WindowsInstaller, IsInstalledUnderWine)
{
    GTEST_SKIP() << "the Windows build made no installer: makensis (package nsis) was not found";
}
#else

using test::Eventually;
using test::Exists;
using test::ReadFile;
using test::THandle;
using test::TRun;
using test::TWin32Driver;
using test::WindowsPath;
using test::WriteFile;

const std::string Wine = KESTRALE_WINE;
const std::string DriverProgram = KESTRALE_DRIVER;
const std::string Installer = KESTRALE_INSTALLER;
const std::string LinuxProgram = KESTRALE_PROGRAM;
const std::string Version = KESTRALE_VERSION;

const std::string Letter = "Dear reader,\nthis letter is plain text, long enough to be judged as such.\n";

// Where each install mode puts things; "~" is the user's folder of the
// prefix (C:\users\NAME).
struct TMode {
    const char* Option; // on the installer's command line
    const char* Root;   // of the registry
    const char* Folder; // the default install folder
    const char* StartMenu;
};
const TMode ForOneUser{"/CurrentUser", "HKCU", "~\\AppData\\Local\\Programs\\Kestrale",
                       "~\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"};
const TMode ForAllUsers{"/AllUsers", "HKLM", "C:\\Program Files\\Kestrale",
                        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void PrintTo(const TMode& mode, std::ostream* out) { *out << mode.Option; }

// The keys the install writes, in its root; then the keys it may make on
// the way to one, which may have been there before.
const char* const KeysOfOurs[] = {
    "Software\\Kestrale",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrale",
    "Software\\Classes\\.zxb",
    "Software\\Classes\\Kestrale.zxb",
    "Software\\Classes\\*\\shell\\Kestrale.Encrypt",
    "Software\\Classes\\SystemFileAssociations\\.zxb\\shell\\Kestrale.Decrypt",
};
const char* const KeysOnTheWay[] = {"Software\\Classes\\*\\shell", "Software\\Classes\\*",
                                    "Software\\Classes\\SystemFileAssociations\\.zxb\\shell",
                                    "Software\\Classes\\SystemFileAssociations\\.zxb",
                                    "Software\\Classes\\SystemFileAssociations"};

// The program and arguments of a verb's command line as the shell starts it
// for one file: the words apart, quotes taken off, %1 the file.
std::vector<std::string> Started(const std::string& command, const std::string& file)
{
    std::vector<std::string> words;
    for (std::size_t at = 0; at < command.size();) {
        if (command[at] == ' ') {
            ++at;
            continue;
        }
        const bool quoted = command[at] == '"';
        const std::size_t start = quoted ? at + 1 : at;
        const std::size_t end = std::min(command.find(quoted ? '"' : ' ', start), command.size());
        std::string word = command.substr(start, end - start);
        words.push_back(word == "%1" ? file : word);
        at = end + (quoted ? 1 : 0);
    }
    return words;
}

class WindowsInstaller : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(Files().c_str(), 0755), 0);
        const TRun made = RunWine({"--make-prefix"});
        ASSERT_EQ(made.ExitStatus, 0) << made.Errors;
    }
    void TearDown() override
    {
        FDriver.reset();
        RunWine({"--stop"});
    }

    // A program of the prefix, run on this desktop with Wine's drive Z:
    // mapping the Linux folders; the test's files are the working folder.
    TRun RunWine(const std::vector<std::string>& arguments) const
    {
        return test::RunInWinePrefix(Wine, Prefix, arguments, Files());
    }
    TRun Install(const std::vector<std::string>& options, const std::string& installer = Installer) const
    {
        std::vector<std::string> arguments{WindowsPath(installer), "/S"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunWine(arguments);
    }
    // The driver of this prefix, started when first asked for.
    TWin32Driver& Driver()
    {
        if (!FDriver)
            FDriver.emplace(Wine, DriverProgram, Prefix);
        return *FDriver;
    }
    std::optional<std::string> Value(const TMode& mode, const std::string& key, const std::string& name = "")
    {
        return Driver().RegistryValue(mode.Root, key, name);
    }
    // A file below the prefix's drive C:.
    std::string OnDriveC(const std::string& windowsPath) const
    {
        std::string path = Prefix + "/drive_c/" + windowsPath.substr(3);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    std::string Files() const { return Work / "files"; }
    // A path of a mode with the user's folder in place of "~".
    std::string Resolved(const char* path) const
    {
        if (path[0] != '~')
            return path;
        std::string user;
        for (const std::string& name : NamesIn(Prefix + "/drive_c/users"))
            if (name != "Public")
                user = name;
        return "C:\\users\\" + user + (path + 1);
    }

    // Uninstalls with the entry's quiet command, as Apps & features does for
    // an administrator's script; the uninstaller goes on in a copy of itself,
    // so its end is waited for by its work: the entry and the programs gone.
    void Uninstall(const TMode& mode, const std::string& folder)
    {
        const std::optional<std::string> quiet =
            Value(mode, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrale", "QuietUninstallString");
        ASSERT_TRUE(quiet.has_value());
        ASSERT_EQ(quiet->front(), '"');
        const std::size_t end = quiet->find('"', 1);
        std::vector<std::string> arguments{quiet->substr(1, end - 1)};
        for (std::size_t at = end + 1; at < quiet->size();) {
            const std::size_t next = std::min(quiet->find(' ', at + 1), quiet->size());
            if (next > at + 1)
                arguments.push_back(quiet->substr(at + 1, next - at - 1));
            at = next;
        }
        EXPECT_EQ(arguments, (std::vector<std::string>{folder + "\\uninstall.exe", "/S", mode.Option}));
        const TRun run = RunWine(arguments);
        EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
        // The uninstaller goes on in a copy of itself: its work is waited for.
        EXPECT_TRUE(Eventually(
            [&] {
                for (const char* key : KeysOfOurs)
                    if (Driver().RegistryKeyExists(mode.Root, key))
                        return false;
                return !Exists(OnDriveC(folder + "\\uninstall.exe"));
            },
            30000))
            << "the uninstaller did not finish";
    }

    test::TTempFolder Work;
    const std::string Prefix = Work / "prefix";

  private:
    std::optional<TWin32Driver> FDriver;
};

class WindowsInstallerInMode : public WindowsInstaller, public testing::WithParamInterface<TMode> {};

// A silent install registers the type, its verbs and the entry of Apps &
// features, and a shortcut; Explorer's starts of the open command and of the
// menu's verb make one window with the files; the installed command line
// codes as the Linux program does; a silent uninstall removes every file and
// key of its own and leaves the user's file.
TEST_P(WindowsInstallerInMode, InstallsRegistersOpensAndUninstallsSilently)
{
    const TMode& mode = GetParam();
    const auto keysOnTheWay = [&] {
        std::vector<bool> there;
        for (const char* root : {"HKCU", "HKLM"})
            for (const char* key : KeysOnTheWay)
                there.push_back(Driver().RegistryKeyExists(root, key));
        return there;
    };
    const std::vector<bool> before = keysOnTheWay();
    const TRun installed = Install({mode.Option});
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Errors;
    const std::string folder = Resolved(mode.Folder);
    const std::string window = folder + "\\kestrale-window.exe";
    for (const char* name : {"kestrale.exe", "kestrale-window.exe", "guide.html", "LICENSE.txt", "THIRD-PARTY.txt",
                             "uninstall.exe"})
        EXPECT_TRUE(Exists(OnDriveC(folder + "\\" + name))) << name;

    const std::string open = "\"" + window + "\" \"%1\"";
    const std::string icon = "\"" + window + "\",0";
    const struct {
        std::string Key;
        const char* Name;
        std::string Value;
    } values[] = {
        {"Software\\Classes\\.zxb", "", "Kestrale.zxb"},
        {"Software\\Classes\\Kestrale.zxb", "", "Kestrale encrypted file"},
        {"Software\\Classes\\Kestrale.zxb\\DefaultIcon", "", icon},
        {"Software\\Classes\\Kestrale.zxb\\shell\\open\\command", "", open},
        {KeysOfOurs[5], "MUIVerb", "Decrypt with Kestrale"},
        {KeysOfOurs[5], "", "Decrypt with Kestrale"},
        {std::string(KeysOfOurs[5]) + "\\command", "", open},
        {"Software\\Classes\\*\\shell\\Kestrale.Encrypt", "MUIVerb", "Encrypt with Kestrale"},
        {"Software\\Classes\\*\\shell\\Kestrale.Encrypt", "", "Encrypt with Kestrale"},
        {"Software\\Classes\\*\\shell\\Kestrale.Encrypt", "MultiSelectModel", "Player"},
        {"Software\\Classes\\*\\shell\\Kestrale.Encrypt\\command", "", open},
        {KeysOfOurs[1], "DisplayName", "Kestrale"},
        {KeysOfOurs[1], "DisplayVersion", Version},
        {KeysOfOurs[1], "Publisher", "Kestrale developers"},
        {KeysOfOurs[1], "DisplayIcon", window + ",0"},
        {KeysOfOurs[1], "InstallLocation", folder},
        {KeysOfOurs[1], "UninstallString", "\"" + folder + "\\uninstall.exe\" " + mode.Option},
    };
    for (const auto& v : values)
        EXPECT_EQ(Value(mode, v.Key, v.Name), v.Value) << v.Key << " " << v.Name;
    const std::optional<std::string> size = Value(mode, KeysOfOurs[1], "EstimatedSize");
    ASSERT_TRUE(size.has_value());
    EXPECT_GT(std::stol(*size), 1000) << "kilobytes";
    // The other mode's places are untouched.
    const char* other = mode.Root == std::string("HKCU") ? "HKLM" : "HKCU";
    for (const char* key : KeysOfOurs)
        EXPECT_FALSE(Driver().RegistryKeyExists(other, key)) << other << "\\" << key;

    const std::string shortcut = Resolved(mode.StartMenu) + "\\Kestrale.lnk";
    ASSERT_TRUE(Exists(OnDriveC(shortcut)));
    EXPECT_EQ(Driver().Shortcut(shortcut), (std::pair<std::string, std::string>{window, ""}));

    // A .zxb file opened, then three files given the menu's verb, started
    // as Explorer starts them: the command from the registry, once a file.
    WriteFile(Files() + "/back_txt.zxb", "x");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(Files() + "/" + name, Letter);
    const auto start = [&](const char* command, const std::string& name) {
        const std::optional<std::string> line = Value(mode, command);
        EXPECT_TRUE(line.has_value()) << command;
        const std::vector<std::string> words = Started(line.value_or(""), WindowsPath(Files() + "/" + name));
        return Driver().Start(words.at(0), {words.begin() + 1, words.end()});
    };
    const unsigned first = start("Software\\Classes\\Kestrale.zxb\\shell\\open\\command", "back_txt.zxb");
    const THandle shown = Driver().WaitWindow("Kestrale", first);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        start("Software\\Classes\\*\\shell\\Kestrale.Encrypt\\command", name);
    const THandle list = Driver().Controls(shown).ById(110).Window;
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& row : Driver().ListView(list).Rows)
            names.push_back(row.Texts.at(1));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_TRUE(Eventually([&] {
        return listed() == std::vector<std::string>{"a.txt", "b.txt", "back_txt.zxb", "c.txt"};
    })) << testing::PrintToString(listed());
    Driver().End(first);

    // The installed command line, both ways, byte for byte the Linux
    // program's file.
    WriteFile(Files() + "/plan.txt", Letter);
    const TRun coded = RunWine({folder + "\\kestrale.exe", "plan.txt", "secret"});
    ASSERT_EQ(coded.ExitStatus, 0) << coded.Errors;
    {
        test::TTempFolder linux;
        WriteFile(linux / "plan.txt", Letter);
        ASSERT_EQ(test::RunProgram(LinuxProgram, {"plan.txt", "secret"}, linux.Path()).ExitStatus, 0);
        EXPECT_EQ(ReadFile(Files() + "/plan_txt.zxb"), ReadFile(linux / "plan_txt.zxb"));
    }
    const TRun decoded = RunWine({folder + "\\kestrale.exe", "plan_txt.zxb", "secret"});
    ASSERT_EQ(decoded.ExitStatus, 0) << decoded.Errors;
    EXPECT_EQ(ReadFile(Files() + "/plan.txt"), Letter);

    // The user's own file in the program's folder stays, and the folder.
    WriteFile(OnDriveC(folder + "\\notes.txt"), "mine");
    Uninstall(mode, folder);
    for (const char* root : {"HKCU", "HKLM"})
        for (const char* key : KeysOfOurs)
            EXPECT_FALSE(Driver().RegistryKeyExists(root, key)) << root << "\\" << key;
    EXPECT_EQ(keysOnTheWay(), before);
    EXPECT_FALSE(Exists(OnDriveC(shortcut)));
    EXPECT_EQ(NamesIn(OnDriveC(folder)), std::vector<std::string>{"notes.txt"});
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowsInstallerInMode, testing::Values(ForOneUser, ForAllUsers),
                         [](const auto& mode) {
                             return mode.param.Root == std::string("HKCU") ? std::string("ForOneUser")
                                                                           : std::string("ForAllUsers");
                         });

// A newer version installed over an earlier one, without saying where or
// for whom, goes where that one went and replaces it: one entry in Apps &
// features, with the newer version, and the newer files. Not while the
// earlier one's window is open: that would leave a mix of both.
TEST_F(WindowsInstaller, AnUpgradeReplacesTheEarlierVersionWhereItWas)
{
    // The earlier version: this build's files under an earlier number and
    // with a guide of its own.
    const std::string earlier = Work / "kestrale-earlier-setup.exe";
    WriteFile(Work / "old-guide.html", "<p>the earlier guide</p>");
    const std::string files = KESTRALE_INSTALLER_FILES;
    const TRun made = test::RunProgram(KESTRALE_MAKENSIS,
                                       {"-V1", "-NOCD", "-DVERSION=1.0.0.1", "-DOUTFILE=" + earlier,
                                        "-DCOMMAND=" + files + "/kestrale.exe",
                                        "-DWINDOW=" + files + "/kestrale-window.exe",
                                        "-DGUIDE=" + Work / "old-guide.html", "-DLICENSE=" + files + "/LICENSE.txt",
                                        "-DNOTICES=" + files + "/THIRD-PARTY.txt", "-DICON=" KESTRALE_ICON,
                                        "-DWIZARD=" KESTRALE_WIZARD_PICTURE,
                                        KESTRALE_NSI},
                                       Work.Path());
    ASSERT_EQ(made.ExitStatus, 0) << made.Output << made.Errors;

    const std::string folder = "C:\\Tools\\Kestrale";
    TRun run = Install({"/CurrentUser", "/D=" + folder}, earlier);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(ReadFile(OnDriveC(folder + "\\guide.html")), "<p>the earlier guide</p>");
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "DisplayVersion"), "1.0.0.1");

    // While its window is open, the earlier version stays as it is.
    const unsigned open = Driver().Start(folder + "\\kestrale-window.exe");
    Driver().WaitWindow("Kestrale", open);
    run = Install({});
    EXPECT_EQ(run.ExitStatus, 2) << "installed over a program that runs";
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "DisplayVersion"), "1.0.0.1");
    EXPECT_EQ(ReadFile(OnDriveC(folder + "\\guide.html")), "<p>the earlier guide</p>");
    Driver().End(open);

    run = Install({});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "DisplayVersion"), Version);
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "InstallLocation"), folder);
    EXPECT_FALSE(Driver().RegistryKeyExists("HKLM", KeysOfOurs[1])) << "a second entry";
    EXPECT_EQ(ReadFile(OnDriveC(folder + "\\guide.html")), ReadFile(files + "/guide.html"));
    EXPECT_FALSE(Exists(OnDriveC(Resolved(ForOneUser.Folder)))) << "installed a second time in the default folder";

    // Installed again into another folder: the one before is removed, and
    // one install remains.
    const std::string moved = "C:\\Apps\\Kestrale";
    run = Install({"/D=" + moved});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_FALSE(Exists(OnDriveC(folder)));
    EXPECT_TRUE(Exists(OnDriveC(moved + "\\kestrale-window.exe")));
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "InstallLocation"), moved);
    EXPECT_EQ(Value(ForOneUser, KeysOfOurs[1], "DisplayVersion"), Version);

    Uninstall(ForOneUser, moved);
    EXPECT_FALSE(Exists(OnDriveC(moved)));
}

// Installed for the user and for all users on one computer, each
// uninstaller removes the install in its own folder, whatever its command
// line says of the mode; not while that install's window is open.
TEST_F(WindowsInstaller, EachUninstallerRemovesItsOwnInstall)
{
    for (const TMode& mode : {ForOneUser, ForAllUsers}) {
        const TRun run = Install({mode.Option});
        ASSERT_EQ(run.ExitStatus, 0) << mode.Option << ": " << run.Errors;
    }
    const std::string mine = Resolved(ForOneUser.Folder);
    const std::string everyones = Resolved(ForAllUsers.Folder);

    // Run in place (_?=), the uninstaller ends when its work does, with its
    // status.
    const unsigned open = Driver().Start(mine + "\\kestrale-window.exe");
    Driver().WaitWindow("Kestrale", open);
    TRun run = RunWine({mine + "\\uninstall.exe", "/S", "_?=" + mine});
    EXPECT_EQ(run.ExitStatus, 2) << "removed while its window was open";
    EXPECT_TRUE(Exists(OnDriveC(mine + "\\kestrale.exe")));
    EXPECT_TRUE(Driver().RegistryKeyExists("HKCU", KeysOfOurs[1]));
    Driver().End(open);

    run = RunWine({mine + "\\uninstall.exe", "/S", "_?=" + mine});
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    for (const char* key : KeysOfOurs) {
        EXPECT_FALSE(Driver().RegistryKeyExists("HKCU", key)) << key;
        EXPECT_TRUE(Driver().RegistryKeyExists("HKLM", key)) << key;
    }
    EXPECT_FALSE(Exists(OnDriveC(mine + "\\kestrale.exe")));
    EXPECT_TRUE(Exists(OnDriveC(everyones + "\\kestrale.exe")));
    EXPECT_TRUE(Exists(OnDriveC(Resolved(ForAllUsers.StartMenu) + "\\Kestrale.lnk")));

    Uninstall(ForAllUsers, everyones);
    EXPECT_FALSE(Exists(OnDriveC(everyones + "\\kestrale.exe")));
}

#endif

} // namespace
} // namespace kestrale
