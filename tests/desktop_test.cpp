// The window as a person meets it: on a real X server with a window manager
// (scripts/with-desktop), with the desktop's own dialogs and message boxes,
// driven by key presses that go through the X server (xdotool), so that focus,
// frames and stacking are real. Screenshots of what the person sees are left
// in the build folder.

#include "app/Batch.h"
#include "managers/CipherManager.h"
#include "managers/Registry.h"
#include "support/Looks.h"
#include "support/Program.h"
#include "support/TestData.h"
#include "ui/About.h"
#include "ui/Desktop.h"
#include "ui/Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Texts as they read when a test fails.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;

// The last paragraph of a cancel's message.
QString GoOnFrom(const QString& name)
{
    return "To go on from " + name + ", close this message and press the main window's OK button again; files "
                                     "done stay done.";
}

// ---------------------------------------------------------------- the desktop

// The output of a shell command.
std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Presses keys through the X server, into whatever window has the focus.
void Press(const std::string& keys)
{
    ASSERT_EQ(std::system(("xdotool key --delay 20 " + keys).c_str()), 0) << keys;
}

void Type(const std::string& text)
{
    const std::string quoted = "'" + text + "'"; // the tests' texts hold no quote
    ASSERT_EQ(std::system(("xdotool type --delay 5 " + quoted).c_str()), 0) << text;
}

// The title the window manager shows for a window.
std::string TitleShown(QWidget* window)
{
    return Shell("xprop -id " + std::to_string(window->winId()) + " _NET_WM_NAME | sed -e 's/^[^\"]*\"//' -e 's/\"$//'");
}

// The visible top-level windows, apart from tool tips and the like.
QWidgetList VisibleWindows()
{
    QWidgetList windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !(widget->windowType() == Qt::ToolTip))
            windows << widget;
    return windows;
}

// Runs act once a modal window of type T is up and active: inside the modal
// loop that showed it. Answers a flag that is set once act has run.
template <class T>
std::shared_ptr<bool> WhenActive(std::function<void(T*)> act)
{
    auto acted = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, acted] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible() || QApplication::activeWindow() != window)
            return;
        timer->stop();
        timer->deleteLater();
        act(window);
        *acted = true;
    });
    timer->start();
    return acted;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// A window with the frame the window manager drew around it, as the window
// manager records it. Qt measures the frame once, as the window is mapped,
// and can catch the window manager's frame before it was sized (one pixel):
// its frameGeometry() is then smaller than the window itself.
QRect FrameShown(QWidget* window)
{
    const std::string extents = Shell("xprop -id " + std::to_string(window->winId()) + " _NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) !=
        4) {
        ADD_FAILURE() << "no frame extents: " << extents;
        return {};
    }
    const qreal ratio = window->devicePixelRatio(); // the window manager counts pixels
    return window->geometry().marginsAdded(
        QMargins(qRound(left / ratio), qRound(top / ratio), qRound(right / ratio), qRound(bottom / ratio)));
}

// A picture of a window as the screen shows it, frame included, named for
// the screen and the scale it was taken at ("main-window-1280x800@2x.png";
// the default screen is not named).
void SaveWindow(const QString& name, QWidget* window)
{
    QTest::qWait(100); // painted
    const QRect frame = FrameShown(window);
    const QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString scale = qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") ? "" : "@" + qgetenv("QT_SCALE_FACTOR") + "x";
    const QString screen = qEnvironmentVariableIsEmpty("WITH_DESKTOP_SIZE") ? "" : "-" + qgetenv("WITH_DESKTOP_SIZE");
    const QString path = QString(KESTRALE_SCREENSHOT_DIR) + "/" + name + screen + scale + ".png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString() << (shot.isNull() ? ", nothing grabbed" : "") << ", frame "
                                 << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
                                 << (window->isVisible() ? "" : ", window hidden");
}

// Random text: unpredictable, and text to the check on a decryption's start.
std::string RandomText(std::size_t size)
{
    std::mt19937_64 random(test::TestSeed());
    return test::RandomText(random, size);
}

// What the program makes of plain under a pass phrase of ASCII characters.
std::string EncryptedWith(const std::string& passPhrase, std::string plain)
{
    TCipherManager manager;
    manager.InitKey(passPhrase, nullptr);
    manager.CipherObject().EncryptBuffer(plain.data(), plain.data(), static_cast<std::int64_t>(plain.size()));
    return plain;
}

class Desktop : public testing::Test {
protected:
    void SetUp() override
    {
        Window = std::make_unique<TfrmMain>();
        Window->Files().FilesAtOnce = 2; // rows at once, as on any machine with two cores
        Window->show();
        // Up, framed by the window manager and holding the focus.
        ASSERT_TRUE(WaitFor([&] {
            return Window->isActiveWindow() && !Window->windowHandle()->frameMargins().isNull() &&
                   Window->frameGeometry().size() != Window->size();
        }));
        QTest::qWait(100); // the last placement settles
    }
    void TearDown() override
    {
        Window.reset();
        EXPECT_TRUE(WaitFor([] { return VisibleWindows().isEmpty(); }, 2000)) << "a window was left behind";
    }

    QString Path(const std::string& name) const { return QString::fromStdString(Folder / name); }
    int Rows() const { return Window->ListView->topLevelItemCount(); }
    QString RowName(int row) const { return Window->ListView->topLevelItem(row)->text(TfrmMain::colFileName); }

    // Presses keys, then answers the message box that follows with Enter,
    // after checking it is the only window besides the main window. A box
    // left up a while shows whether any other window comes up over it later.
    // look, when given, sees the box first.
    QString PressAndAnswerBox(const std::string& keys, int lingerMilliseconds = 0,
                              const std::function<void(QMessageBox*)>& look = {})
    {
        ExpectActive();
        QString text;
        QWidgetList shown;
        auto answered = WhenActive<QMessageBox>([&](QMessageBox* box) {
            QTest::qWait(lingerMilliseconds);
            if (look)
                look(box);
            text = box->text() + (box->informativeText().isEmpty() ? "" : "\n" + box->informativeText());
            shown = VisibleWindows();
            Press("Return");
        });
        // A box that Enter does not close would hold the test in its loop
        // for ever: it is closed by force, and the test fails.
        bool forced = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            forced = true;
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        watchdog.start(15000);
        Press(keys);
        EXPECT_TRUE(WaitFor([&] { return (*answered && QApplication::activeModalWidget() == nullptr) || forced; },
                            20000));
        EXPECT_FALSE(forced) << "the message box did not close with Enter";
        EXPECT_EQ(shown.size(), 2) << "only the main window and the box may be up";
        return text;
    }

    // Keys go where the X server's focus is: after a dialog closes, the
    // window manager gives it back to the main window a moment later.
    void ExpectActive()
    {
        EXPECT_TRUE(WaitFor([&] { return Window->isActiveWindow(); }, 5000)) << "the main window has no focus";
    }

    test::TTempFolder Folder;
    std::unique_ptr<TfrmMain> Window;
};

// ---------------------------------------------------------------- the everyday path

TEST_F(Desktop, ListCodeDecodeFailCancelAndGoOnByKeyboard)
{
    WriteFile(Folder / "notes.txt", "my notes of the meeting on Tuesday");

    // List a file through the desktop's file dialog, typing its name.
    auto listed = WhenActive<QFileDialog>([&](QFileDialog*) {
        Type(Folder / "notes.txt");
        Press("Return");
    });
    Press("alt+d");
    ASSERT_TRUE(WaitFor([&] { return *listed && Rows() == 1; })) << "the file was not listed";
    EXPECT_EQ(RowName(0), "notes.txt");

    // Tab to the keys, type the pass phrase twice, Enter: OK.
    ExpectActive();
    Window->ListView->setFocus();
    Press("Tab");
    Type("secret");
    Press("Tab");
    Type("secret");
    EXPECT_TRUE(WaitFor([&] { return Window->edtKey2->text() == "secret"; }));
    EXPECT_EQ(Window->edtKey1->text(), "secret");
    EXPECT_EQ(PressAndAnswerBox("Return", 1000), "notes.txt was encrypted.");
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"notes_txt.zxb"});
    EXPECT_EQ(RowName(0), "notes_txt.zxb");
    SaveWindow("desktop-main-window", Window.get());

    // Enter again decrypts.
    EXPECT_EQ(PressAndAnswerBox("Return"), "notes_txt.zxb was decrypted.");
    EXPECT_EQ(ReadFile(Folder / "notes.txt"), "my notes of the meeting on Tuesday");

    // A second file whose target exists fails, and says why.
    WriteFile(Folder / "plan.txt", "the plan for the coming year");
    WriteFile(Folder / "plan_txt.zxb", "an older copy");
    Window->AddFile(Path("plan.txt"));
    Window->edtKey2->setFocus();
    const QString failure = PressAndAnswerBox("Return", 1000);
    EXPECT_TRUE(failure.startsWith(Path("plan.txt") + " could not be encrypted.\n" + Path("plan_txt.zxb") +
                                   " already exists"))
        << failure.toStdString();
    EXPECT_EQ(RowName(0), "notes.txt") << "a row done is not coded again while others wait";
    SaveWindow("desktop-main-window-after-a-failure", Window.get());

    // Once mended, OK goes on from the failed row only.
    ::unlink((Folder / "plan_txt.zxb").c_str());
    EXPECT_TRUE(PressAndAnswerBox("Return").startsWith("plan.txt was encrypted.\nnotes.txt was skipped"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"notes.txt", "plan_txt.zxb"}));

    // A large file shows its progress; Escape cancels it. The small file
    // after it ran beside it and was done long before.
    WriteFile(Folder / "large.bin", std::string(160 << 20, 'L'));
    Window->AddFile(Path("large.bin"));
    WriteFile(Folder / "after.txt", "after the large file, and done first");
    Window->AddFile(Path("after.txt"));
    bool cancelled = false;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (cancelled || Window->btnOK->text() != "Cancel" || !Exists(Folder / "after_txt.zxb"))
            return;
        cancelled = true;
        Press("Escape");
    });
    escape.start(20);
    const QString cancel = PressAndAnswerBox("Return");
    escape.stop();
    EXPECT_TRUE(cancelled) << "OK never became Cancel";
    EXPECT_EQ(cancel, "Cancelled.\nlarge.bin was cancelled and left as it was.\nafter.txt was under way, so it "
                      "was finished and encrypted.\n2 files were skipped, as they were done in an earlier run: "
                      "notes.txt and plan_txt.zxb. Rows done are coded again only once every row is done, and then "
                      "all of them are.\n\n" +
                          GoOnFrom("large.bin"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"after_txt.zxb", "large.bin", "notes.txt", "plan_txt.zxb"}));
    EXPECT_EQ(RowName(3), "after_txt.zxb");

    // OK goes on with what was left: the rows done stay done.
    EXPECT_TRUE(PressAndAnswerBox("Return").startsWith("large.bin was encrypted.\n3 files were skipped"));
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"after_txt.zxb", "large_bin.zxb", "notes.txt", "plan_txt.zxb"}));
}

// A wrong pass phrase on a large file is said at once, before any progress
// window: the box offers Decrypt anyway, and Enter answers No.
TEST_F(Desktop, AWrongPassPhraseIsSaidBeforeAnyProgressAndEnterChangesNothing)
{
    const std::string encrypted = EncryptedWith("secret", std::string(160 << 20, 'L'));
    WriteFile(Folder / "large_bin.zxb", encrypted);
    Window->AddFile(Path("large_bin.zxb"));
    Window->edtKey1->setText("wrong");
    Window->edtKey2->setText("wrong");
    Window->edtKey2->setFocus();

    bool progressShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        progressShown = progressShown || Window->pbRun->isVisible() || Window->btnOK->text() != "&OK";
    });
    watch.start(5);
    QStringList buttons;
    QString defaultButton;
    const QString said = PressAndAnswerBox("Return", 0, [&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        SaveWindow("desktop-wrong-pass-phrase", box);
    });
    watch.stop();
    EXPECT_TRUE(
        said.startsWith("large_bin.zxb was not decrypted: the pass phrase does not seem to be the one it was "
                        "encrypted with.\n"))
        << said.toStdString();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&Decrypt anyway", "&No"}));
    EXPECT_EQ(defaultButton, "&No");
    EXPECT_FALSE(progressShown) << "a progress window came up before the refusal";
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"large_bin.zxb"});
    EXPECT_EQ(ReadFile(Folder / "large_bin.zxb"), encrypted);
}

// ---------------------------------------------------------------- the keyboard

TEST_F(Desktop, EveryAcceleratorActsAtOnceAndTheMenuOpensFromTheKeyboard)
{
    WriteFile(Folder / "a.txt", "a");
    Window->AddFile(Path("a.txt"));

    // Alt+D: Add File. A mistyped name is answered by the dialog itself.
    QString mistyped;
    auto dialog = WhenActive<QFileDialog>([&](QFileDialog*) {
        auto warned = WhenActive<QMessageBox>([&](QMessageBox* box) {
            mistyped = box->text();
            Press("Return");
        });
        Type(Folder / "a.txtt");
        Press("Return");
        WaitFor([&] { return *warned; });
        WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        Press("Escape");
    });
    Press("alt+d");
    EXPECT_TRUE(WaitFor([&] { return *dialog && QApplication::activeModalWidget() == nullptr; }))
        << "Alt+D did not open Add File";
    EXPECT_TRUE(mistyped.contains("a.txtt")) << mistyped.toStdString();
    EXPECT_EQ(Rows(), 1);

    // About opens in the middle of the screen, wherever the main window is.
    ExpectActive();
    Window->move(0, 0);
    std::string aboutTitle;
    QRect aboutPlace;
    const QRect screen = Window->screen()->availableGeometry();
    auto about = WhenActive<TfrmAbout>([&](TfrmAbout* window) {
        aboutTitle = TitleShown(window);
        WaitFor([&] { return (FrameShown(window).center() - screen.center()).manhattanLength() <= 2; }, 3000);
        aboutPlace = FrameShown(window);
        SaveWindow("desktop-about-window", window);
        Press("Escape");
    });
    Press("alt+a");
    ASSERT_TRUE(WaitFor([&] { return *about && frmAbout() == nullptr; })) << "Alt+A did not open About";
    EXPECT_EQ(aboutTitle, "About");
    EXPECT_LE((aboutPlace.center() - screen.center()).manhattanLength(), 2) << "About is centred on the screen";

    Window->edtKey1->clear();
    EXPECT_EQ(PressAndAnswerBox("alt+o"), "Please enter an encryption key.");
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == Window->edtKey1; }, 2000));

    // Tab order: the keys, the buttons, the toolbar, the list.
    QWidget* const order[] = {Window->edtKey2, Window->btnAbout, Window->btnOK,  Window->btnClose,
                              Window->sbAdd,   Window->sbRemove, Window->sbOpen, Window->ListView};
    for (QWidget* next : order) {
        Press("Tab");
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == next; }, 2000))
            << "Tab did not reach " << next->objectName().toStdString();
    }

    // Shift+F10 opens the list's menu at the current row.
    Window->ListView->setCurrentItem(Window->ListView->topLevelItem(0));
    ExpectActive();
    Press("shift+F10");
    EXPECT_TRUE(WaitFor([&] { return Window->PopupMenu1->isVisible(); })) << "no menu";
    Press("Escape");
    EXPECT_TRUE(WaitFor([&] { return !Window->PopupMenu1->isVisible(); }));

    // Alt+R removes the selected row; Alt+C closes the window.
    Window->ListView->topLevelItem(0)->setSelected(true);
    ExpectActive();
    Press("alt+r");
    EXPECT_TRUE(WaitFor([&] { return Rows() == 0; })) << "Alt+R did not remove";
    Press("alt+c");
    EXPECT_TRUE(WaitFor([&] { return !Window->isVisible(); })) << "Alt+C did not close";
}

// ---------------------------------------------------------------- the place

TEST_F(Desktop, TheWindowHasItsOuterSizeOnTheScreenWithItsFrame)
{
    const QRect screen = Window->screen()->availableGeometry();
    const QSize expected(517, std::min(585, screen.height()));
    WaitFor([&] { return Window->frameGeometry().size() == expected; }, 3000);
    const QRect outer = Window->frameGeometry();
    EXPECT_TRUE(screen.contains(outer)) << "title bar and buttons must be on the screen";
    if (screen.height() >= 585) {
        EXPECT_EQ(outer.size(), QSize(517, 585));
        EXPECT_LE((outer.center() - screen.center()).manhattanLength(), 2);
    } else {
        EXPECT_EQ(outer.size(), QSize(517, screen.height()));
    }

    // Maximised, the banner, the key fields and the path column follow.
    Window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return Window->width() > 517 + 100; }));
    QTest::qWait(200);
    EXPECT_EQ(Window->findChild<QLabel*>("imgBanner")->pixmap().deviceIndependentSize().width(), Window->width());
    EXPECT_GT(Window->edtKey1->width(), 493 + 100);
    EXPECT_GT(Window->ListView->columnWidth(TfrmMain::colLocation), 119 + 100);
}

// ---------------------------------------------------------------- what the rows and the messages say

// A row done that OK passes over says so before OK, and the outcome names it:
// nobody walks away thinking it was coded.
TEST_F(Desktop, ADoneRowSaysOKSkipsItAndTheOutcomeNamesIt)
{
    const std::string text = RandomText(4096);
    WriteFile(Folder / "big_bin.zxb", EncryptedWith("secret", text));
    Window->AddFile(Path("big_bin.zxb"));
    Window->edtKey1->setText("secret");
    Window->edtKey2->setText("secret");
    Window->edtKey2->setFocus();
    EXPECT_EQ(PressAndAnswerBox("Return"), "big_bin.zxb was decrypted.");
    const auto action = [&](int row) { return Window->ListView->topLevelItem(row)->text(TfrmMain::colAction); };
    EXPECT_EQ(action(0), "Encrypt") << "every row is done: OK reverses them all";

    WriteFile(Folder / "a.txt", "a short letter");
    Window->AddFile(Path("a.txt"));
    EXPECT_EQ(action(0), "Skip (done)");
    EXPECT_EQ(action(1), "Encrypt");
    SaveWindow("desktop-main-window-skip", Window.get());
    Window->edtKey2->setFocus();
    EXPECT_EQ(PressAndAnswerBox("Return"),
              "a.txt was encrypted.\nbig.bin was skipped, as it was done in an earlier run. Rows done are coded "
              "again only once every row is done, and then all of them are.");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"a_txt.zxb", "big.bin"}));
    EXPECT_EQ(action(0), "Encrypt");
    EXPECT_EQ(action(1), "Decrypt");
}

// While files are coded, each row under way shows its own progress, a bar
// beside OK the whole run's, OK is Cancel, and no window covers the list.
// Cancelling the only row says nothing of rows after it.
TEST_F(Desktop, ARunShowsItsProgressInTheListAndOKIsItsCancel)
{
    for (const char* name : {"one.bin", "two.bin"})
        WriteFile(Folder / name, std::string(128 << 20, name[0]));
    Window->AddFiles({Path("one.bin"), Path("two.bin")});
    Window->edtKey1->setText("secret");
    Window->edtKey2->setText("secret");
    Window->edtKey2->setFocus();
    const auto progressOf = [&](int row) {
        return Window->ListView->topLevelItem(row)->data(TfrmMain::colAction, TfrmMain::ProgressRole);
    };
    bool seen = false;
    QWidgetList shown;
    std::vector<QWidget*> enabled;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen || Window->btnOK->text() != "Cancel" || !progressOf(0).isValid() || !progressOf(1).isValid() ||
            progressOf(0).toInt() == 0 || progressOf(1).toInt() == 0 || Window->pbRun->value() == 0)
            return;
        seen = true;
        shown = VisibleWindows();
        for (QWidget* widget : std::initializer_list<QWidget*>{Window->sbAdd, Window->sbRemove, Window->sbOpen,
                                                               Window->edtKey1, Window->edtKey2, Window->btnAbout,
                                                               Window->btnClose})
            if (widget->isEnabled())
                enabled.push_back(widget);
        EXPECT_TRUE(Window->pbRun->isVisible());
        SaveWindow("desktop-progress", Window.get());
    });
    watch.start(10);
    EXPECT_EQ(PressAndAnswerBox("Return"), "2 files were encrypted: one.bin and two.bin.");
    watch.stop();
    ASSERT_TRUE(seen) << "the two rows never showed their progress under a Cancel button";
    EXPECT_EQ(shown, QWidgetList{Window.get()}) << "a window came up over the list";
    EXPECT_TRUE(enabled.empty()) << enabled.front()->objectName().toStdString() << " took input during the run";
    EXPECT_EQ(Window->btnOK->text(), "&OK");
    EXPECT_FALSE(Window->pbRun->isVisible());
    EXPECT_FALSE(progressOf(0).isValid());

    // One row alone, cancelled with Escape half way.
    Window->Files().Remove({0, 1});
    while (Window->ListView->topLevelItemCount() > 0)
        delete Window->ListView->takeTopLevelItem(0);
    WriteFile(Folder / "big.bin", std::string(256 << 20, 'B'));
    Window->AddFile(Path("big.bin"));
    bool cancelled = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (cancelled || Window->btnOK->text() != "Cancel" || !progressOf(0).isValid() || progressOf(0).toInt() > 300)
            return;
        cancelled = true;
        Press("Escape");
    });
    Window->edtKey2->setFocus();
    watch.start(10);
    const QString said = PressAndAnswerBox("Return");
    watch.stop();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(said, "Cancelled.\nbig.bin was cancelled and left as it was.\n\n" + GoOnFrom("big.bin"));
    EXPECT_TRUE(Exists(Folder / "big.bin"));
    EXPECT_FALSE(Exists(Folder / "big_bin.zxb"));
}

// A folder dropped on the list stands for the files below it; for a great
// many the desktop's own box asks first, and Enter answers No.
TEST_F(Desktop, AFolderDroppedOnTheListAsksBeforeListingAGreatMany)
{
    ASSERT_EQ(::mkdir((Folder / "many").c_str(), 0700), 0);
    const std::size_t many = TFileList::FilesListedWithoutAsking + 1;
    for (std::size_t i = 0; i < many; ++i)
        WriteFile(Folder / ("many/f" + std::to_string(10000 + i)), "");
    const auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("many"))});
        QWidget* target = Window->ListView->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    };
    for (const char* keys : {"Return", "alt+l"}) {
        SCOPED_TRACE(keys);
        QString asked;
        QStringList buttons;
        auto answered = WhenActive<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            if (std::string(keys) == "Return")
                SaveWindow("desktop-many-files", box);
            Press(keys);
        });
        ExpectActive();
        QTimer::singleShot(0, drop);
        EXPECT_TRUE(WaitFor([&] { return *answered && QApplication::activeModalWidget() == nullptr; }, 20000));
        EXPECT_EQ(asked, Path("many") + " holds " + QString::number(many) +
                             " files, in it and in the folders below it. List them all?");
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"&List them all", "&No"}));
    }
    ASSERT_EQ(Rows(), static_cast<int>(many)) << "No listed some, or the second answer listed none";
    EXPECT_EQ(RowName(0), "f10000");
}

// ---------------------------------------------------------------- any screen, any theme

// On a small screen at any scale the decoration gives way before any control
// is cut (also run on a 1280x800 screen at scale 2 and a 1024x600 screen).
TEST_F(Desktop, TheWindowFitsTheScreenWithEveryControlWhole)
{
    const QRect screen = Window->screen()->availableGeometry();
    WaitFor([&] { return screen.contains(FrameShown(Window.get())); }, 3000);
    EXPECT_TRUE(screen.contains(FrameShown(Window.get())))
        << "frame " << FrameShown(Window.get()).height() << " high on a screen of " << screen.height();
    std::vector<QWidget*> controls{Window->sbAdd,   Window->sbRemove, Window->sbOpen, Window->ListView,
                                   Window->edtKey1, Window->edtKey2,  Window->btnAbout, Window->btnOK,
                                   Window->btnClose};
    for (QLabel* label : Window->findChildren<QLabel*>())
        if (label->buddy() != nullptr)
            controls.push_back(label);
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().isEmpty() ? control->metaObject()->className()
                                                     : control->objectName().toStdString());
        const QRect place(control->mapTo(Window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(Window->rect().contains(place)) << "cut by the window's edge";
        // The tool buttons' captions are set small to fit their fixed size.
        if (qobject_cast<QToolButton*>(control) == nullptr) {
            EXPECT_GE(control->height(), control->minimumSizeHint().height()) << "squeezed";
        }
    }
    EXPECT_GE(Window->ListView->viewport()->height(), 3 * Window->ListView->fontMetrics().height())
        << "no room for three rows";
    SaveWindow("desktop-main-window-fitted", Window.get());
}

// A dark palette and a 14-point font, as a person may set their desktop:
// every text keeps its height and the pictures go dark with the window.
TEST_F(Desktop, ADarkPaletteAndALargeFontKeepEveryTextWholeAndThePicturesDark)
{
    Window.reset();
    struct TTheme {
        QPalette Palette = QApplication::palette();
        QFont Font = QApplication::font();
        QString Style = QApplication::style()->name();
        ~TTheme()
        {
            QApplication::setStyle(Style);
            QApplication::setPalette(Palette);
            QApplication::setFont(Font);
        }
    } restore;
    QApplication::setStyle("Fusion");
    QApplication::setPalette(test::DarkPalette());
    QFont large = QApplication::font();
    large.setPointSize(14);
    QApplication::setFont(large);

    Window = std::make_unique<TfrmMain>();
    Window->show();
    ASSERT_TRUE(WaitFor([&] { return Window->isActiveWindow(); }));
    QTest::qWait(300);
    WriteFile(Folder / "a.txt", "a");
    Window->AddFile(Path("a.txt"));

    for (QWidget* text : std::initializer_list<QWidget*>{Window->edtKey1, Window->edtKey2, Window->btnAbout,
                                                         Window->btnOK, Window->btnClose}) {
        SCOPED_TRACE(text->objectName().toStdString());
        EXPECT_GE(text->height(), text->sizeHint().height()) << "its text is squeezed";
        EXPECT_GE(text->width(), text->sizeHint().width()) << "its text is cut";
    }
    for (QLabel* label : Window->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        }
    }

    // The pictures as the screen shows them: dark, as the window is.
    const auto lightness = [&](QWidget* widget) {
        return test::MeanLightness(Window->grab(QRect(widget->mapTo(Window.get(), QPoint(0, 0)), widget->size())).toImage());
    };
    QLabel* banner = Window->findChild<QLabel*>("imgBanner");
    ASSERT_NE(banner, nullptr);
    if (banner->isVisible()) {
        EXPECT_LT(lightness(banner), 100) << "a bright banner across a dark window";
    }
    for (QLabel* label : Window->findChildren<QLabel*>()) {
        if (label != banner && label->buddy() == nullptr && label->isVisible() && !label->pixmap().isNull()) {
            EXPECT_LT(lightness(label), 100) << "a bright strip across a dark window";
        }
    }
    SaveWindow("desktop-main-window-dark", Window.get());
}

// ---------------------------------------------------------------- small things

TEST_F(Desktop, NamesLineUpColumnsShareTheWidthAndFocusShowsWhereItIs)
{
    // Names start at the same place, badge or not.
    WriteFile(Folder / "done.txt", "done");
    WriteFile(Folder / "waiting.txt", "waiting");
    Window->AddFile(Path("done.txt"));
    Window->edtKey1->setText("k");
    Window->edtKey2->setText("k");
    Window->edtKey2->setFocus();
    PressAndAnswerBox("Return");
    Window->AddFile(Path("waiting.txt"));
    QTreeWidget* list = Window->ListView;
    const auto nameStart = [&](int row) {
        const QIcon badge = list->topLevelItem(row)->icon(TfrmMain::colFileName);
        return badge.isNull() ? 0 : badge.actualSize(list->iconSize()).width();
    };
    EXPECT_EQ(nameStart(0), nameStart(1)) << "a name with a badge starts further right";

    // Short names leave the path its room; at the narrowest width the name
    // takes no more than half, and every column stays in the list.
    const auto width = [&](int column) { return list->columnWidth(column); };
    EXPECT_GE(width(TfrmMain::colLocation), width(TfrmMain::colFileName));
    Window->resize(Window->minimumSize());
    WaitFor([&] { return Window->size() == Window->minimumSize(); }, 2000);
    QTest::qWait(100);
    const int room = list->viewport()->width() - width(TfrmMain::colIcon) - width(TfrmMain::colAction);
    EXPECT_LE(width(TfrmMain::colFileName), room / 2 + 1);
    EXPECT_GE(width(TfrmMain::colLocation), room / 2 - 1);
    Window->resize(517, 585);
    QTest::qWait(100);

    // The keyboard's focus on OK looks other than OK's default look.
    ExpectActive();
    Window->btnAbout->setFocus();
    const QImage unfocused = Window->btnOK->grab().toImage();
    Press("Tab");
    ASSERT_TRUE(WaitFor([&] { return Window->btnOK->hasFocus(); }, 2000));
    QTest::qWait(50);
    EXPECT_NE(Window->btnOK->grab().toImage(), unfocused) << "focus on OK cannot be told from its default look";

    // The list's focus covers its whole row, as its selection does.
    list->selectionModel()->setCurrentIndex(list->model()->index(0, TfrmMain::colFileName),
                                            QItemSelectionModel::NoUpdate);
    list->clearSelection();
    Window->sbOpen->setFocus();
    Press("Tab");
    ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); }, 2000));
    QTest::qWait(50);
    const QRect locationCell = list->visualRect(list->model()->index(0, TfrmMain::colLocation));
    const QImage focused = list->viewport()->grab(locationCell).toImage();
    Press("Tab");
    ASSERT_TRUE(WaitFor([&] { return !list->hasFocus(); }, 2000));
    QTest::qWait(50);
    EXPECT_NE(list->viewport()->grab(locationCell).toImage(), focused) << "the focus leaves the location out";

    // A link is refused as what it is.
    ASSERT_EQ(::symlink("waiting.txt", (Folder / "link.txt").c_str()), 0);
    QString refusal;
    auto answered = WhenActive<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        Press("Return");
    });
    QTimer::singleShot(0, [&] { Window->AddFile(Path("link.txt")); });
    EXPECT_TRUE(WaitFor([&] { return *answered && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(refusal, Path("link.txt") + " is a symbolic link; add the file it points to instead.");
}

// ---------------------------------------------------------------- the program

// Qt reads options of its own ("-reverse" mirrors every window); the window
// program's arguments are the user's files. (kestrale itself takes
// "-reverse" for options of its own, and refuses them.)
TEST_F(Desktop, ASingleArgumentDoesNotReachTheWindowLibrary)
{
    Window->hide();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(KESTRALE_WINDOW_PROGRAM, KESTRALE_WINDOW_PROGRAM, "-reverse", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string id =
        Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Kestrale$' | head -n 1");
    ASSERT_FALSE(id.empty());
    QTest::qWait(300);
    // The window as it looks: the banner's mark and name sit on the left; a
    // mirrored window has them on the right.
    const std::string geometry = Shell("xdotool getwindowgeometry --shell " + id + " | tr '\\n' ' '");
    int x = 0, y = 0, width = 0, height = 0;
    std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &width, &height);
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio(); // the X server counts pixels
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, int(x / ratio), int(y / ratio), int(width / ratio), int(height / ratio))
                             .toImage();
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(shown.isNull());
    double sum = 0;
    int dark = 0;
    for (int row = 0; row < std::min(120, shown.height()); ++row)
        for (int column = 0; column < shown.width(); ++column)
            if (qGray(shown.pixel(column, row)) < 100) {
                sum += column;
                ++dark;
            }
    ASSERT_GT(dark, 100) << "no banner found";
    EXPECT_LT(sum / dark, shown.width() / 2.0) << "the program's window is mirrored";
}

// What a file manager does ("Open with Kestrale", the desktop entry's %F) and
// what "kestrale FILE" does: the window opens with the files listed, and
// nothing is coded before the pass phrase and OK.
TEST_F(Desktop, FilesGivenToTheProgramAreListedAndCodedOnlyAtOK)
{
    Window->hide();
    const struct {
        const char* Program;
        std::vector<std::string> Files;
    } cases[] = {{KESTRALE_PROGRAM, {"one.txt"}},
                 {KESTRALE_WINDOW_PROGRAM, {"one.txt", "two.txt"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program);
        for (const auto& name : c.Files)
            WriteFile(Folder / name, "listed, not yet coded");
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(Folder.Path().c_str()) != 0)
                ::_exit(125);
            std::vector<char*> argv{const_cast<char*>(c.Program)};
            for (const auto& name : c.Files)
                argv.push_back(const_cast<char*>(name.c_str()));
            argv.push_back(nullptr);
            ::execv(c.Program, argv.data());
            ::_exit(127);
        }
        ASSERT_FALSE(Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Kestrale$' | head -n 1").empty());
        QTest::qWait(500);
        EXPECT_EQ(ReadFile(Folder / c.Files[0]), "listed, not yet coded") << "nothing is coded before OK";

        // The cursor waits in the first key field: the pass phrase twice, Enter.
        Type("secret");
        Press("Tab");
        Type("secret");
        Press("Return");
        const bool coded = WaitFor([&] {
            for (const auto& name : c.Files)
                if (Exists(Folder / name))
                    return false;
            return true;
        });
        EXPECT_TRUE(coded) << "the listed files were not coded at OK";
        // The result box is a second window of that name; Enter closes it,
        // Escape then the main window.
        const auto windowsShown = [] {
            return Shell("xdotool search --onlyvisible --name '^Kestrale$' | wc -l");
        };
        EXPECT_TRUE(WaitFor([&] { return windowsShown() == "2"; })) << "no result box";
        Press("Return");
        EXPECT_TRUE(WaitFor([&] { return windowsShown() == "1"; })) << "the result box did not close";
        Press("Escape");
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000);
        if (!ended) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the window did not close with Enter and Escape";
        for (const auto& name : Folder.Names())
            ::unlink((Folder / name).c_str());
    }
}

// A session that ends (logout: SIGTERM, then SIGHUP) or Ctrl-C in the
// terminal that started the window (SIGINT) ends the program by that signal,
// coding or idle: the file under way is left as it was, with no temporary
// file holding its plain bytes so far, and no box waits for an answer.
TEST_F(Desktop, TheProgramEndsByASignalLeavingTheSourceWholeAndNoTemporaryFile)
{
    Window->hide();
    // Decrypting it is well under way when the signal comes.
    const std::string encrypted = EncryptedWith("secret", RandomText(64 << 20));
    const struct {
        int Signal;
        const char* Name;
        bool Coding;
    } cases[] = {{SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", true},   {SIGINT, "SIGINT", true},
                 {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false}, {SIGINT, "SIGINT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Coding ? ", coding" : ", idle"));
        WriteFile(Folder / "big_bin.zxb", c.Coding ? encrypted : "encrypted");
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(Folder.Path().c_str()) != 0)
                ::_exit(125);
            ::execl(KESTRALE_WINDOW_PROGRAM, KESTRALE_WINDOW_PROGRAM, "big_bin.zxb", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string id = Shell("timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(child) +
                                     " --name '^Kestrale$' | head -n 1");
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(WaitFor([&] { return Shell("xdotool getactivewindow") == id; })) << "the window has no focus";
        // The cursor waits in the first key field: the pass phrase twice.
        Type("secret");
        Press("Tab");
        Type("secret");
        if (c.Coding) {
            Press("Return");
            // The file being written, by the program's descriptor: it has no
            // name in the folder (or a hidden one, where the file system
            // makes no files without names).
            const auto output = [&] { return test::FileOpenIn(child, Folder.Path(), "big_bin.zxb"); };
            ASSERT_TRUE(WaitFor([&] { return !output().empty(); }, 30000)) << "decryption did not start";
            // Held still, the program is seen to be under way; the signal
            // then waits for it to go on.
            ::kill(child, SIGSTOP);
            int stopped = 0;
            ASSERT_EQ(::waitpid(child, &stopped, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(stopped));
            struct stat written {};
            ASSERT_EQ(::stat(output().c_str(), &written), 0);
            ASSERT_LT(written.st_size, static_cast<off_t>(encrypted.size())) << "decryption was not under way";
            ::kill(child, c.Signal);
            ::kill(child, SIGCONT);
        } else {
            ::kill(child, c.Signal);
        }
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal)
            << "status " << status << ": not ended by the signal";
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"big_bin.zxb"}) << "a temporary file or a target was left";
        EXPECT_TRUE(ReadFile(Folder / "big_bin.zxb") == (c.Coding ? encrypted : "encrypted"))
            << "the source changed";
        for (const auto& name : Folder.Names())
            ::unlink((Folder / name).c_str());
    }
}

// ---------------------------------------------------------------- About

// Records what About asks the desktop to open; About asks nothing else.
class TRecordingDesktop final : public TDesktop {
  public:
    std::vector<QString> Opened;

    QStringList ChooseFiles(QWidget*, const QString&) override { return Unexpected<QStringList>("a file dialog"); }
    void ShowInformation(QWidget*, const QString&) override { Unexpected<int>("a message box"); }
    void ShowError(QWidget*, const QString&, const QString&) override { Unexpected<int>("an error box"); }
    bool AskError(QWidget*, const QString&, const QString&, const QString&) override
    {
        return Unexpected<bool>("a question");
    }
    bool Ask(QWidget*, const QString&, const QString&) override { return Unexpected<bool>("a question"); }
    bool ShellOpen(const QString& target) override
    {
        Opened.push_back(target);
        return true;
    }
    QIcon FileIcon(const QString&) override { return Unexpected<QIcon>("a file's icon"); }

  private:
    template <class T>
    static T Unexpected(const char* what)
    {
        ADD_FAILURE() << "About asked for " << what;
        return T();
    }
};

// The application's look for as long as it lives; the one before afterwards.
class TLook {
  public:
    TLook(bool dark, qreal pointSize) : FPalette(QApplication::palette()), FFont(QApplication::font())
    {
        if (dark)
            QApplication::setPalette(test::DarkPalette());
        if (pointSize > 0) {
            QFont font = FFont;
            font.setPointSizeF(pointSize);
            QApplication::setFont(font);
        }
    }
    ~TLook()
    {
        QApplication::setPalette(FPalette);
        QApplication::setFont(FFont);
    }

  private:
    QPalette FPalette;
    QFont FFont;
};

// A widget's place in its window's coordinates.
QRect InWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Shows About as the About button does (modal) and waits until the window
// manager has framed it and it has settled inside the screen.
void ShowAbout(TfrmAbout& about)
{
    about.open();
    ASSERT_TRUE(WaitFor([&] {
        return about.isActiveWindow() && !about.windowHandle()->frameMargins().isNull() &&
               about.frameGeometry().size() != about.size();
    })) << "About was not framed and active";
    const QRect available = about.screen()->availableGeometry();
    WaitFor([&] { return available.contains(FrameShown(&about)); }, 3000);
    QTest::qWait(300); // the placement's last retries
}

// On every screen, in the light look of the application and in a dark one
// with a large font, About is whole on the screen with its frame, nothing in
// it is cut or lies over anything else, its texts share one font and its
// colours come from the palette.
TEST_F(Desktop, AboutFitsTheScreenWithEveryTextWholeInAnyLook)
{
    const struct {
        const char* Name;
        bool Dark;
        qreal PointSize; // none: the application's
        const char* Shot;
    } looks[] = {
        {"the application's look", false, 0, "desktop-about-window-screen"},
        {"dark, 14 pt", true, 14, "desktop-about-window-dark"},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.Name);
        TLook applied(look.Dark, look.PointSize);
        TRecordingDesktop desktop;
        TfrmAbout about(Window.get(), desktop);
        ShowAbout(about);
        if (HasFatalFailure())
            return;
        SaveWindow(look.Shot, &about);

        const QRect available = about.screen()->availableGeometry();
        const QRect frame = FrameShown(&about);
        EXPECT_TRUE(available.contains(frame))
            << "frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
            << " on " << available.width() << "x" << available.height();

        // Every control, text and picture lies inside the window, apart
        // from the others.
        QList<QWidget*> shown;
        for (QWidget* widget : about.findChildren<QWidget*>())
            if ((qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr) &&
                widget->isVisibleTo(&about))
                shown << widget;
        EXPECT_GE(shown.size(), 11); // the texts, the logo and Close, at the least
        for (int i = 0; i < shown.size(); ++i) {
            const QRect place = InWindow(shown[i]);
            EXPECT_TRUE(about.rect().contains(place)) << shown[i]->objectName().toStdString() << " reaches out";
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(place.intersects(InWindow(shown[j])))
                    << shown[i]->objectName().toStdString() << " lies over " << shown[j]->objectName().toStdString();
        }

        // No text is cut, all are set in the application's font, and each
        // stands out from the panel it is on.
        QLabel* const texts[] = {about.Label3,  about.Label1, about.lblCredit, about.Label6, about.Label7,
                                 about.Label8,  about.Label11, about.Label10, about.Label5, about.Label4};
        const QWidget* panel = about.findChild<QWidget*>("Panel1");
        ASSERT_NE(panel, nullptr);
        const QColor ground = panel->palette().color(panel->backgroundRole());
        for (QLabel* text : texts) {
            SCOPED_TRACE(text->objectName().toStdString());
            const QSize hint = text->sizeHint();
            if (text->wordWrap())
                EXPECT_LE(text->heightForWidth(text->width()), text->height());
            else
                EXPECT_TRUE(hint.width() <= text->width() && hint.height() <= text->height())
                    << "wants " << hint.width() << "x" << hint.height() << ", has " << text->width() << "x"
                    << text->height();
            EXPECT_EQ(text->font(), QApplication::font()) << text->font().toString().toStdString();
            if (text != about.Label4) { // the link has the link's colour
                EXPECT_GE(std::abs(text->palette().color(text->foregroundRole()).lightness() - ground.lightness()),
                          60);
            }
        }
        EXPECT_EQ(ground.lightness() < 128, look.Dark) << "the panel follows the palette";

        // The link is drawn in the palette's link colour.
        const QImage link = about.Label4->grab().toImage();
        const QColor linkColour = QApplication::palette().color(QPalette::Link);
        bool linkColoured = false;
        for (int y = 0; y < link.height() && !linkColoured; ++y)
            for (int x = 0; x < link.width() && !linkColoured; ++x) {
                const QColor pixel = link.pixelColor(x, y);
                linkColoured = std::abs(pixel.red() - linkColour.red()) + std::abs(pixel.green() - linkColour.green()) +
                                   std::abs(pixel.blue() - linkColour.blue()) <=
                               30;
            }
        EXPECT_TRUE(linkColoured) << "no pixel of the link has the colour " << linkColour.name().toStdString();

        // The banner, where there is room for it, is dark in the dark look
        // and light in the light one.
        auto* banner = about.findChild<QLabel*>("imgBanner");
        ASSERT_NE(banner, nullptr);
        if (banner->isVisibleTo(&about)) {
            const int lightness = test::MeanLightness(banner->grab().toImage());
            if (look.Dark)
                EXPECT_LT(lightness, 90);
            else
                EXPECT_GT(lightness, 170);
        }
    }
}

// The guide's link is reached with Tab, shows that it has the focus, and
// Enter, the keypad's Enter and Space open the guide as a click does, leaving
// the window open.
TEST_F(Desktop, AboutsLinkIsReachedAndOpenedByKeyboard)
{
    TRecordingDesktop desktop;
    TfrmAbout about(Window.get(), desktop);
    ShowAbout(about);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(QApplication::focusWidget(), about.btnClose) << "Enter at once closes About";
    const QImage unfocused = about.Label4->grab().toImage();

    Press("Tab");
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == about.Label4; }, 2000))
        << "Tab did not reach the link";
    QTest::qWait(100);
    EXPECT_NE(about.Label4->grab().toImage(), unfocused) << "the link does not show that it has the focus";
    SaveWindow("desktop-about-window-link-focused", &about);

    std::size_t opened = 0;
    for (const char* key : {"Return", "KP_Enter", "space"}) {
        SCOPED_TRACE(key);
        Press(key);
        EXPECT_TRUE(WaitFor([&] { return desktop.Opened.size() == opened + 1; }, 2000)) << "the guide did not open";
        opened = desktop.Opened.size();
        EXPECT_TRUE(about.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), about.Label4);
    }
    QTest::qWait(200); // no second opening trails behind
    ASSERT_EQ(desktop.Opened.size(), 3u);
    for (const QString& target : desktop.Opened)
        EXPECT_EQ(target, TfrmAbout::GuideAddress());

    // On round to Close, which Enter presses.
    Press("Tab");
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == about.btnClose; }, 2000));
    Press("Return");
    EXPECT_TRUE(WaitFor([&] { return !about.isVisible(); }, 2000)) << "Enter on Close did not close About";
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_EQ(desktop.Opened.size(), 3u);
}

} // namespace
} // namespace kestrale

int main(int argc, char** argv)
{
    // Listing the tests needs no desktop.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--gtest_list_tests") {
            testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    // "--scale=2" runs the tests at that scale factor; "--desktop-size=WxH"
    // is the screen scripts/with-desktop made for them.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--scale=", 0) == 0)
            qputenv("QT_SCALE_FACTOR", QByteArray(argv[i] + 8));
        if (std::string(argv[i]).rfind("--desktop-size=", 0) == 0)
            qputenv("WITH_DESKTOP_SIZE", QByteArray(argv[i] + 15));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("these tests need a desktop: run them under scripts/with-desktop\n");
        return 1;
    }
    kestrale::StartEngine();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName("Kestrale");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
