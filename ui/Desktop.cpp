/*
 * Puts the desktop's services on Qt's own dialogs, icon provider and URL opener. Callers hold a
 * TDesktop reference from QtDesktop() and reach the Qt code through its virtual methods. Both
 * yes-or-no questions go through Asked, so they share one set of button rules, and FileIcon
 * forwards to the free function ShellFileIcon. The dialogs block in exec() until the user answers.
 */
#include "ui/Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace kestrale {

namespace {

// A box that offers action beside No, the default (Enter and Escape answer
// No); true when action was chosen.
bool Asked(QMessageBox::Icon icon, QWidget* parent, const QString& text, const QString& detail,
           const QString& action)
{
    // NoButton keeps the box from adding a standard button of its own; the two below are the whole
    // choice.
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::NoButton, parent);
    box.setInformativeText(detail);
    const QAbstractButton* chosen = box.addButton(action, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Compared by pointer, because a button with a custom caption has no StandardButton value to
    // test for.
    return box.clickedButton() == chosen;
}

class TQtDesktop final : public TDesktop {
public:
    QStringList ChooseFiles(QWidget* parent, const QString& folder) override
    {
        // The dialog itself says so when a typed name does not exist.
        QFileDialog dialog(parent, QString(), folder);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }

    void ShowInformation(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, QApplication::applicationName(), text);
    }

    void ShowError(QWidget* parent, const QString& text, const QString& detail) override
    {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, parent);
        box.setInformativeText(detail);
        box.exec();
    }

    bool AskError(QWidget* parent, const QString& text, const QString& detail, const QString& action) override
    {
        return Asked(QMessageBox::Critical, parent, text, detail, action);
    }

    bool Ask(QWidget* parent, const QString& text, const QString& action) override
    {
        return Asked(QMessageBox::Question, parent, text, {}, action);
    }

    bool ShellOpen(const QString& target) override
    {
        const QUrl url = target.contains("://") ? QUrl(target) : QUrl::fromLocalFile(target);
        return QDesktopServices::openUrl(url);
    }

    QIcon FileIcon(const QString& fileName) override { return ShellFileIcon(fileName); }
};

} // namespace

QIcon ShellFileIcon(const QString& fileName)
{
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(fileName));
    // A QIcon can be non-null and still draw nothing, so a 16-pixel rendering is tried.
    if (!icon.pixmap(16, 16).isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

TDesktop& QtDesktop()
{
    // Built on the first call and shared by later ones; it has no fields, so callers share no
    // state through it.
    static TQtDesktop qtDesktop;
    return qtDesktop;
}

} // namespace kestrale
