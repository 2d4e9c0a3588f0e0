#pragma once

#include "app/MainForm.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrale {

class TDesktop;
class TfrmAbout;

// The main window: a list of files, two fields for the pass phrase and a row
// of buttons. It renders a TFileList and forwards what the user does to it:
// OK codes the rows not yet done; each row done is switched to the file
// produced and its source deleted, so running a completed list again with
// the same pass phrase reverses the work. While a run goes, the rows under
// way show their progress, a bar beside OK the whole run's, and OK is its
// Cancel; the rest of the window takes nothing.
class TfrmMain : public QWidget, private TMainView {
    Q_OBJECT

public:
  // Asks desktop for dialogs, messages, the shell and icons; none means
  // the Qt application's own.
  explicit TfrmMain(QWidget* parent = nullptr, TDesktop* desktop = nullptr);
  ~TfrmMain() override;

  // Columns of the file list.
  enum TColumn { colIcon, colFileName, colAction, colLocation };
  // The item data role that holds a row's index into the image list.
  static constexpr int ImageIndexRole = Qt::UserRole + 1;
  // The role that holds, in the Action cell of a row under way, how far it
  // has got in thousandths; other rows hold nothing there.
  static constexpr int ProgressRole = Qt::UserRole + 2;

  QToolButton* sbAdd;
  QToolButton* sbRemove;
  QToolButton* sbOpen;
  QTreeWidget* ListView;
  QLineEdit* edtKey1;
  QLineEdit* edtKey2;
  QPushButton* btnAbout;
  QPushButton* btnOK;
  QPushButton* btnClose;
  QProgressBar* pbRun; // the whole run's progress, while a run goes
  QMenu* PopupMenu1;
  QAction* Add1;
  QAction* Remove1;
  QAction* Open1;

  // The pictures of the list; it only grows.
  const std::vector<QIcon>& ImageList() const { return FImageList; }

  // The event handlers.
  void sbAddClick();
  void sbRemoveClick();
  void sbOpenClick();
  void Add1Click();
  void Remove1Click();
  void Open1Click();
  void ListViewDblClick();
  void btnOKClick();
  void btnAboutClick();
  void btnCloseClick();

  // Adds a file as Add does, without the dialog: a path already listed is
  // passed over; one that does not exist, a folder or anything else that is
  // not a file is refused with a message.
  void AddFile(const QString& path);
  // The same for several paths, with one message for all that were refused.
  void AddFiles(const QStringList& paths);
  // The window opened with files: they are listed as AddFiles does, and the
  // cursor waits in the pass-phrase field.
  void OpenWith(const QStringList& paths);
  // The rows behind the list.
  const TFileList& Files() const { return FForm.Files(); }
  TFileList& Files() { return FForm.Files(); }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateBanner();
    QWidget* CreateWorkArea();
    QWidget* CreateKeyArea();
    QWidget* CreateButtonArea();
    void CreatePopupMenu();

    // The banner and the strips take the room the controls leave, and
    // follow the palette.
    void FitDecoration();
    void DrawDecoration();
    // The columns share the list's width.
    void FitColumns();

    std::vector<std::size_t> SelectedRows() const;
    int AddFileIcon(const QString& foundName);
    static std::vector<std::string> LocalPaths(const QStringList& paths);

    // What the behaviour asks of the window.
    void ShowRows() override;
    void RemoveRows(const std::vector<std::size_t>& rows) override;
    void ShowRow(std::size_t row) override;
    void EnableFileActions(bool enabled) override;
    void Focus(TControl control) override;
    std::vector<std::string> ChooseFiles(const std::string& folder) override;
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text, const std::string& detail) override;
    bool AskError(const std::string& text, const std::string& detail, const std::string& action) override;
    bool Ask(const std::string& text, const std::string& action) override;
    bool ShellOpen(const std::string& path) override;
    void ShowBusy(bool busy) override;
    void ShowRunMode(bool running) override;
    void ShowCancelling() override;
    void ShowProgress(const TRunShown& progress) override;
    void ServeEvents(bool userInput) override;

    TDesktop& Desktop() const noexcept { return FDesktop; }

    TDesktop& FDesktop;
    TMainForm FForm{*this};
    std::vector<QIcon> FImageList;
    std::array<QIcon, 4> FStateIcons; // by TRowState
    static constexpr int BannerHeight = 93;
    QLabel* FBanner = nullptr;
    std::vector<QLabel*> FStrips;
    QSize FDrawnAt; // the banner's size when the decoration was drawn
    QPointer<QWidget> FFocusBeforeRun;
};

// The About window while it is shown; nullptr at all other times.
TfrmAbout* frmAbout();

} // namespace kestrale
