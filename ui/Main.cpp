#include "ui/Main.h"

#include "app/Cryptor.h"
#include "os/Process.h"
#include "runtime/Text.h"
#include "ui/Desktop.h"
#include "ui/About.h"
#include "ui/Pictures.h"
#include "ui/Placement.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <limits>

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

// The file list takes files dropped on it, and a double click anywhere on
// it (on an empty part too) is the Open action.
class TDropList final : public QTreeWidget {
public:
    TDropList(QWidget* parent, std::function<void(const QStringList&)> addFiles, std::function<void()> doubleClick)
        : QTreeWidget(parent), FAddFiles(std::move(addFiles)), FDoubleClick(std::move(doubleClick))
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
        QStringList paths;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        event->acceptProposedAction();
        FAddFiles(paths);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QTreeWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton)
            FDoubleClick();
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

    std::function<void(const QStringList&)> FAddFiles;
    std::function<void()> FDoubleClick;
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

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
// A name in a message: a line break in it must not start a line of the message.
QString MessagePath(const std::string& text) { return DisplayPath(EscapeControls(text)); }
QString MessagePath(const QString& text) { return MessagePath(LocalPath(text)); }

// Why a path was not listed, in words; empty when it was, or was listed
// already.
QString AddRefusal(TFileList::TAddResult result, const QString& path)
{
    using TAdd = TFileList::TAddResult;
    switch (result) {
    case TAdd::Missing: return MessagePath(path) + " does not exist.";
    case TAdd::Folder: return MessagePath(path) + " is a folder; add the files in it instead.";
    case TAdd::NotAFile:
        return MessagePath(path) + " is not a file (a link, a device or a pipe), so it cannot be encrypted.";
    case TAdd::Added:
    case TAdd::AlreadyListed: break;
    }
    return {};
}

// Shows which file is being coded and how far it has got, and offers Cancel,
// which cancels through the list. While it runs, user input reaches only this
// dialog. Several files may be under way at once: it shows the first of them
// in list order.
class TProgressWindow {
  public:
    explicit TProgressWindow(QWidget* owner, TFileList& list)
        : FDialog("", "Cancel", 0, 1000, owner), FList(list)
    {
        FDialog.setWindowTitle(QApplication::applicationName());
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setMinimumDuration(400);
        FDialog.setAutoReset(false);
        FDialog.setAutoClose(false);
        QObject::connect(&FDialog, &QProgressDialog::canceled, [&list] { list.Cancel(); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TProgressWindow() { QApplication::restoreOverrideCursor(); }

    void Show(const TRunProgress& progress)
    {
        if (!progress.Idle()) {
            const std::size_t row = FList.RunRow(progress.First());
            if (row != FShownRow) {
                FShownRow = row;
                const TFileRow& file = FList.Rows()[row];
                FDialog.setLabelText((file.Decrypts() ? "Decrypting " : "Encrypting ") + MessagePath(file.Name) +
                                     " ...");
            }
            FDialog.setValue(progress.FirstPermille);
        }
        // Keeps the windows painted. Until the modal dialog is up, user input
        // waits, so the rows cannot change under the job.
        QApplication::processEvents(FDialog.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }

  private:
    QProgressDialog FDialog;
    TFileList& FList;
    std::size_t FShownRow = std::numeric_limits<std::size_t>::max();
};

} // namespace

TfrmAbout* frmAbout() { return AboutWindow; }

// ---------------------------------------------------------------- building

TfrmMain::TfrmMain(QWidget* parent, TDesktop* desktop)
    : QWidget(parent), FDesktop(desktop != nullptr ? *desktop : QtDesktop())
{
    setObjectName("frmMain");
    setWindowTitle("Kestrale");
    for (int i = 0; i < 4; ++i)
        FImageList.push_back(pictures::ImageListPicture(i));
    // Drawn once: every row is shown again before each file of a run.
    FStateIcons = {QIcon(), pictures::StatePicture(pictures::TStatePicture::Done),
                   pictures::StatePicture(pictures::TStatePicture::Failed),
                   pictures::StatePicture(pictures::TStatePicture::Cancelled)};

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
    connect(btnAbout, &QPushButton::clicked, this, &TfrmMain::btnAboutClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmMain::btnOKClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, btnClose,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence::Delete, ListView, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &TfrmMain::sbRemoveClick);

    setTabOrder(sbAdd, sbRemove);
    setTabOrder(sbRemove, sbOpen);
    setTabOrder(sbOpen, ListView);
    setTabOrder(ListView, edtKey1);
    setTabOrder(edtKey1, edtKey2);
    setTabOrder(edtKey2, btnAbout);
    setTabOrder(btnAbout, btnOK);
    setTabOrder(btnOK, btnClose);

    // 517 x 585 is the outer size, frame included, centred on the screen.
    resize(517, 585);
    CentreOnScreenWhenShown(this, QSize(517, 585));
    ListView->setFocus();
    UpdateFileButtons();
}

TfrmMain::~TfrmMain() = default;

QWidget* TfrmMain::CreateBanner()
{
    auto* banner = FBanner = new QLabel(this);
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
        button->setFocusPolicy(Qt::TabFocus);
        tools->addWidget(button);
        return button;
    };
    // Alt+A and Alt+O belong to About and OK; the tool buttons take letters
    // of their own so that every accelerator acts at once.
    sbAdd = newTool("sbAdd", "A&dd File", "Add a new file", pictures::TToolPicture::AddFile);
    sbRemove = newTool("sbRemove", "&Remove File", "Remove selected file(s)", pictures::TToolPicture::RemoveFile);
    sbOpen = newTool("sbOpen", "O&pen File", "Open selected file(s)", pictures::TToolPicture::OpenFile);
    tools->addStretch(1);
    layout->addWidget(toolbar);

    ListView = new TDropList(
        area, [this](const QStringList& paths) { AddFiles(paths); }, [this] { ListViewDblClick(); });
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
    ListView->setTextElideMode(Qt::ElideMiddle); // a long path keeps its start and its name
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
    fields->setContentsMargins(10, 6, 10, 6); // 493 wide in a 517-pixel window
    fields->setSpacing(3);
    auto newKeyField = [&](const char* name, const QString& caption) {
        auto* label = new QLabel(caption, area);
        auto* edit = new QLineEdit(area);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        auto* style = new TAsteriskStyle;
        style->setParent(edit);
        edit->setStyle(style);
        edit->setMinimumWidth(200);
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
    row->addSpacing(8);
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
    // From the keyboard the menu opens at the current row.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ListView, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, [this] {
                const QModelIndex current = ListView->currentIndex();
                const QRect row = current.isValid() ? ListView->visualRect(current) : QRect(4, 4, 0, 0);
                PopupMenu1->popup(ListView->viewport()->mapToGlobal(row.bottomLeft()));
            });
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

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The banner is drawn for the width it has.
    if (FBanner != nullptr && FBanner->pixmap().deviceIndependentSize().width() != width())
        FBanner->setPixmap(pictures::Banner(QSize(width(), 93)));
}

// ---------------------------------------------------------------- helpers

void TfrmMain::UpdateFileButtons()
{
    const bool any = !FList.Empty();
    sbRemove->setEnabled(any);
    sbOpen->setEnabled(any);
}

int TfrmMain::AddFileIcon(const QString& foundName)
{
    // By the name alone, as the shell was asked; the list of pictures only
    // grows.
    FImageList.push_back(Desktop().FileIcon(foundName));
    return static_cast<int>(FImageList.size()) - 1;
}

void TfrmMain::ShowRow(int i)
{
    const TFileRow& file = FList.Rows()[static_cast<std::size_t>(i)];
    QTreeWidgetItem* row = ListView->topLevelItem(i);
    const QString name = DisplayPath(file.Name);
    const QString location = DisplayPath(file.Location);
    if (row->text(colFileName) != name || row->data(colIcon, ImageIndexRole).isNull()) {
        const int image = AddFileIcon(name);
        row->setIcon(colIcon, FImageList[image]);
        row->setData(colIcon, ImageIndexRole, image);
    }
    row->setText(colFileName, name);
    row->setText(colAction, file.Decrypts() ? "Decrypt" : "Encrypt");
    row->setText(colLocation, location);

    // The state shows before the name, where there is room for it.
    QString state;
    switch (file.State) {
    case TRowState::Waiting: break;
    case TRowState::Done: state = "Done."; break;
    case TRowState::Failed: state = "Failed: " + MessagePath(file.Detail); break;
    case TRowState::Cancelled: state = "Cancelled; OK goes on from here."; break;
    }
    row->setIcon(colFileName, FStateIcons[static_cast<std::size_t>(file.State)]);
    const QString tip = MessagePath(file.Location) + (state.isEmpty() ? QString() : "\n" + state);
    for (int column = colIcon; column <= colLocation; ++column)
        row->setToolTip(column, tip);
}

std::vector<std::size_t> TfrmMain::SelectedRows() const
{
    std::vector<std::size_t> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected())
            rows.push_back(static_cast<std::size_t>(i));
    return rows;
}

void TfrmMain::Refuse(const QString& message, QWidget* focus)
{
    Desktop().ShowInformation(this, message);
    focus->setFocus();
}

void TfrmMain::AddFile(const QString& path) { AddFiles({path}); }

void TfrmMain::AddFiles(const QStringList& paths)
{
    QStringList refusals;
    for (const QString& path : paths) {
        const auto result = FList.Add(LocalPath(path));
        if (result == TFileList::TAddResult::Added) {
            new QTreeWidgetItem(ListView);
            ShowRow(ListView->topLevelItemCount() - 1);
            FLastFolder = QFileInfo(path).absolutePath();
        } else if (const QString refusal = AddRefusal(result, path); !refusal.isEmpty()) {
            refusals << refusal;
        }
    }
    UpdateFileButtons();
    if (!refusals.isEmpty())
        Refuse(refusals.join("\n"), ListView);
}

bool TfrmMain::ReportRun(const TFileList::TOutcome& outcome)
{
    QStringList notes;
    for (const auto& note : outcome.Notes)
        notes << MessagePath(note);
    const QString noted = notes.isEmpty() ? QString() : "\n\n" + notes.join("\n");
    const TFileRow* stopped = FList.Rows().size() > outcome.Row ? &FList.Rows()[outcome.Row] : nullptr;
    // Files are coded several at once: those under way when the run stopped
    // were finished.
    const QString leftAlone =
        "were left as they were" +
        (outcome.DoneAfter == 0 ? QString()
         : outcome.DoneAfter == 1
             ? QString(", but for one that was under way: it was finished and is marked done")
             : QString(", but for %1 that were under way: they were finished and are marked done")
                   .arg(outcome.DoneAfter));
    switch (outcome.Kind) {
    case TFileList::TOutcome::Succeeded: Desktop().ShowInformation(this, SuccessMessage + noted); break;
    case TFileList::TOutcome::Failed:
        // Most likely a mistyped pass phrase: nothing was written, and the
        // user may try another, or decrypt anyway what really is random.
        if (std::find(outcome.WrongPassPhrase.begin(), outcome.WrongPassPhrase.end(), outcome.Row) !=
            outcome.WrongPassPhrase.end()) {
            QStringList names;
            for (const std::size_t row : outcome.WrongPassPhrase)
                names << MessagePath(FList.Rows()[row].Name);
            const bool one = names.size() == 1;
            const QString text = (one ? names[0] + " was" : names.join(", ") + " were") +
                                 " not decrypted: the pass phrase does not seem to be the one " +
                                 (one ? "it was" : "they were") + " encrypted with.";
            const QString detail = QString(one ? "Its start decrypts" : "Their starts decrypt") +
                                   " to random bytes, so nothing was written and the encrypted file" +
                                   (one ? " is" : "s are") +
                                   " as before. Type the pass phrase again and press OK, or, if " +
                                   (one ? "it" : "they") + " really hold" + (one ? "s" : "") +
                                   " random data, choose Decrypt anyway.\n\nThe files after " +
                                   (one ? "it " : "them ") + leftAlone + "." + noted;
            return Desktop().AskError(this, text, detail, "&Decrypt anyway");
        }
        Desktop().ShowError(this, MessagePath(stopped->Location) + " could not be encrypted/decrypted.",
                            MessagePath(outcome.Error) + "\n\nThe files after it " + leftAlone +
                                ". Press OK again to go on from this file once the cause is mended; files done stay "
                                "done." +
                                noted);
        break;
    case TFileList::TOutcome::Cancelled:
        Desktop().ShowInformation(this, "Cancelled. " + MessagePath(stopped->Name) +
                                            " and the files after it " + leftAlone +
                                            "; press OK to go on from there." + noted);
        break;
    }
    return false;
}

// ---------------------------------------------------------------- handlers

void TfrmMain::sbAddClick()
{
    const QStringList paths = Desktop().ChooseFiles(this, FLastFolder);
    if (paths.isEmpty())
        UpdateFileButtons();
    else
        AddFiles(paths);
}

void TfrmMain::Add1Click() { sbAddClick(); }

void TfrmMain::sbRemoveClick()
{
    const auto rows = SelectedRows();
    if (rows.empty())
        return Refuse("Please select a file to remove.", ListView);
    FList.Remove(rows);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        delete ListView->takeTopLevelItem(static_cast<int>(*row));
    UpdateFileButtons();
}

void TfrmMain::Remove1Click() { sbRemoveClick(); }

void TfrmMain::sbOpenClick()
{
    const auto rows = SelectedRows();
    if (rows.empty())
        return Refuse("Please select a file to open.", ListView);
    QStringList unopened;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::string& location = FList.Rows()[*row].Location;
        if (!Desktop().ShellOpen(DisplayPath(location)))
            unopened << "No program is set to open " + MessagePath(location) + ".";
    }
    if (!unopened.isEmpty())
        Desktop().ShowInformation(this, unopened.join("\n"));
}

void TfrmMain::Open1Click() { sbOpenClick(); }

void TfrmMain::ListViewDblClick() { sbOpenClick(); }

void TfrmMain::btnOKClick()
{
    if (FList.Empty())
        return Refuse("Please add at least one file to the list by clicking the add button.", ListView);
    if (edtKey1->text().isEmpty())
        return Refuse("Please enter an encryption key.", edtKey1);
    if (edtKey1->text() != edtKey2->text())
        return Refuse("The verification key does not match the key.", edtKey2);

    // The program is ending (see WindowMain.cpp): nothing more is started.
    if (Interrupted())
        return;

    // Shares the field's own buffer, and goes to UTF-8 without a plain copy
    // on the way.
    const QString typed = edtKey1->text();
    const TSecretString passPhrase = SecretUtf8FromUtf16(
        {reinterpret_cast<const char16_t*>(typed.constData()), static_cast<std::size_t>(typed.size())});
    TFileList::TOutcome outcome =
        RunList([&](const TFileList::TRunHooks& hooks) { return FList.Run(passPhrase, hooks); });
    // The program ends now: no box waits for an answer.
    if (Interrupted() || !ReportRun(outcome))
        return;
    outcome =
        RunList([&](const TFileList::TRunHooks& hooks) { return FList.DecryptAnyway(passPhrase, hooks); });
    if (!Interrupted())
        ReportRun(outcome);
}

TFileList::TOutcome
TfrmMain::RunList(const std::function<TFileList::TOutcome(const TFileList::TRunHooks& hooks)>& run)
{
    TFileList::TOutcome outcome;
    {
        TProgressWindow progress(this, FList);
        TFileList::TRunHooks hooks;
        bool first = true;
        hooks.FileStarting = [&](std::size_t) {
            if (first) // the rows to run were reset to waiting
                for (int i = 0; i < ListView->topLevelItemCount(); ++i)
                    ShowRow(i);
            first = false;
        };
        hooks.FileEnded = [&](std::size_t row) { ShowRow(static_cast<int>(row)); };
        hooks.Waiting = [&](const TRunProgress& now) { progress.Show(now); };
        outcome = run(hooks);
    } // the progress window goes before the outcome is shown
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ShowRow(i);
    return outcome;
}

void TfrmMain::btnAboutClick()
{
    if (AboutWindow == nullptr)
        AboutWindow = new TfrmAbout(this, FDesktop);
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
