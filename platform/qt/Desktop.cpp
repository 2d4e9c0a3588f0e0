/*
 * Supplies the desktop services through Qt: dialogs, opening targets, file icons and the wait
 * cursor. Callers reach them through Desktop(), which prefers the object set by SetDesktop and
 * otherwise falls back to the built-in Qt one. The wait cursor takes a separate path, through the
 * handler that InstallQtWaitCursor registers.
 */
#include "platform/qt/Desktop.h"

#include "platform/WaitCursor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>
#include <QUrl>

namespace kestrale {

namespace {

class TQtDesktop final : public TDesktop {
public:
    std::optional<QString> ChooseFile(QWidget* parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

    void ShowInformation(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
    }

    void ShowError(QWidget* parent, const QString& text, const QString& detail) override
    {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        parent);
        box.setInformativeText(detail);
        box.exec();
    }

    void ShellOpen(const QString& target) override
    {
        // "/tmp/a.txt" has no "://" and becomes a file URL; text with a scheme is parsed as it
        // stands.
        const QUrl url = target.contains("://") ? QUrl(target) : QUrl::fromLocalFile(target);
        QDesktopServices::openUrl(url);
    }

    QIcon FileIcon(const QString& fileName) override { return ShellFileIcon(fileName); }
};

TDesktop* Current = nullptr;

// Qt stacks override cursors, so each true needs its own false before the former cursor returns.
void QtWaitCursor(bool waiting)
{
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace

QIcon ShellFileIcon(const QString& fileName)
{
    // Built on the first call, not at program start.
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(fileName));
    // An icon object can exist without a picture; drawing it small shows whether the style's plain
    // file icon must stand in.
    if (!icon.pixmap(16, 16).isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

TDesktop& Desktop()
{
    static TQtDesktop qtDesktop;
    return Current != nullptr ? *Current : qtDesktop;
}

// Ownership stays with the caller, who must keep the object alive while it is set; null brings
// back the Qt desktop.
void SetDesktop(TDesktop* desktop) { Current = desktop; }

void InstallQtWaitCursor() { InstallWaitCursorHandler(QtWaitCursor); }

} // namespace kestrale
