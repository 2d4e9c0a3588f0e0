#include "ui/Main.h"

#include "app/Cryptor.h"
#include "app/Messages.h"
#include "os/FileSystem.h"
#include "os/Process.h"
#include "runtime/Text.h"
#include "ui/Desktop.h"
#include "ui/About.h"
#include "ui/Pictures.h"
#include "ui/Placement.h"

#include <QApplication>
#include <QCloseEvent>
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
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <initializer_list>

namespace kestrale {

namespace {

TfrmAbout* AboutWindow = nullptr;

constexpr int ProgressRole = TfrmMain::ProgressRole;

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
    TDropList(QWidget* parent, std::function<void(const QStringList&)> addFiles, std::function<void()> doubleClick,
              std::function<bool()> taking)
        : QTreeWidget(parent), FAddFiles(std::move(addFiles)), FDoubleClick(std::move(doubleClick)),
          FTaking(std::move(taking))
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
        if (FTaking() && HasLocalFiles(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    std::function<void(const QStringList&)> FAddFiles;
    std::function<void()> FDoubleClick;
    std::function<bool()> FTaking; // whether files may be dropped now
};

// A row under way shows a bar of its own progress in its Action cell.
class TRowProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant permille = index.data(ProgressRole);
        if (!permille.isValid())
            return QStyledItemDelegate::paint(painter, option, index);
        // The row's selection and hover stay visible around the bar.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view != nullptr ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        QStyleOptionProgressBar bar;
        bar.initFrom(view);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = permille.toInt();
        bar.textVisible = true;
        bar.text = QString::number(bar.progress / 10) + "%";
        bar.textAlignment = Qt::AlignCenter;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, view);
    }
};

// A push button whose keyboard focus shows as a dotted rectangle inside it,
// apart from the look of the window's default button, which some styles give
// the focused button too.
class TButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }
};

// A strip of decorative picture across a region, height pixels high while
// the window has room for it.
QLabel* NewStrip(QWidget* parent, int height)
{
    auto* strip = new QLabel(parent);
    strip->setFixedHeight(height);
    strip->setProperty("fullHeight", height);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the window's width decides
    strip->setScaledContents(true);
    return strip;
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
// A text of app/Messages, whose names are escaped already.
QString Said(const std::string& text) { return DisplayPath(text); }


} // namespace

TfrmAbout* frmAbout() { return AboutWindow; }

// ---------------------------------------------------------------- building

TfrmMain::TfrmMain(QWidget* parent, TDesktop* desktop)
    : QWidget(parent), FDesktop(desktop != nullptr ? *desktop : QtDesktop())
{
    setObjectName("frmMain");
    setWindowTitle(caption::Title);
    for (int i = 0; i < 4; ++i)
        FImageList.push_back(pictures::ImageListPicture(i));
    // Drawn once: every row is shown again before each file of a run. A row
    // without a state keeps the badge's room empty, so that every name
    // starts at the same place.
    QPixmap noBadge(16, 16);
    noBadge.fill(Qt::transparent);
    FStateIcons = {QIcon(noBadge), pictures::StatePicture(pictures::TStatePicture::Done),
                   pictures::StatePicture(pictures::TStatePicture::Failed),
                   pictures::StatePicture(pictures::TStatePicture::Cancelled)};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The decoration gives way to the controls on a small screen (see
    // FitDecoration), so the layout's own minimum, which counts it, is not
    // the window's.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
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
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        if (FForm.CloseRequested())
            btnClose->click();
    });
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
    EnableFileActions(false);
    DrawDecoration();
}

TfrmMain::~TfrmMain() = default;

QWidget* TfrmMain::CreateBanner()
{
    auto* banner = FBanner = new QLabel(this);
    banner->setObjectName("imgBanner");
    banner->setFixedHeight(BannerHeight);
    banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return banner;
}

QWidget* TfrmMain::CreateWorkArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FStrips.emplace_back(NewStrip(area, 41)));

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
    sbAdd = newTool("sbAdd", caption::AddFile, caption::AddFileTip, pictures::TToolPicture::AddFile);
    sbRemove =
        newTool("sbRemove", caption::RemoveFile, caption::RemoveFileTip, pictures::TToolPicture::RemoveFile);
    sbOpen = newTool("sbOpen", caption::OpenFile, caption::OpenFileTip, pictures::TToolPicture::OpenFile);
    tools->addStretch(1);
    layout->addWidget(toolbar);

    ListView = new TDropList(
        area, [this](const QStringList& paths) { AddFiles(paths); }, [this] { ListViewDblClick(); },
        [this] { return !FForm.Running(); });
    ListView->setObjectName("ListView");
    ListView->setColumnCount(4);
    ListView->setHeaderLabels({"", caption::FileName, caption::Action, caption::FileLocation});
    ListView->header()->setMinimumSectionSize(16);
    ListView->setColumnWidth(colIcon, 20);
    ListView->setItemDelegateForColumn(colAction, new TRowProgressDelegate(ListView));
    ListView->setAllColumnsShowFocus(true); // the focus is on the row, as the selection is
    ListView->viewport()->installEventFilter(this); // its width shares out the columns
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
    // As high as its fields need in the font they have.
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FStrips.emplace_back(NewStrip(area, 37)));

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
    edtKey1 = newKeyField("edtKey1", caption::EnterKey);
    fields->addSpacing(4);
    edtKey2 = newKeyField("edtKey2", caption::VerifyKey);
    layout->addLayout(fields);
    return area;
}

QWidget* TfrmMain::CreateButtonArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FStrips.emplace_back(NewStrip(area, 37)));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 8, 6);
    auto newButton = [&](const char* name, const QString& caption) {
        QPushButton* button = new TButton(caption, area);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        // 75 x 25, or what a larger font needs.
        button->setMinimumSize(75, 25);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return button;
    };
    btnAbout = newButton("btnAbout", caption::About);
    btnOK = newButton("btnOK", caption::OK);
    btnClose = newButton("btnClose", caption::Close);
    btnOK->setDefault(true); // Enter presses it
    btnOK->setAutoDefault(true);
    row->addWidget(btnAbout);
    // While a run goes: how far the whole run has got.
    pbRun = new QProgressBar(area);
    pbRun->setObjectName("pbRun");
    pbRun->setRange(0, 1000);
    pbRun->setAlignment(Qt::AlignCenter);
    QSizePolicy keepsItsRoom = pbRun->sizePolicy(); // OK stays where it is
    keepsItsRoom.setRetainSizeWhenHidden(true);
    pbRun->setSizePolicy(keepsItsRoom);
    pbRun->hide();
    row->addSpacing(8);
    row->addWidget(pbRun, 1);
    row->addSpacing(8);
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
    Add1 = PopupMenu1->addAction(FImageList[0], caption::MenuAdd, this, &TfrmMain::Add1Click);
    Add1->setObjectName("Add1");
    Remove1 = PopupMenu1->addAction(FImageList[3], caption::MenuRemove, this, &TfrmMain::Remove1Click);
    Remove1->setObjectName("Remove1");
    PopupMenu1->addSeparator();
    Open1 = PopupMenu1->addAction(FImageList[2], caption::MenuOpen, this, &TfrmMain::Open1Click);
    Open1->setObjectName("Open1");
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                if (!FForm.Running())
                    PopupMenu1->popup(ListView->viewport()->mapToGlobal(at));
            });
    // From the keyboard the menu opens at the current row.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ListView, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, [this] {
                if (FForm.Running())
                    return;
                const QModelIndex current = ListView->currentIndex();
                const QRect row = current.isValid() ? ListView->visualRect(current) : QRect(4, 4, 0, 0);
                PopupMenu1->popup(ListView->viewport()->mapToGlobal(row.bottomLeft()));
            });
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the button that has the focus, otherwise OK, the
    // window's default button (Cancel while a run goes).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()))
            focused->click();
        else
            btnOK->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The window's close box during a run is its Cancel: the files under way
    // stop, and the outcome is said before the window may go.
    if (!FForm.CloseRequested()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitDecoration();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The pictures follow the palette; the room for them follows the font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        FDrawnAt = QSize();
        FitDecoration();
        FitColumns();
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- room

void TfrmMain::FitDecoration()
{
    if (FBanner == nullptr)
        return;
    // What the controls need without the decoration, the list with room for
    // a few rows.
    int decoration = FBanner->isHidden() ? 0 : FBanner->maximumHeight();
    for (const QLabel* strip : FStrips)
        decoration += strip->isHidden() ? 0 : strip->maximumHeight();
    const int listRows = 4;
    const int listRoom =
        ListView->header()->sizeHint().height() + listRows * (ListView->fontMetrics().height() + 6);
    const int controls = layout()->minimumSize().height() - decoration - ListView->minimumSizeHint().height() +
                         std::max(ListView->minimumSizeHint().height(), listRoom);
    setMinimumSize(layout()->minimumSize().width(), controls);

    int strips = 0;
    for (const QLabel* strip : FStrips)
        strips += strip->property("fullHeight").toInt();
    const TDecorationFit fit = kestrale::FitDecoration(height(), controls, BannerHeight, strips);
    for (QLabel* strip : FStrips)
        strip->setVisible(fit.StripsShown);
    FBanner->setFixedHeight(std::max(fit.Banner, 1));
    FBanner->setVisible(fit.Banner > 0);
    DrawDecoration();
}

void TfrmMain::DrawDecoration()
{
    const QSize bannerSize(width(), FBanner->isHidden() ? 0 : FBanner->maximumHeight());
    if (bannerSize == FDrawnAt)
        return;
    FDrawnAt = bannerSize;
    if (!bannerSize.isEmpty())
        FBanner->setPixmap(pictures::Banner(bannerSize, palette()));
    for (QLabel* strip : FStrips)
        strip->setPixmap(pictures::Strip(QSize(width(), strip->property("fullHeight").toInt()), palette()));
}

void TfrmMain::FitColumns()
{
    // The name takes what its longest entry needs, up to half the room left
    // by the picture and the action; the location takes the rest, since the
    // end of a path tells the rows of one folder apart.
    const QFontMetrics metrics(ListView->font());
    const int padding = 16 + 2 * ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView);
    // The action's room holds a row's progress bar too.
    int action = std::max(metrics.horizontalAdvance("Action"), metrics.horizontalAdvance("100%") * 2) + padding;
    int name = metrics.horizontalAdvance("File Name") + padding;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView->topLevelItem(i);
        action = std::max(action, metrics.horizontalAdvance(row->text(colAction)) + padding);
        name = std::max(name, metrics.horizontalAdvance(row->text(colFileName)) + ListView->iconSize().width() +
                                  padding);
    }
    const int rest = ListView->viewport()->width() - ListView->columnWidth(colIcon) - action;
    ListView->setColumnWidth(colAction, action);
    ListView->setColumnWidth(colFileName, std::max(16, std::min(name, rest / 2)));
}

// ---------------------------------------------------------------- helpers

int TfrmMain::AddFileIcon(const QString& foundName)
{
    // By the name alone, as the shell was asked; the list of pictures only
    // grows.
    FImageList.push_back(Desktop().FileIcon(foundName));
    return static_cast<int>(FImageList.size()) - 1;
}

std::vector<std::size_t> TfrmMain::SelectedRows() const
{
    std::vector<std::size_t> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected())
            rows.push_back(static_cast<std::size_t>(i));
    return rows;
}

std::vector<std::string> TfrmMain::LocalPaths(const QStringList& paths)
{
    std::vector<std::string> local;
    for (const QString& path : paths)
        local.push_back(LocalPath(path));
    return local;
}

void TfrmMain::AddFile(const QString& path) { AddFiles({path}); }

void TfrmMain::AddFiles(const QStringList& paths) { FForm.AddFiles(LocalPaths(paths)); }

void TfrmMain::OpenWith(const QStringList& paths) { FForm.OpenWith(LocalPaths(paths)); }

// ---------------------------------------------------------------- handlers

void TfrmMain::sbAddClick() { FForm.Add(); }

void TfrmMain::Add1Click() { sbAddClick(); }

void TfrmMain::sbRemoveClick() { FForm.Remove(SelectedRows()); }

void TfrmMain::Remove1Click() { sbRemoveClick(); }

void TfrmMain::sbOpenClick() { FForm.Open(SelectedRows()); }

void TfrmMain::Open1Click() { sbOpenClick(); }

void TfrmMain::ListViewDblClick() { sbOpenClick(); }

void TfrmMain::btnOKClick()
{
    // Shares the fields' own buffers, and goes to UTF-8 without a plain copy
    // on the way.
    const auto secret = [](const QLineEdit* field) {
        const QString typed = field->text();
        return SecretUtf8FromUtf16(
            {reinterpret_cast<const char16_t*>(typed.constData()), static_cast<std::size_t>(typed.size())});
    };
    FForm.PressOK(secret(edtKey1), secret(edtKey2));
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

// ---------------------------------------------------------------- the view

void TfrmMain::ShowRows()
{
    while (ListView->topLevelItemCount() < static_cast<int>(Files().Rows().size()))
        new QTreeWidgetItem(ListView);
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ShowRow(static_cast<std::size_t>(i));
    FitColumns();
}

void TfrmMain::RemoveRows(const std::vector<std::size_t>& rows)
{
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        delete ListView->takeTopLevelItem(static_cast<int>(*row));
}

void TfrmMain::ShowRow(std::size_t i)
{
    const TFileRow& file = Files().Rows()[i];
    QTreeWidgetItem* row = ListView->topLevelItem(static_cast<int>(i));
    const QString name = DisplayPath(file.Name);
    const QString location = DisplayPath(file.Location);
    if (row->text(colFileName) != name || row->data(colIcon, ImageIndexRole).isNull()) {
        const int image = AddFileIcon(name);
        row->setIcon(colIcon, FImageList[image]);
        row->setData(colIcon, ImageIndexRole, image);
    }
    row->setText(colFileName, name);
    const TFileList::TAction action = Files().ActionOf(i);
    row->setText(colAction, Said(ActionText(action)));
    row->setData(colAction, ProgressRole, QVariant());
    row->setText(colLocation, location);
    // The state shows before the name.
    row->setIcon(colFileName, FStateIcons[static_cast<std::size_t>(file.State)]);
    const QString tip = Said(RowTip(file, action));
    for (int column = colIcon; column <= colLocation; ++column)
        row->setToolTip(column, tip);
}

void TfrmMain::EnableFileActions(bool enabled)
{
    sbRemove->setEnabled(enabled);
    sbOpen->setEnabled(enabled);
}

void TfrmMain::Focus(TControl control)
{
    switch (control) {
    case TControl::List: ListView->setFocus(); break;
    case TControl::Key1: edtKey1->setFocus(); break;
    case TControl::Key2: edtKey2->setFocus(); break;
    }
}

std::vector<std::string> TfrmMain::ChooseFiles(const std::string& folder)
{
    return LocalPaths(Desktop().ChooseFiles(this, DisplayPath(folder)));
}

void TfrmMain::ShowInformation(const std::string& text) { Desktop().ShowInformation(this, Said(text)); }

void TfrmMain::ShowError(const std::string& text, const std::string& detail)
{
    Desktop().ShowError(this, Said(text), Said(detail));
}

bool TfrmMain::AskError(const std::string& text, const std::string& detail, const std::string& action)
{
    return Desktop().AskError(this, Said(text), Said(detail), Said(action));
}

bool TfrmMain::Ask(const std::string& text, const std::string& action)
{
    return Desktop().Ask(this, Said(text), Said(action));
}

bool TfrmMain::ShellOpen(const std::string& path) { return Desktop().ShellOpen(DisplayPath(path)); }

void TfrmMain::ShowBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmMain::ShowRunMode(bool running)
{
    if (running)
        FFocusBeforeRun = focusWidget();
    for (QWidget* widget : std::initializer_list<QWidget*>{sbAdd, edtKey1, edtKey2, btnAbout, btnClose})
        widget->setEnabled(!running);
    EnableFileActions(!running && !Files().Empty());
    btnOK->setText(running ? caption::Cancel : caption::OK);
    btnOK->setEnabled(true);
    pbRun->setVisible(running);
    if (running)
        btnOK->setFocus();
    else if (FFocusBeforeRun != nullptr)
        FFocusBeforeRun->setFocus();
}

void TfrmMain::ShowCancelling()
{
    btnOK->setText(caption::Cancelling);
    btnOK->setEnabled(false);
}

void TfrmMain::ShowProgress(const TRunShown& progress)
{
    // A few dozen times a second: a row is repainted only when its share
    // moved (setData passes over an equal value) or it left the run.
    for (const auto& [row, permille] : progress.Rows)
        ListView->topLevelItem(static_cast<int>(row))->setData(colAction, ProgressRole, permille);
    for (const std::size_t row : progress.RowsLeft)
        if (static_cast<int>(row) < ListView->topLevelItemCount())
            ListView->topLevelItem(static_cast<int>(row))->setData(colAction, ProgressRole, QVariant());
    pbRun->setValue(progress.Permille);
    pbRun->setFormat(Said(progress.Text));
}

void TfrmMain::ServeEvents(bool userInput)
{
    QApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

} // namespace kestrale
