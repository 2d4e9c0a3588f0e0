#include "ui/About.h"

#include "app/Messages.h"
#include "ui/Desktop.h"
#include "ui/Pictures.h"
#include "ui/Placement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWindow>

#include <algorithm>
#include <iterator>

namespace kestrale {

namespace {

// The window as it was first drawn; it keeps this size wherever it has room.
constexpr int DefaultWidth = 594;
constexpr int DefaultHeight = 340;
constexpr int BannerHeight = 89;
// Below this the banner's name could not be read: it goes instead.
constexpr int SmallestBanner = 40;
// The space between two groups of text, and between lines of one group. On a
// screen with too little room the groups close up to a line's gap.
constexpr int GroupGap = 10;
constexpr int LineGap = 3;
// The panel's rows that part groups of text.
constexpr int GroupGapRows[] = {1, 5, 7};
constexpr int ClosingUp = int(std::size(GroupGapRows)) * (GroupGap - LineGap);
constexpr int ExampleIndent = 20;

QLabel* NewLabel(const char* name, const QString& text, bool wrapped)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(wrapped);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setForegroundRole(QPalette::Text); // the panel has the palette's Base
    return label;
}

// Halfway from the panel's ground to its text, as grey is between white and
// black.
QColor Faint(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor ground = palette.color(QPalette::Base);
    return QColor((text.red() + ground.red()) / 2, (text.green() + ground.green()) / 2,
                  (text.blue() + ground.blue()) / 2);
}

void MakeFaint(QLabel* label, const QPalette& palette)
{
    QPalette faint = label->palette();
    faint.setColor(QPalette::Text, Faint(palette));
    label->setPalette(faint);
}

// The example command line, fitted to whatever room the layout gives it.
class TExampleLine final : public QLabel {
  public:
    TExampleLine(const QString& programFolder, const QString& documentFolder)
        : FProgramFolder(programFolder), FDocumentFolder(documentFolder)
    {
        // Its width is what is left beside Close: it must not push the
        // window wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(ExampleCommandLine(programFolder, documentFolder));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Fit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            Fit();
    }

  private:
    void Fit()
    {
        const QString fitted =
            ExampleCommandLine(FProgramFolder, FDocumentFolder, fontMetrics(), contentsRect().width());
        if (fitted != text())
            setText(fitted);
    }

    QString FProgramFolder;
    QString FDocumentFolder;
};

// The link to the guide. A rich-text label would keep the keyboard inside
// itself, moving among its links on Tab; this one is a single stop on the way
// round, and shows the focus as the style shows it on any control.
class TLinkLabel final : public QLabel {
  public:
    TLinkLabel()
    {
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        setFocusPolicy(Qt::StrongFocus);
        setMargin(2); // room for the focus frame around the words
    }

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QLabel::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLabel::focusOutEvent(event);
        update();
    }
};

} // namespace

QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder)
{
    return QDir::toNativeSeparators(programFolder + "/kestrale") + " \"" +
           QDir::toNativeSeparators(documentFolder + "/plan.txt") + "\" \"secret\"";
}

QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder, const QFontMetrics& metrics,
                           int width)
{
    const QString whole = ExampleCommandLine(programFolder, documentFolder);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // What the example teaches is the program's name and the shape of its
    // arguments: those stay whole, and only the two folders give way. The
    // document's folder keeps up to half of the room left; the program's
    // takes the rest.
    const QString program = QDir::toNativeSeparators(programFolder);
    const QString document = QDir::toNativeSeparators(documentFolder);
    const QString afterProgram = QDir::toNativeSeparators("/kestrale") + " \"";
    const QString afterDocument = QDir::toNativeSeparators("/plan.txt") + "\" \"secret\"";
    QString fitted;
    // Widths measured apart do not quite add up (kerning): the room shrinks
    // until the whole line fits.
    for (int left = width - metrics.horizontalAdvance(afterProgram + afterDocument); left > 0; left -= 2) {
        const QString documentShown = metrics.horizontalAdvance(document) <= left / 2
                                          ? document
                                          : metrics.elidedText(document, Qt::ElideMiddle, left / 2);
        const int programRoom = left - metrics.horizontalAdvance(documentShown);
        fitted = metrics.elidedText(program, Qt::ElideMiddle, programRoom) + afterProgram + documentShown +
                 afterDocument;
        if (metrics.horizontalAdvance(fitted) <= width)
            return fitted;
    }
    return "kestrale \"plan.txt\" \"secret\""; // no room for a folder at all
}

QString TfrmAbout::GuideAddress()
{
    // Beside the programs in a build folder; where the install puts the
    // documentation, once installed.
    const QString programs = QCoreApplication::applicationDirPath();
    const QString beside = programs + "/guide.html";
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(programs + "/" + KESTRALE_GUIDE_FROM_PROGRAMS);
}

TfrmAbout::TfrmAbout(QWidget* owner, TDesktop& desktop) : QDialog(owner), FDesktop(desktop)
{
    SetUpWindow();
    CreateBanner();
    FPanel = CreatePanel();
    auto* grid = static_cast<QGridLayout*>(FPanel->layout());
    CreateDescription(grid);
    CreateSteps(grid);
    CreateCommandLineExample(grid);
    CreateSupportLink(grid);
    FollowPalette();
    FitScreen();
    btnClose->setFocus(); // Enter and Escape close at once
}

// ---------------------------------------------------------------- building

void TfrmAbout::SetUpWindow()
{
    setObjectName("frmAbout");
    setWindowTitle(about::Title);
    // A small caption with a close box and nothing else: it cannot be resized.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    CentreOnScreenWhenShown(this); // on the screen, as the main window is
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint); // FitScreen sizes the window
}

void TfrmAbout::CreateBanner()
{
    FBanner = new QLabel(this);
    FBanner->setObjectName("imgBanner");
    // Drawn to whatever size the window gives it; its picture must not hold
    // the window open.
    FBanner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    FBanner->setFixedHeight(BannerHeight);
    layout()->addWidget(FBanner);
}

// A sunken panel with the texts in two columns: the description and the
// steps on the left, the logo and the credits on the right.
QFrame* TfrmAbout::CreatePanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken); // a lowered edge
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(7, 7, 15, 7);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);
    static_cast<QVBoxLayout*>(layout())->addWidget(panel, 1);
    return panel;
}

// What the program is, its logo, version and credits.
void TfrmAbout::CreateDescription(QGridLayout* grid)
{
    Label3 = NewLabel("Label3", about::Description, true);
    grid->addWidget(Label3, 0, 0);

    auto* credits = new QVBoxLayout;
    credits->setSpacing(0);
    Image1 = new QLabel;
    Image1->setObjectName("Image1");
    Image1->setFixedSize(105, 45);
    credits->addWidget(Image1, 0, Qt::AlignRight);
    Label1 = NewLabel("Label1", QString::fromStdString(about::Version()), false);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    credits->addWidget(Label1);
    lblCredit = NewLabel("lblCredit", QString::fromStdString(about::Credit("Qt 6")), false);
    lblCredit->setAlignment(Qt::AlignRight | Qt::AlignTop);
    credits->addWidget(lblCredit);
    credits->addStretch(1);
    grid->addLayout(credits, 0, 1, 3, 1);
    grid->setRowMinimumHeight(1, GroupGap);
    // Where the credits are taller than the description, the room they take
    // parts the description from the steps, and the steps stay together.
    grid->setRowStretch(1, 1);
}

// The brief instructions.
void TfrmAbout::CreateSteps(QGridLayout* grid)
{
    Label6 = NewLabel("Label6", about::StepsHeading, true);
    grid->addWidget(Label6, 2, 0);
    grid->setRowMinimumHeight(3, LineGap);
    // The three lines are written out, and are not wrapped again.
    Label7 = NewLabel("Label7", about::Steps, false);
    grid->addWidget(Label7, 4, 0, 1, 2);
    grid->setRowMinimumHeight(5, GroupGap);
    Label8 = NewLabel("Label8", about::Remember, true);
    grid->addWidget(Label8, 6, 0, 1, 2);
    grid->setRowMinimumHeight(7, GroupGap);
}

// The example command line, and the Close button beside it.
void TfrmAbout::CreateCommandLineExample(QGridLayout* grid)
{
    Label11 = NewLabel("Label11", about::ExampleHeading, true);
    // Across the whole panel: beside Close it would need a second line.
    grid->addWidget(Label11, 8, 0, 1, 2);
    // A long path must not run under the Close button: the example is fitted
    // to the room before it, and shown whole as a tool tip.
    auto* example = new TExampleLine(QCoreApplication::applicationDirPath(), QDir::homePath() + "/Documents");
    Label10 = example;
    Label10->setObjectName("Label10");
    Label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label10->setForegroundRole(QPalette::Text);
    btnClose = new QPushButton(about::Close);
    btnClose->setObjectName("btnClose");
    btnClose->setMinimumWidth(75);
    btnClose->setCursor(Qt::PointingHandCursor);
    connect(btnClose, &QPushButton::clicked, this, &TfrmAbout::btnCloseClick);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(ExampleIndent, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(Label10, 1, Qt::AlignVCenter);
    row->addWidget(btnClose, 0, Qt::AlignVCenter);
    grid->addLayout(row, 9, 0, 1, 2);
    grid->setRowMinimumHeight(10, LineGap);
}

// The line that leads to the user's guide: a link that the mouse and the
// keyboard both follow.
void TfrmAbout::CreateSupportLink(QGridLayout* grid)
{
    Label5 = NewLabel("Label5", about::SupportLead, false);
    Label4 = new TLinkLabel;
    Label4->setObjectName("Label4");
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setToolTip(GuideAddress());
    connect(Label4, &QLabel::linkActivated, this, [this] { Label4Click(); });
    Label4->installEventFilter(this);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(Label5);
    row->addWidget(Label4);
    row->addStretch(1);
    grid->addLayout(row, 11, 0, 1, 2);
    grid->setRowStretch(12, 1000); // room to spare lies below the texts
}

// ---------------------------------------------------------------- fitting

void TfrmAbout::FitScreen()
{
    // Until the window manager has framed this window, the owner's frame is
    // the best guess at its frame.
    QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    FFittedFrame = frame;
    if (frame.isNull() && parentWidget() != nullptr && parentWidget()->window()->windowHandle() != nullptr)
        frame = parentWidget()->window()->windowHandle()->frameMargins();
    const QScreen* shownOn = screen();
    const QSize room = shownOn != nullptr ? shownOn->availableGeometry().size().shrunkBy(frame)
                                          : QSize(DefaultWidth, DefaultHeight);

    QLayout* texts = FPanel->layout();
    texts->activate();
    const auto textsHeight = [&](int width) {
        return texts->hasHeightForWidth() ? texts->totalHeightForWidth(width) : texts->totalSizeHint().height();
    };
    // Where the texts do not fit under the window's usual width, they take
    // the screen's whole width, and need fewer lines.
    int width = std::min(room.width(), std::max(DefaultWidth, texts->totalMinimumSize().width()));
    if (textsHeight(width) > room.height())
        width = std::max(width, room.width());
    // The gaps between the groups close up where even then the texts do not
    // fit. The rows of those gaps hold nothing else, so the height the texts
    // need either way follows from the height they need now.
    const int spacious = textsHeight(width) + (FClosedUp ? ClosingUp : 0);
    const bool closeUp = spacious > room.height();
    if (closeUp != FClosedUp) {
        FClosedUp = closeUp;
        auto* grid = static_cast<QGridLayout*>(texts);
        for (int row : GroupGapRows)
            grid->setRowMinimumHeight(row, closeUp ? LineGap : GroupGap);
    }
    const int panel = spacious - (closeUp ? ClosingUp : 0);
    int banner = std::min(BannerHeight, room.height() - panel);
    if (banner < SmallestBanner)
        banner = 0;
    const int height = std::max(banner + panel, std::min(DefaultHeight, room.height()));

    FBanner->setVisible(banner > 0);
    FBanner->setFixedHeight(banner);
    const QSize bannerSize(width, banner);
    if (banner > 0 && FBanner->pixmap().deviceIndependentSize().toSize() != bannerSize)
        FBanner->setPixmap(pictures::AboutBanner(bannerSize, palette()));
    if (size() != QSize(width, height) || minimumSize() != maximumSize())
        setFixedSize(width, height);
}

void TfrmAbout::FollowPalette()
{
    const QPalette colours = palette();
    const QSize bannerSize = FBanner->pixmap().deviceIndependentSize().toSize();
    if (!bannerSize.isEmpty())
        FBanner->setPixmap(pictures::AboutBanner(bannerSize, colours));
    Image1->setPixmap(pictures::Logo(Image1->size(), colours));
    MakeFaint(Label1, colours);
    MakeFaint(lblCredit, colours);
    // The document a rich-text label holds keeps the colour its link had when
    // it was set: it is set again in the palette's.
    Label4->setText(QStringLiteral("<a href=\"guide\" style=\"color: %1; text-decoration: none\">%2</a>")
                        .arg(colours.color(QPalette::Link).name(), QString(about::GuideLink)));
}

// ---------------------------------------------------------------- events

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Enter and Space on the link follow it, as a click does; the dialog
    // would take Enter for its Close button.
    if (watched == Label4 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Label4Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmAbout::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // a font or a text changed what the texts need
    case QEvent::Show: FitScreen(); break;
    case QEvent::Move:
    case QEvent::WindowActivate:
        // The window manager has framed the window, or put it on another
        // screen: the frame it was fitted for may be wrong.
        if (windowHandle() != nullptr && windowHandle()->frameMargins() != FFittedFrame)
            FitScreen();
        break;
    default: break;
    }
    return handled;
}

void TfrmAbout::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        FollowPalette();
}

void TfrmAbout::btnCloseClick() { accept(); }

void TfrmAbout::Label4Click()
{
    const QString guide = GuideAddress();
    if (!FDesktop.ShellOpen(guide))
        FDesktop.ShowInformation(
            this, QString::fromStdString(about::GuideUnopened(guide.toStdString(), QFileInfo::exists(guide))));
}

} // namespace kestrale
