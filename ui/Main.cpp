#include "ui/Main.h"

#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/qt/Desktop.h"
#include "ui/About.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrale {

namespace {

TfrmAbout* AboutWindow = nullptr;

const QString SuccessMessage = "The selected file(s) were sucessfully encrypted/decrypted.";

// Key fields show "*" for every character, whatever the platform's style.
class TAsteriskStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The file list takes files dropped on it.
class TFileList final : public QTreeWidget {
public:
    explicit TFileList(QWidget* parent, std::function<void(const QString&)> addFile)
        : QTreeWidget(parent), FAddFile(std::move(addFile))
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { AcceptFiles(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { AcceptFiles(event); }
    void dropEvent(QDropEvent* event) override
    {
        if (!HasLocalFiles(event->mimeData()))
            return;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                FAddFile(url.toLocalFile());
        event->acceptProposedAction();
    }

private:
    static bool HasLocalFiles(const QMimeData* data)
    {
        if (!data->hasUrls())
            return false;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return true;
        return false;
    }
    void AcceptFiles(QDropEvent* event)
    {
        if (HasLocalFiles(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    std::function<void(const QString&)> FAddFile;
};

// A strip of decorative picture across a region.
QLabel* NewStrip(QWidget* parent, int height)
{
    auto* strip = new QLabel(parent);
    strip->setFixedHeight(height);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the window's width decides
    strip->setScaledContents(true);
    strip->setPixmap(pictures::Strip(QSize(517, height)));
    return strip;
}

QString ActionFor(const QString& foundName)
{
    // Letter case counts here; the job's own test does not, so a name ending
    // ".ZXB" shows "Encrypt" and is still decrypted.
    return foundName.endsWith(QString::fromStdString(EncryptedExtension), Qt::CaseSensitive) ? "Decrypt"
                                                                                            : "Encrypt";
}

// The directory entry of a path, whatever its attributes: a broken link is
// an entry too.
bool FindEntry(const QString& path, QString& foundName)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    foundName = info.fileName();
    return true;
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
// A name in a message: a line break in it must not start a line of the message.
QString MessagePath(const std::string& text) { return DisplayPath(EscapeControls(text)); }

// Shows which file is being coded and how far it has got, and offers Cancel.
// While it runs, user input reaches only this dialog.
class TRunProgress {
public:
    explicit TRunProgress(QWidget* owner) : FDialog("", "Cancel", 0, 1000, owner)
    {
        FDialog.setWindowTitle(QApplication::applicationDisplayName());
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setMinimumDuration(400);
        FDialog.setAutoReset(false);
        FDialog.setAutoClose(false);
        QObject::connect(&FDialog, &QProgressDialog::canceled, [] { CancelRequested = true; });
    }

    void StartFile(const QString& action, const QString& name)
    {
        FDialog.setLabelText(action + " " + name + " ...");
        FDialog.setValue(0);
        Pump();
    }

    TProgressEvent Handler()
    {
        return [this](TObject*, std::int64_t current, std::int64_t maximum) {
            if (maximum > 0)
                FDialog.setValue(static_cast<int>(current * 1000 / maximum));
            if (!FLastPump.isValid() || FLastPump.elapsed() >= 30)
                Pump();
        };
    }

private:
    // Keeps the windows painted. Until the modal dialog is up, user input
    // waits, so the rows cannot change under the job.
    void Pump()
    {
        FLastPump.start();
        QApplication::processEvents(FDialog.isVisible() ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
    }

    QProgressDialog FDialog;
    QElapsedTimer FLastPump;
};

} // namespace

TfrmAbout* frmAbout() { return AboutWindow; }

// ---------------------------------------------------------------- building

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmMain");
    setWindowTitle("Kestrale");
    for (int i = 0; i < 4; ++i)
        FImageList.push_back(pictures::ImageListPicture(i));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateBanner());
    layout->addWidget(CreateWorkArea(), 1);
    layout->addWidget(CreateKeyArea());
    layout->addWidget(CreateButtonArea());
    CreatePopupMenu();

    connect(sbAdd, &QToolButton::clicked, this, &TfrmMain::sbAddClick);
    connect(sbRemove, &QToolButton::clicked, this, &TfrmMain::sbRemoveClick);
    connect(sbOpen, &QToolButton::clicked, this, &TfrmMain::sbOpenClick);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, &TfrmMain::ListViewDblClick);
    connect(btnAbout, &QPushButton::clicked, this, &TfrmMain::btnAboutClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmMain::btnOKClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, btnClose,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence::Delete, ListView, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &TfrmMain::sbRemoveClick);

    setTabOrder(ListView, edtKey1);
    setTabOrder(edtKey1, edtKey2);
    setTabOrder(edtKey2, btnAbout);
    setTabOrder(btnAbout, btnOK);
    setTabOrder(btnOK, btnClose);

    resize(517, 585);
    UpdateFileButtons();
}

TfrmMain::~TfrmMain() = default;

QWidget* TfrmMain::CreateBanner()
{
    auto* banner = new QLabel(this);
    banner->setObjectName("imgBanner");
    banner->setFixedHeight(93);
    banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    banner->setAutoFillBackground(true);
    QPalette white = banner->palette();
    white.setColor(QPalette::Window, Qt::white);
    banner->setPalette(white);
    banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner->setPixmap(pictures::Banner(QSize(517, 93)));
    return banner;
}

QWidget* TfrmMain::CreateWorkArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NewStrip(area, 41));

    auto* toolbar = new QFrame(area);
    toolbar->setObjectName("ToolBar");
    toolbar->setFixedHeight(55);
    toolbar->setFrameShape(QFrame::Panel);
    toolbar->setFrameShadow(QFrame::Raised);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(4, 2, 4, 2);
    tools->setSpacing(2);
    auto newTool = [&](const char* name, const QString& caption, const QString& hint, pictures::TToolPicture picture) {
        auto* button = new QToolButton(toolbar);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolTip(hint);
        button->setIcon(pictures::ToolPicture(picture));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true); // flat
        button->setFixedSize(67, 51);
        QFont small = button->font();
        small.setPixelSize(10); // the longest caption must fit 67 pixels
        button->setFont(small);
        button->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(button);
        return button;
    };
    sbAdd = newTool("sbAdd", "&Add File", "Add a new file", pictures::TToolPicture::AddFile);
    sbRemove = newTool("sbRemove", "&Remove File", "Remove selected file(s)", pictures::TToolPicture::RemoveFile);
    sbOpen = newTool("sbOpen", "&Open File", "Open selected file(s)", pictures::TToolPicture::OpenFile);
    tools->addStretch(1);
    layout->addWidget(toolbar);

    ListView = new TFileList(area, [this](const QString& path) { AddFile(path); });
    ListView->setObjectName("ListView");
    ListView->setColumnCount(4);
    ListView->setHeaderLabels({"", "File Name", "Action", "File Location"});
    ListView->header()->setMinimumSectionSize(16);
    ListView->setColumnWidth(colIcon, 20);
    ListView->setColumnWidth(colFileName, 300);
    ListView->setColumnWidth(colAction, 70);
    ListView->setColumnWidth(colLocation, 119);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSortingEnabled(false);
    ListView->header()->setSectionsClickable(false);
    ListView->header()->setSectionsMovable(false);
    ListView->header()->setStretchLastSection(true);
    ListView->setMouseTracking(true); // hot tracking
    ListView->setAttribute(Qt::WA_Hover);
    ListView->setFrameShape(QFrame::NoFrame);
    ListView->setIconSize(QSize(16, 16));
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ListView, 1);
    return area;
}

QWidget* TfrmMain::CreateKeyArea()
{
    auto* area = new QWidget(this);
    area->setFixedHeight(133);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NewStrip(area, 37));

    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(8, 6, 8, 6);
    fields->setSpacing(3);
    auto newKeyField = [&](const char* name, const QString& caption) {
        auto* label = new QLabel(caption, area);
        auto* edit = new QLineEdit(area);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        auto* style = new TAsteriskStyle;
        style->setParent(edit);
        edit->setStyle(style);
        edit->setFixedWidth(493);
        label->setBuddy(edit);
        fields->addWidget(label);
        fields->addWidget(edit);
        return edit;
    };
    edtKey1 = newKeyField("edtKey1", "Enter key");
    fields->addSpacing(4);
    edtKey2 = newKeyField("edtKey2", "Verify key");
    fields->addStretch(1);
    layout->addLayout(fields, 1);
    return area;
}

QWidget* TfrmMain::CreateButtonArea()
{
    auto* area = new QWidget(this);
    area->setFixedHeight(74);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NewStrip(area, 37));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 8, 6);
    auto newButton = [&](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, area);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(75, 25);
        return button;
    };
    btnAbout = newButton("btnAbout", "&About");
    btnOK = newButton("btnOK", "&OK");
    btnClose = newButton("btnClose", "&Close");
    btnOK->setDefault(true); // Enter presses it
    btnOK->setAutoDefault(true);
    row->addWidget(btnAbout);
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnClose);
    layout->addLayout(row, 1);
    return area;
}

void TfrmMain::CreatePopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Add1 = PopupMenu1->addAction(FImageList[0], "&Add File", this, &TfrmMain::Add1Click);
    Add1->setObjectName("Add1");
    Remove1 = PopupMenu1->addAction(FImageList[3], "&Remove File", this, &TfrmMain::Remove1Click);
    Remove1->setObjectName("Remove1");
    PopupMenu1->addSeparator();
    Open1 = PopupMenu1->addAction(FImageList[2], "&Open File", this, &TfrmMain::Open1Click);
    Open1->setObjectName("Open1");
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView->viewport()->mapToGlobal(at)); });
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the button that has the focus, otherwise OK, the
    // window's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()))
            focused->click();
        else
            btnOK->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    // 517 x 585 is the outer size, frame included, centred on the screen.
    const QSize frame = frameGeometry().size() - size();
    resize(QSize(517, 585) - frame);
    if (const QScreen* screen = this->screen()) {
        QRect outer(QPoint(0, 0), QSize(517, 585));
        outer.moveCenter(screen->availableGeometry().center());
        move(outer.topLeft());
    }
}

// ---------------------------------------------------------------- helpers

void TfrmMain::UpdateFileButtons()
{
    const bool any = ListView->topLevelItemCount() > 0;
    sbRemove->setEnabled(any);
    sbOpen->setEnabled(any);
}

bool TfrmMain::FileInList(const QString& path) const
{
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->text(colLocation) == path)
            return true;
    return false;
}

int TfrmMain::AddFileIcon(const QString& foundName)
{
    // By the name alone, as the shell was asked; the list of pictures only
    // grows.
    FImageList.push_back(Desktop().FileIcon(foundName));
    return static_cast<int>(FImageList.size()) - 1;
}

void TfrmMain::ShowFile(QTreeWidgetItem* row, const QString& path)
{
    const QString foundName = QFileInfo(path).fileName();
    const int image = AddFileIcon(foundName);
    row->setIcon(colIcon, FImageList[image]);
    row->setData(colIcon, ImageIndexRole, image);
    row->setText(colFileName, foundName);
    row->setText(colAction, ActionFor(foundName));
    row->setText(colLocation, path);
}

void TfrmMain::Refuse(const QString& message, QWidget* focus)
{
    Desktop().ShowInformation(this, message);
    focus->setFocus();
}

void TfrmMain::AddFile(const QString& path)
{
    QString foundName;
    if (!FileInList(path) && FindEntry(path, foundName)) {
        auto* row = new QTreeWidgetItem(ListView);
        ShowFile(row, path);
    }
    UpdateFileButtons();
}

// ---------------------------------------------------------------- handlers

void TfrmMain::sbAddClick()
{
    if (const auto path = Desktop().ChooseFile(this))
        AddFile(*path);
    else
        UpdateFileButtons();
}

void TfrmMain::Add1Click() { sbAddClick(); }

void TfrmMain::sbRemoveClick()
{
    if (ListView->selectedItems().isEmpty())
        return Refuse("Please select a file to remove.", ListView);
    for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
        if (ListView->topLevelItem(i)->isSelected())
            delete ListView->takeTopLevelItem(i);
    UpdateFileButtons();
}

void TfrmMain::Remove1Click() { sbRemoveClick(); }

void TfrmMain::sbOpenClick()
{
    if (ListView->selectedItems().isEmpty())
        return Refuse("Please select a file to open.", ListView);
    for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
        if (ListView->topLevelItem(i)->isSelected())
            Desktop().ShellOpen(ListView->topLevelItem(i)->text(colLocation));
}

void TfrmMain::Open1Click() { sbOpenClick(); }

void TfrmMain::ListViewDblClick() { sbOpenClick(); }

void TfrmMain::btnOKClick()
{
    TCryptor job;
    if (ListView->topLevelItemCount() == 0)
        return Refuse("Please add at least one file to the list by clicking the add button.", ListView);
    if (edtKey1->text().isEmpty())
        return Refuse("Please enter an encryption key.", edtKey1);
    if (edtKey1->text() != edtKey2->text())
        return Refuse("The verification key does not match the key.", edtKey2);

    job.Key = PassPhraseBytes(edtKey1->text().toStdString());
    TRunProgress progress(this);
    job.Manager->SetOnProgress(progress.Handler());
    CancelRequested = false;
    bool failed = false;
    bool cancelled = false;
    QStringList notes; // what was noticed on the way, said with the outcome
    const int count = ListView->topLevelItemCount();
    for (int i = 0; i < count && !failed && !cancelled; ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        job.SourceFile = LocalPath(row->text(colLocation));
        progress.StartFile(IsEncryptedName(job.SourceFile) ? "Decrypting" : "Encrypting", row->text(colFileName));
        const bool coded = job.Process();
        for (const auto& note : job.Notes)
            notes << MessagePath(note);
        if (!coded) {
            (CancelRequested ? cancelled : failed) = true;
            break;
        }
        QString foundName;
        const QString target = DisplayPath(job.TargetFile);
        if (FindEntry(target, foundName))
            ShowFile(row, target);
        if (!job.DeleteSource())
            failed = true;
    }
    CancelRequested = false;
    job.Manager->SetOnProgress(nullptr);

    const QString noted = notes.isEmpty() ? QString() : "\n\n" + notes.join("\n");
    if (failed)
        Desktop().ShowError(this, MessagePath(job.SourceFile) + " could not be encrypted/decrypted.",
                            MessagePath(job.Error) + noted);
    else if (!cancelled)
        Desktop().ShowInformation(this, SuccessMessage + noted);
}

void TfrmMain::btnAboutClick()
{
    if (AboutWindow == nullptr)
        AboutWindow = new TfrmAbout(this);
    struct TFree {
        ~TFree()
        {
            delete AboutWindow;
            AboutWindow = nullptr;
        }
    } freeAfterwards;
    AboutWindow->exec();
}

void TfrmMain::btnCloseClick() { close(); }

} // namespace kestrale
