#pragma once

#include "app/FileList.h"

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
class TfrmMain : public QWidget {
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
  const TFileList& Files() const { return FList; }
  TFileList& Files() { return FList; }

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

    void UpdateFileButtons();
    // Shows row i of the list as the model has it.
    void ShowRow(int i);
    // Every row, and the columns fitted to them.
    void ShowRows();
    // Lists paths; answers the refusals, one line each.
    QStringList ListPaths(const QStringList& paths);
    int AddFileIcon(const QString& foundName);
    std::vector<std::size_t> SelectedRows() const;
    // A refused action: its message, then the focus where it belongs.
    void Refuse(const QString& message, QWidget* focus);
    // Runs the list with its progress in the window, and shows every row
    // after.
    TFileList::TOutcome
    RunList(const std::function<TFileList::TOutcome(const TFileList::TRunHooks& hooks)>& run);
    // The window while a run goes (running) or as it was.
    void ShowRunMode(bool running);
    void ShowProgress(const TRunProgress& now);
    void CancelRun();
    // Reports how a run ended, once; true when the user chose to decrypt the
    // rows refused for a wrong pass phrase anyway.
    bool ReportRun(const TFileList::TOutcome& outcome);

    TDesktop& Desktop() const noexcept { return FDesktop; }

    TDesktop& FDesktop;
    TFileList FList;
    std::vector<QIcon> FImageList;
    std::array<QIcon, 4> FStateIcons; // by TRowState
    QString FLastFolder; // where Add File opens: the folder of the last file added
    static constexpr int BannerHeight = 93;
    QLabel* FBanner = nullptr;
    std::vector<QLabel*> FStrips;
    QSize FDrawnAt; // the banner's size when the decoration was drawn
    bool FRunning = false;  // a run goes
    bool FRunShown = false; // and the window shows it
    QPointer<QWidget> FFocusBeforeRun;
    std::vector<int> FRowsUnderWay; // rows showing their progress
};

// The About window while it is shown; nullptr at all other times.
TfrmAbout* frmAbout();

} // namespace kestrale
