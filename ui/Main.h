#pragma once

#include <QIcon>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrale {

class TfrmAbout;

// The main window: a list of files, two fields for the pass phrase and a row
// of buttons. OK runs the encryption job over every listed file in turn; each
// row is then switched to the file produced and the source is deleted, so
// running the same list again with the same pass phrase reverses the work.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Columns of the file list.
    enum TColumn { colIcon, colFileName, colAction, colLocation };
    // The item data role that holds a row's index into the image list.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    QToolButton* sbAdd;
    QToolButton* sbRemove;
    QToolButton* sbOpen;
    QTreeWidget* ListView;
    QLineEdit* edtKey1;
    QLineEdit* edtKey2;
    QPushButton* btnAbout;
    QPushButton* btnOK;
    QPushButton* btnClose;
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

    // Adds a file as Add does, without the dialog: nothing happens for a path
    // already listed or one that does not exist.
    void AddFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* CreateBanner();
    QWidget* CreateWorkArea();
    QWidget* CreateKeyArea();
    QWidget* CreateButtonArea();
    void CreatePopupMenu();

    void UpdateFileButtons();
    bool FileInList(const QString& path) const;
    // Shows a file's row texts and icon, found under path.
    void ShowFile(QTreeWidgetItem* row, const QString& path);
    int AddFileIcon(const QString& foundName);
    // A refused action: its message, then the focus where it belongs.
    void Refuse(const QString& message, QWidget* focus);

    std::vector<QIcon> FImageList;
    bool FPlaced = false;
};

// The About window while it is shown; nullptr at all other times.
TfrmAbout* frmAbout();

} // namespace kestrale
