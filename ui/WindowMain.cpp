// Window mode: its own program, started by kestrale when it is not given a
// file and a key, so that the command line never loads a window library.
//
//   kestrale-window [FILE...]    the window, with the files already listed

#include "managers/Registry.h"
#include "os/Process.h"
#include "runtime/Text.h"
#include "ui/Desktop.h"
#include "ui/Main.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whether there is a display to try at all.
bool DisplayNamed(std::string& why)
{
    if (std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        return true;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
        return true;
    why = "no display (DISPLAY is not set)";
    return false;
}

[[noreturn]] void ExitWithoutWindow(const std::string& why)
{
    // Not "kestrale FILE KEY": full paths of files that exist, as dropped
    // files come, are what opened the window, and would open it again.
    std::fprintf(stderr, "kestrale: cannot open the window: %s; to code files without one: kestrale --ask FILE...\n",
                 kestrale::EscapeControls(why).c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// Qt ends the process (abort) when it cannot reach the window system at
// start-up, after warnings of its own. Until the window exists its messages
// are held back, and a fatal one becomes the one line above.
QtMessageHandler QtDefaultHandler = nullptr;
bool StartingUp = true;
std::vector<std::pair<QtMsgType, QString>> HeldMessages;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!StartingUp) {
        QtDefaultHandler(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* where = display != nullptr && *display != '\0' ? display : wayland;
        ExitWithoutWindow(where != nullptr ? std::string("no display at ") + where
                                           : std::string("no window system could be reached"));
    }
    HeldMessages.emplace_back(type, message);
}

// The window is up: Qt's messages go their usual way again.
void EndStartUp()
{
    StartingUp = false;
    for (const auto& [type, message] : HeldMessages)
        QtDefaultHandler(type, QMessageLogContext(), message);
    HeldMessages.clear();
}

} // namespace

int main(int, char** argv)
{
    kestrale::PrepareStandardStreams();
    // The end of the session (SIGTERM, SIGHUP) or Ctrl-C in the terminal that
    // started the window (SIGINT): a run under way stops at its next chunk and
    // removes its temporary file, and the program then ends by that signal.
    kestrale::InstallInterruptHandlers();
    std::signal(SIGXFSZ, SIG_IGN); // a file-size limit fails the file, it does not end the window
    kestrale::StartEngine();
    std::string why;
    if (!DisplayNamed(why))
        ExitWithoutWindow(why);
    QtDefaultHandler = qInstallMessageHandler(OnQtMessage);
    // Qt reads options of its own from the arguments ("-reverse" mirrors the
    // window); none of the user's arguments is meant for it.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // No display name: the window system would append it to every title
    // ("About - Kestrale").
    QApplication::setApplicationName("Kestrale");

    QApplication::setWindowIcon(kestrale::pictures::AppIcon());
    kestrale::TfrmMain window;
    window.show();
    EndStartUp();

    // Files named on the command line (a file manager's "Open with") are
    // listed, nothing more: coding waits for the pass phrase and OK.
    QStringList files;
    for (char** argument = argv + 1; *argument != nullptr; ++argument)
        if (**argument != '\0')
            files << QFileInfo(QFile::decodeName(*argument)).absoluteFilePath();
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, files] { window.OpenWith(files); });

    // A signal handler may do no more than note the signal; the event loops
    // look for the note. Leaving them all also closes any box or dialog that
    // is up, so nothing waits for an answer. A run under way is stopped by
    // the handler itself and returns first.
    QTimer interrupts;
    QObject::connect(&interrupts, &QTimer::timeout, [] {
        if (kestrale::Interrupted())
            QCoreApplication::exit(1);
    });
    interrupts.start(100);
    const int status = QApplication::exec();
    if (kestrale::Interrupted())
        kestrale::DieOfInterrupt();
    return status;
}
