#include "ui/About.h"

#include "Version.h"
#include "ui/Desktop.h"
#include "ui/Pictures.h"
#include "ui/Placement.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

namespace kestrale {

namespace {

// A 15-pixel character cell, as the layout was drawn for: a 12-pixel em.
QFont DescriptiveFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QFont SmallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    return font;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& place, bool wrapped)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(DescriptiveFont());
    label->setWordWrap(wrapped);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (place.size().isValid())
        label->setGeometry(place);
    else {
        label->move(place.topLeft());
        label->adjustSize();
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

// The window and its panel are white, as the banner is.
QPalette White(QPalette palette)
{
    palette.setColor(QPalette::Window, Qt::white);
    return palette;
}

void MakeGrey(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    widget->setPalette(palette);
}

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
    QFrame* panel = CreatePanel();
    CreateDescription(panel);
    CreateSteps(panel);
    CreateCommandLineExample(panel);
    CreateSupportLink(panel);
}

// ---------------------------------------------------------------- building

void TfrmAbout::SetUpWindow()
{
    setObjectName("frmAbout");
    setWindowTitle("About");
    // A small caption with a close box and nothing else: it cannot be resized.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(594, 340);
    CentreOnScreenWhenShown(this); // on the screen, as the main window is
    setAutoFillBackground(true);
    setPalette(White(palette()));
}

void TfrmAbout::CreateBanner()
{
    auto* banner = new QLabel(this);
    banner->setObjectName("imgBanner");
    banner->setGeometry(0, 0, 594, 89);
    banner->setPixmap(pictures::AboutBanner(QSize(594, 89)));
}

QFrame* TfrmAbout::CreatePanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setGeometry(0, 89, 594, 340 - 89);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken); // a lowered edge
    panel->setAutoFillBackground(true);
    panel->setPalette(White(panel->palette()));
    return panel;
}

// What the program is, its logo, version and credits.
void TfrmAbout::CreateDescription(QFrame* panel)
{
    Label3 = NewLabel(panel, "Label3",
                      "Kestrale is an award winning 448 bit blowfish encryption/decryption tool. It may be "
                      "unlawful using this software in some countries, please check before using.  ",
                      QRect(8, 8, 445, 48), true);
    Image1 = new QLabel(panel);
    Image1->setObjectName("Image1");
    Image1->setGeometry(473, 8, 105, 45);
    Image1->setPixmap(pictures::Logo(QSize(105, 45)));

    Label1 = new QLabel("Version " KESTRALE_VERSION ".", panel);
    Label1->setObjectName("Label1");
    Label1->setFont(SmallFont());
    Label1->move(498, 52);
    Label1->adjustSize();
    MakeGrey(Label1);
    lblCredit = new QLabel("Blowfish and SHA-1\nbuilt with Qt 6", panel);
    lblCredit->setObjectName("lblCredit");
    lblCredit->setFont(SmallFont());
    lblCredit->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblCredit->setGeometry(468, 65, 110, 28);
    MakeGrey(lblCredit);
}

// The brief instructions.
void TfrmAbout::CreateSteps(QFrame* panel)
{
    Label6 = NewLabel(panel, "Label6", "Follow the simple steps below to encrypt or decrypt a file.",
                      QRect(8, 65, -1, -1), false);
    Label7 = NewLabel(panel, "Label7",
                      "         1. Browse for file(s) to encrypt/decrypt.\r\n"
                      "         2. Enter encryption/decryption key.\r\n"
                      "         3. Click OK to encrypt/decrypt the file(s).",
                      QRect(8, 85, 259, 48), true);
    // The three lines are written out; a wider font than the layout was drawn
    // for must not cut them.
    Label7->setWordWrap(false);
    Label7->resize(std::max(259, Label7->sizeHint().width()), 48);
    Label8 = NewLabel(panel, "Label8",
                      "Remember not to rename the encryted file and to keep your key secure as you will need it "
                      "to unencrypt the file.",
                      QRect(8, 146, 487, 32), true);
}

// The example command line, and the Close button beside it.
void TfrmAbout::CreateCommandLineExample(QFrame* panel)
{
    Label11 = NewLabel(panel, "Label11", "Example of calling kestrale from the command line",
                       QRect(8, 189, -1, -1), false);
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString documentFolder = QDir::homePath() + "/Documents";
    Label10 = NewLabel(panel, "Label10", QString(), QRect(28, 208, -1, -1), false);
    Label10->setFont(QApplication::font());
    // A long path must not run under the Close button: the example is fitted
    // before it, and shown whole as a tool tip.
    const int room = 503 - 8 - 28;
    Label10->setText(ExampleCommandLine(programFolder, documentFolder, Label10->fontMetrics(), room));
    Label10->setToolTip(ExampleCommandLine(programFolder, documentFolder));
    Label10->adjustSize();

    btnClose = new QPushButton("&Close", panel);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(503, 197, 75, 25);
    btnClose->setCursor(Qt::PointingHandCursor);
    connect(btnClose, &QPushButton::clicked, this, &TfrmAbout::btnCloseClick);
}

// The line that leads to the user's guide.
void TfrmAbout::CreateSupportLink(QFrame* panel)
{
    Label5 = NewLabel(panel, "Label5", "for support and updates, visit us at", QRect(8, 229, -1, -1), false);
    // Wider fonts than the layout was drawn for must not run into the link.
    Label4 = NewLabel(panel, "Label4", "the Kestrale user's guide",
                      QRect(std::max(215, Label5->geometry().right() + 5), 229, -1, -1), false);
    QPalette link = Label4->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(link);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setToolTip(GuideAddress());
    Label4->installEventFilter(this);
}

// ---------------------------------------------------------------- events

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::btnCloseClick() { accept(); }

void TfrmAbout::Label4Click()
{
    FDesktop.ShellOpen(GuideAddress());
}

} // namespace kestrale
