#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QWidget;

namespace kestrale {

// What the windows ask of the desktop: the file-open dialog, message boxes,
// the shell's "open" and its icon for a file. The windows are given one; the
// program gives them the Qt implementation, tests one of their own.
class TDesktop {
public:
    virtual ~TDesktop() = default;

    // Asks for existing files, starting in folder; none when cancelled.
    virtual QStringList ChooseFiles(QWidget* parent, const QString& folder) = 0;
    // A modal box with one OK button.
    virtual void ShowInformation(QWidget* parent, const QString& text) = 0;
    // A modal error box; detail, when not empty, says why.
    virtual void ShowError(QWidget* parent, const QString& text, const QString& detail) = 0;
    // A modal error box that offers action beside No, which is the default
    // (Enter and Escape answer No); true when action was chosen.
    virtual bool AskError(QWidget* parent, const QString& text, const QString& detail,
                          const QString& action) = 0;
    // A modal question that offers action beside No, the default; true when
    // action was chosen.
    virtual bool Ask(QWidget* parent, const QString& text, const QString& action) = 0;
    // Opens a file or an address with the system's default handler; false
    // when there is none to open it with.
    virtual bool ShellOpen(const QString& target) = 0;
    // The desktop's icon for a file of this name.
    virtual QIcon FileIcon(const QString& fileName) = 0;
};

// The desktop's icon for a file of this name, or the style's generic file
// picture where the desktop has none (no icon theme).
QIcon ShellFileIcon(const QString& fileName);

// The desktop of the running Qt application: what the windows use unless
// they are given another.
TDesktop& QtDesktop();

} // namespace kestrale
