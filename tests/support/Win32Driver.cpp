/*
 * Runs the driver program as a child process and talks to it over two pipes, one for its standard
 * input and one for its standard output. A call builds a JSON array with Command, Ask sends it
 * through AskRaw and Exchange, ReadLine waits for the one line that answers it, and the call
 * copies the fields it needs into plain structs. Commands go strictly one at a time, since answers
 * carry nothing here that pairs them with a command except their order. A broken pipe or a missed
 * deadline leads to Stop, after which FPid is -1 and further commands throw.
 */
#include "support/Win32Driver.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrale::test {

using json::TValue;

namespace {

// The array holds left, top, right, bottom, in the order of TRect's fields.
TRect RectOf(const TValue& value)
{
    return {static_cast<long>(value[0].Number()), static_cast<long>(value[1].Number()),
            static_cast<long>(value[2].Number()), static_cast<long>(value[3].Number())};
}

// The command's name comes first and its arguments follow by position: Command({"end", 12, 500})
// is written as ["end",12,500].
TValue Command(std::initializer_list<TValue> items)
{
    TValue command = TValue::Array();
    for (const TValue& item : items)
        command.Add(item);
    return command;
}

TValue Strings(const std::vector<std::string>& texts)
{
    TValue array = TValue::Array();
    for (const std::string& text : texts)
        array.Add(text);
    return array;
}

std::vector<std::string> StringsOf(const TValue& value)
{
    std::vector<std::string> texts;
    for (const TValue& item : value.Items())
        texts.push_back(item.String());
    return texts;
}

} // namespace

const TControl& TControls::ById(long id) const
{
    // Counts before it looks, so that an id used twice fails the test instead of quietly giving
    // the first control. The reference returned points into Controls and lasts no longer than this
    // object.
    const auto count =
        std::count_if(Controls.begin(), Controls.end(), [&](const TControl& c) { return c.Id == id; });
    if (count != 1)
        throw TDriverError(std::to_string(count) + " controls with id " + std::to_string(id));
    return *std::find_if(Controls.begin(), Controls.end(), [&](const TControl& c) { return c.Id == id; });
}

// The text must match exactly, and the first match wins. The reference is into Buttons, so the
// dialog has to outlive it.
const TDialogButton& TDialog::Button(const std::string& text) const
{
    for (const TDialogButton& button : Buttons)
        if (button.Text == text)
            return button;
    throw TDriverError("no button \"" + text + "\" in \"" + Title + "\"");
}

TWin32Driver::TWin32Driver(const std::string& wine, const std::string& driver, const std::string& prefix,
                           std::chrono::milliseconds answerTimeout)
    : FTimeout(answerTimeout)
{
    // A driver that ended must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Index 0 is the end to read from, 1 the end to write to. Close-on-exec keeps the original
    // descriptors out of the program started below, while the copies dup2 makes on standard input
    // and output stay open across exec.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw TDriverError("pipe failed");
    FPid = ::fork();
    if (FPid < 0)
        throw TDriverError("fork failed");
    // The child sets the environment after the fork, so the test program's own stays as it was.
    // When exec fails, _exit ends the child without running the test program's exit handlers, and
    // the parent finds out at its first command. The parent then closes the child's ends: with
    // out[1] still open here, read would never report the end of the driver's output.
    if (FPid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::setenv("KESTRALE_WINEPREFIX", prefix.c_str(), 1);
        ::setenv("KESTRALE_WINE_DESKTOP", "1", 1);
        ::execl(wine.c_str(), wine.c_str(), driver.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FToDriver = in[1];
    FFromDriver = out[0];
}

TWin32Driver::~TWin32Driver()
{
    // Without a running driver there is nothing to ask. Quit gives it the chance to end by itself,
    // and the Stop below cleans up whatever is left if that failed.
    if (FPid > 0) {
        try {
            Quit();
        } catch (const TDriverError&) {
            // Stop has ended it.
        }
    }
    Stop();
}

// May be called again at any time: the descriptors and FPid become -1 once dealt with, so a second
// call does nothing. The waitpid after the kill collects the child, which would otherwise stay
// behind as a zombie.
void TWin32Driver::Stop()
{
    if (FToDriver >= 0)
        ::close(FToDriver);
    if (FFromDriver >= 0)
        ::close(FFromDriver);
    FToDriver = FFromDriver = -1;
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
}

std::string TWin32Driver::ReadLine()
{
    // One deadline for the whole line, so an answer that trickles in does not get a fresh FTimeout
    // with each piece.
    const auto deadline = std::chrono::steady_clock::now() + FTimeout;
    while (true) {
        // A read can bring part of a line or more than one. What follows the line break stays in
        // FPending for the next call: "ab\ncd" returns "ab" and keeps "cd".
        const std::size_t end = FPending.find('\n');
        if (end != std::string::npos) {
            std::string line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Stop();
            throw TDriverError("the driver gave no answer in " + std::to_string(FTimeout.count()) +
                               " ms and was ended");
        }
        pollfd wait{FFromDriver, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Nothing came in time; the check at the top of the loop then finds the deadline passed
        // and throws.
        if (ready == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(FFromDriver, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the output: the driver has gone, and an unfinished line in FPending
        // is not returned.
        if (got <= 0) {
            Stop();
            throw TDriverError("the driver ended without an answer");
        }
        FPending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string TWin32Driver::Exchange(const std::string& line)
{
    if (FPid <= 0)
        throw TDriverError("the driver is not running");
    // The line break ends the command, so line must not hold one itself, or the answers would no
    // longer match the commands.
    const std::string out = line + "\n";
    for (std::size_t done = 0; done < out.size();) {
        // A pipe may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t wrote = ::write(FToDriver, out.data() + done, out.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            Stop();
            throw TDriverError("the driver does not take commands");
        }
        done += static_cast<std::size_t>(wrote);
    }
    return ReadLine();
}

TValue TWin32Driver::AskRaw(const TValue& command)
{
    // Outside the try, so that the errors of Exchange keep their own message. An answer that does
    // not parse throws as well, but leaves the driver running.
    const std::string line = Exchange(command.Write());
    try {
        return TValue::Parse(line);
    } catch (const std::exception& failure) {
        throw TDriverError(std::string("the driver answered what is not JSON (") + failure.what() +
                           "): " + line);
    }
}

TValue TWin32Driver::Ask(const TValue& command)
{
    TValue answer = AskRaw(command);
    // The message starts with the command as sent, so a failed test shows which call the driver
    // refused.
    if (!answer["ok"].Bool())
        throw TDriverError(command.Write() + ": " + answer["error"].String());
    return answer;
}

unsigned TWin32Driver::Start(const std::string& windowsProgram, const std::vector<std::string>& arguments)
{
    // The arguments follow the program in the same array rather than in one of their own:
    // ["start", program, first, second].
    TValue command = Command({"start", windowsProgram});
    for (const std::string& argument : arguments)
        command.Add(argument);
    return static_cast<unsigned>(Ask(command)["pid"].Number());
}

unsigned TWin32Driver::End(unsigned pid, int milliseconds)
{
    // The wait counts against FTimeout too: with 30 seconds there, a program given 40 that does
    // not end sooner makes ReadLine stop the driver.
    return static_cast<unsigned>(Ask(Command({"end", pid, milliseconds}))["exit-code"].Number());
}

THandle TWin32Driver::WaitWindow(const std::string& title, unsigned pid, int milliseconds)
{
    return Ask(Command({"wait-window", title, pid, milliseconds}))["window"].Number();
}

TWindowInfo TWin32Driver::Window(THandle window)
{
    const TValue answer = Ask(Command({"window", static_cast<long long>(window)}));
    TWindowInfo info;
    info.Title = answer["title"].String();
    info.Class = answer["class"].String();
    info.Pid = static_cast<unsigned>(answer["pid"].Number());
    info.Dpi = static_cast<unsigned>(answer["dpi"].Number());
    info.ClientWidth = static_cast<long>(answer["client"][0].Number());
    info.ClientHeight = static_cast<long>(answer["client"][1].Number());
    info.Rect = RectOf(answer["rect"]);
    info.Visible = answer["visible"].Bool();
    info.Enabled = answer["enabled"].Bool();
    info.Foreground = answer["foreground"].Bool();
    info.Focus = answer["focus"].Number();
    return info;
}

TControls TWin32Driver::Controls(THandle window)
{
    // Kept in a local because the loop below runs over a part of it; a temporary in the loop's
    // range would be gone before the first pass.
    const TValue answer = Ask(Command({"controls", static_cast<long long>(window)}));
    TControls result;
    result.Dpi = static_cast<unsigned>(answer["dpi"].Number());
    result.ClientWidth = static_cast<long>(answer["client"][0].Number());
    result.ClientHeight = static_cast<long>(answer["client"][1].Number());
    result.Focus = answer["focus"].Number();
    for (const TValue& item : answer["controls"].Items()) {
        TControl control;
        control.Window = item["window"].Number();
        control.Parent = item["parent"].Number();
        control.Id = static_cast<long>(item["id"].Number());
        control.Class = item["class"].String();
        control.Text = item["text"].String();
        control.Visible = item["visible"].Bool();
        control.Enabled = item["enabled"].Bool();
        control.Rect = RectOf(item["rect"]);
        result.Controls.push_back(std::move(control));
    }
    return result;
}

std::string TWin32Driver::Text(THandle window)
{
    return Ask(Command({"get-text", static_cast<long long>(window)}))["text"].String();
}

void TWin32Driver::SetText(THandle window, const std::string& text)
{
    Ask(Command({"set-text", static_cast<long long>(window), text}));
}

void TWin32Driver::Click(THandle window)
{
    Ask(Command({"click", static_cast<long long>(window)}));
}

THandle TWin32Driver::Focus(THandle window)
{
    // Returns the focus the driver reports, which the caller can compare with the window it asked
    // for.
    return Ask(Command({"focus", static_cast<long long>(window)}))["focus"].Number();
}

void TWin32Driver::Key(THandle window, int vk)
{
    Ask(Command({"key", static_cast<long long>(window), vk}));
}

bool TWin32Driver::Foreground(THandle window)
{
    // False is a valid answer and does not throw; only a failed command does.
    return Ask(Command({"foreground", static_cast<long long>(window)}))["foreground"].Bool();
}

THandle TWin32Driver::Press(THandle window, int vk, const std::vector<std::string>& modifiers)
{
    // The modifiers are an array inside the command, sent even when empty, so the positions of the
    // arguments stay fixed.
    return Ask(Command({"press", static_cast<long long>(window), vk, Strings(modifiers)}))["focus"].Number();
}

void TWin32Driver::Type(THandle window, const std::string& text)
{
    Ask(Command({"type", static_cast<long long>(window), text}));
}

TListView TWin32Driver::ListView(THandle list)
{
    const TValue answer = Ask(Command({"listview", static_cast<long long>(list)}));
    TListView result;
    result.Columns = StringsOf(answer["columns"]);
    for (const TValue& item : answer["rows"].Items()) {
        TListRow row;
        row.Texts = StringsOf(item["texts"]);
        row.Selected = item["selected"].Bool();
        row.Focused = item["focused"].Bool();
        row.StateImage = static_cast<long>(item["state-image"].Number());
        row.Image = static_cast<long>(item["image"].Number());
        result.Rows.push_back(std::move(row));
    }
    return result;
}

void TWin32Driver::SelectRow(THandle list, int row)
{
    Ask(Command({"select-row", static_cast<long long>(list), row}));
}

std::vector<TDialog> TWin32Driver::Dialogs(THandle owner, unsigned pid, int milliseconds)
{
    // No dialogs gives an empty vector, not an error.
    const TValue answer = Ask(Command({"dialogs", static_cast<long long>(owner), pid, milliseconds}));
    std::vector<TDialog> dialogs;
    for (const TValue& item : answer["dialogs"].Items()) {
        TDialog dialog;
        dialog.Window = item["window"].Number();
        dialog.Owner = item["owner"].Number();
        dialog.Pid = static_cast<unsigned>(item["pid"].Number());
        dialog.Title = item["title"].String();
        dialog.Texts = StringsOf(item["texts"]);
        // Filled by position, so the order must stay that of TDialogButton's fields: window, id,
        // text, default, enabled.
        for (const TValue& entry : item["buttons"].Items())
            dialog.Buttons.push_back({entry["window"].Number(), static_cast<long>(entry["id"].Number()),
                                      entry["text"].String(), entry["default"].Bool(),
                                      entry["enabled"].Bool()});
        dialogs.push_back(std::move(dialog));
    }
    return dialogs;
}

bool TWin32Driver::DropFiles(THandle window, const std::vector<std::string>& windowsPaths, int x, int y)
{
    return Ask(Command(
        {"drop-files", static_cast<long long>(window), Strings(windowsPaths), x, y}))["handled"]
        .Bool();
}

unsigned TWin32Driver::DragFiles(THandle window, const std::vector<std::string>& windowsPaths, int x, int y)
{
    const TValue answer =
        Ask(Command({"drag-files", static_cast<long long>(window), Strings(windowsPaths), x, y}));
    // The effect counts only when the files were dropped; otherwise it is not read and the result
    // is 0.
    return answer["dropped"].Bool() ? static_cast<unsigned>(answer["effect"].Number()) : 0;
}

void TWin32Driver::SetLogPixels(unsigned dpi)
{
    // Stays in force until set again; TScopedLogPixels puts 96 back for a test.
    Ask(Command({"set-log-pixels", dpi}));
}

std::pair<std::string, std::string> TWin32Driver::Shortcut(const std::string& windowsPath)
{
    const TValue answer = Ask(Command({"shortcut", windowsPath}));
    return {answer["target"].String(), answer["arguments"].String()};
}

std::optional<std::string> TWin32Driver::RegistryValue(const std::string& root, const std::string& key,
                                                       const std::string& name)
{
    const TValue answer = Ask(Command({"registry", root, key, name}));
    const TValue& value = answer["value"];
    // Null means there is no such value, which differs from an empty text. A number becomes
    // decimal text, so the number 1 and the text "1" both come back as "1".
    if (value.IsNull())
        return std::nullopt;
    return value.Kind() == TValue::TKind::Number ? std::to_string(value.Number()) : value.String();
}

bool TWin32Driver::RegistryKeyExists(const std::string& root, const std::string& key)
{
    // Asks for the default value but reads only whether the key is there, so a key without a
    // default value still counts.
    return Ask(Command({"registry", root, key, ""}))["key"].Bool();
}

void TWin32Driver::Capture(THandle window, const std::string& windowsPath)
{
    Ask(Command({"capture", static_cast<long long>(window), windowsPath}));
}

void TWin32Driver::Quit()
{
    Ask(Command({"quit"}));
    // The driver ends by itself once it answered; it is waited for a while.
    if (FToDriver >= 0)
        ::close(FToDriver);
    // Marked as closed so that Stop does not close the same descriptor number again, which might
    // belong to another file by then.
    FToDriver = -1;
    // Looks 100 times, 50 ms apart, so for about five seconds. Once waitpid has collected the
    // child, FPid must be -1 before Stop, or Stop would send SIGKILL to a number the system may
    // have given to another process.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
            FPid = -1;
            break;
        }
        ::usleep(50 * 1000);
    }
    Stop();
}

// Takes an absolute path: "/tmp/a.txt" becomes "Z:\tmp\a.txt". Without the leading slash the
// result would have none after the drive, which Windows reads as relative to the drive's current
// folder.
std::string WindowsPath(const std::string& linuxPath)
{
    std::string result = "Z:" + linuxPath;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

TRun RunInWinePrefix(const std::string& wine, const std::string& prefix, const std::vector<std::string>& arguments,
                     const std::string& folder)
{
    // The same two variables as in TWin32Driver's constructor; keep them in step, so that a
    // program run here and a driver given the same prefix share their settings.
    return RunProgram(wine, arguments, folder, [&prefix] {
        ::setenv("KESTRALE_WINEPREFIX", prefix.c_str(), 1);
        ::setenv("KESTRALE_WINE_DESKTOP", "1", 1);
    });
}

std::string WinePrefix()
{
    const char* prefix = std::getenv("KESTRALE_WINEPREFIX");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // An empty variable counts as unset. KESTRALE_WINEPREFIX=/p gives /p-desktop; without it,
    // XDG_CACHE_HOME=/c gives /c/kestrale-wine-desktop; with neither, HOME=/h gives
    // /h/.cache/kestrale-wine-desktop.
    const std::string consoles =
        prefix && *prefix
            ? std::string(prefix)
            : std::string(cache && *cache ? cache : std::string(std::getenv("HOME")) + "/.cache") + "/kestrale-wine";
    // A Wine server first started by a console program, without a display,
    // keeps a screen of 1024 x 768 for every window after it: the windows
    // get a prefix, and so a server, of their own.
    return consoles + "-desktop";
}

} // namespace kestrale::test
