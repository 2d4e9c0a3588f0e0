// Window mode: its own program, started by kestrale when no file is named, so
// that the command line never loads a window library.

#include "cipher/Registry.h"
#include "platform/qt/Desktop.h"
#include "ui/Main.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// Qt ends the process when it cannot reach a display; say so plainly first.
bool DisplayAvailable(std::string& why)
{
    if (std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        return true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        why = "no display (DISPLAY is not set)";
        return false;
    }
    // A local display ":N" listens on a socket; without it Qt would abort.
    if (display[0] == ':') {
        const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
        struct stat info;
        if (::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) != 0) {
            why = std::string("no display at ") + display;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    kestrale::StartEngine();
    std::string why;
    if (!DisplayAvailable(why)) {
        std::fprintf(stderr, "kestrale: cannot open the window: %s; to code a file without one: kestrale FILE KEY\n",
                     why.c_str());
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kestrale");
    QApplication::setApplicationDisplayName("Kestrale");
    kestrale::InstallQtWaitCursor();

    kestrale::TfrmMain window;
    window.show();
    return QApplication::exec();
}
