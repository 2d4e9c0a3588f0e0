// The main window and the About window, driven through their real widgets on
// the offscreen platform. The desktop (dialogs, message boxes, the shell) is
// replaced by a recording fake.

#include "Version.h"
#include "app/Batch.h"
#include "app/Cryptor.h"
#include "os/Seam.h"
#include "runtime/Text.h"
#include "ui/Desktop.h"
#include "support/Looks.h"
#include "support/Program.h"
#include "support/TestData.h"
#include "ui/About.h"
#include "ui/Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <fstream>
#include <functional>
#include <optional>

// Texts as they read when a test fails.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrale {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;

struct TMessage {
    bool Error;
    QString Text;
    QString Detail;
};

class TFakeDesktop final : public TDesktop {
public:
    std::deque<QStringList> Answers; // what the file dialog returns, in turn; empty is cancelled
    std::vector<QString> Folders;    // where the file dialog opened, in turn
    std::vector<TMessage> Messages;
    std::vector<QString> Opened;
    bool CanOpen = true;
    std::vector<QString> Actions; // offered by the error boxes that asked
    bool ChooseAction = false;    // what those boxes answer
    std::function<void()> OnFileIcon;
    std::function<void()> OnMessage; // as any message box is shown

    QStringList ChooseFiles(QWidget*, const QString& folder) override
    {
        Folders.push_back(folder);
        if (Answers.empty())
            return {};
        const QStringList answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowInformation(QWidget*, const QString& text) override { Shown({false, text, {}}); }
    void ShowError(QWidget*, const QString& text, const QString& detail) override
    {
        Shown({true, text, detail});
    }
    bool AskError(QWidget*, const QString& text, const QString& detail, const QString& action) override
    {
        Shown({true, text, detail});
        Actions.push_back(action);
        return ChooseAction;
    }
    bool Ask(QWidget*, const QString& text, const QString& action) override
    {
        Shown({false, text, {}});
        Actions.push_back(action);
        return ChooseAction;
    }
    bool ShellOpen(const QString& target) override
    {
        Opened.push_back(target);
        return CanOpen;
    }
    QIcon FileIcon(const QString& fileName) override
    {
        if (OnFileIcon)
            OnFileIcon();
        return ShellFileIcon(fileName);
    }

  private:
    void Shown(TMessage message)
    {
        Messages.push_back(std::move(message));
        if (OnMessage)
            OnMessage();
    }
};

// The last paragraph but the notes of a failure's message.
QString GoOnFrom(const QString& name)
{
    return "\n\nOnce the cause is mended, close this message and press the main window's OK button again to go on "
           "from " +
           name + "; files done stay done.";
}
const QString Skipped = " Rows done are coded again only once every row is done, and then all of them are.";

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // One file after the other: which row a step or a Cancel lands on is
        // then the same on any machine. Rows at once are the batch's tests.
        Window = std::make_unique<TfrmMain>(nullptr, &Fake);
        Window->Files().FilesAtOnce = 1;
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // Under a window manager the window is placed once its frame is known,
        // and it is active (so that a widget can hold the focus) only once the
        // manager has given it the focus, which may come after it is exposed.
        // A busy machine may take seconds to frame it; the wait ends as soon as it is.
        (void)QTest::qWaitFor([&] { return Window->frameGeometry().size() == QSize(517, 585); }, 20000);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get())) << "the window never got the focus";
    }
    void TearDown() override
    {
        Window.reset();
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
    }

    QString Path(const std::string& name) const { return QString::fromStdString(Folder / name); }
    void Add(const QString& path)
    {
        Fake.Answers.push_back({path});
        Window->sbAdd->click();
    }
    QTreeWidgetItem* Row(int i) const { return Window->ListView->topLevelItem(i); }
    int Rows() const { return Window->ListView->topLevelItemCount(); }
    void TypeKeys(const QString& first, const QString& second)
    {
        Window->edtKey1->clear();
        Window->edtKey2->clear();
        QTest::keyClicks(Window->edtKey1, first);
        QTest::keyClicks(Window->edtKey2, second);
    }
    void ExpectOnlyMessage(const QString& text, QWidget* focus)
    {
        ASSERT_EQ(Fake.Messages.size(), 1u);
        EXPECT_FALSE(Fake.Messages[0].Error);
        EXPECT_EQ(Fake.Messages[0].Text, text);
        EXPECT_EQ(QApplication::focusWidget(), focus);
        Fake.Messages.clear();
    }

    test::TTempFolder Folder;
    TFakeDesktop Fake;
    std::unique_ptr<TfrmMain> Window;
};

// ---------------------------------------------------------------- the window

TEST_F(MainWindow, IsBuiltAsDescribed)
{
    TfrmMain& w = *Window;
    EXPECT_EQ(w.objectName(), "frmMain");
    EXPECT_EQ(w.windowTitle(), "Kestrale");
    EXPECT_EQ(w.frameGeometry().size(), QSize(517, 585));

    const struct {
        const char* Name;
        QString Caption;
        QString Hint;
        bool Enabled;
    } tools[] = {{"sbAdd", "A&dd File", "Add a new file", true},
                 {"sbRemove", "&Remove File", "Remove selected file(s)", false},
                 {"sbOpen", "O&pen File", "Open selected file(s)", false}};
    for (const auto& t : tools) {
        auto* button = w.findChild<QToolButton*>(t.Name);
        ASSERT_NE(button, nullptr) << t.Name;
        EXPECT_EQ(button->text(), t.Caption);
        EXPECT_EQ(button->toolTip(), t.Hint);
        EXPECT_EQ(button->isEnabled(), t.Enabled);
        EXPECT_EQ(button->size(), QSize(67, 51));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_TRUE(button->autoRaise());
        EXPECT_FALSE(button->icon().isNull());
    }
    for (const char* name : {"btnAbout", "btnOK", "btnClose"}) {
        auto* button = w.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(w.btnAbout->text(), "&About");
    EXPECT_EQ(w.btnOK->text(), "&OK");
    EXPECT_EQ(w.btnClose->text(), "&Close");
    EXPECT_TRUE(w.btnOK->isDefault());

    auto* list = w.findChild<QTreeWidget*>("ListView");
    ASSERT_EQ(list, w.ListView);
    const QStringList captions{"", "File Name", "Action", "File Location"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(list->headerItem()->text(c), captions[c]);
    // The columns share the list's width; the location, which tells the rows
    // of a folder apart by their ends, has at least the name's share.
    int widths = 0;
    for (int c = 0; c < 4; ++c)
        widths += list->columnWidth(c);
    EXPECT_EQ(widths, list->viewport()->width());
    EXPECT_EQ(list->columnWidth(TfrmMain::colIcon), 20);
    EXPECT_GE(list->columnWidth(TfrmMain::colAction), list->fontMetrics().horizontalAdvance("Action"));
    EXPECT_GE(list->columnWidth(TfrmMain::colLocation), list->columnWidth(TfrmMain::colFileName));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_EQ(Rows(), 0);

    for (QLineEdit* key : {w.edtKey1, w.edtKey2}) {
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        EXPECT_EQ(key->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, key), '*');
        EXPECT_NEAR(key->width(), 493, 4) << "in a 517-pixel window, less a frame";
        EXPECT_TRUE(key->text().isEmpty());
    }
    EXPECT_EQ(w.findChild<QLineEdit*>("edtKey1"), w.edtKey1);

    // Keyboard focus: list, both keys, About, OK, Close, the toolbar (its
    // enabled buttons) and round again.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.ListView);
    QWidget* expected[] = {w.edtKey1, w.edtKey2, w.btnAbout, w.btnOK, w.btnClose, w.sbAdd, w.ListView};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }

    QStringList items;
    for (QAction* action : w.PopupMenu1->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"&Add File", "&Remove File", "-", "&Open File"}));
    ASSERT_GE(w.ImageList().size(), 4u);

    // Pictures of the README and of tests are rendered from here.
    EXPECT_TRUE(w.grab().save(QString(KESTRALE_SCREENSHOT_DIR) + "/main-window.png"));
}

TEST_F(MainWindow, TheEscapeKeyAndCloseEndTheWindow)
{
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    EXPECT_FALSE(Window->isVisible());
    Window->show();
    Window->btnClose->click();
    EXPECT_FALSE(Window->isVisible());
}

// ---------------------------------------------------------------- the list

TEST_F(MainWindow, AddListsAFileOnceAndOnlyWhenItExists)
{
    WriteFile(Folder / "plan.txt", "plan");
    WriteFile(Folder / "plan_txt.zxb", "coded");
    WriteFile(Folder / "UPPER.ZXB", "coded");
    Add(Path("plan.txt"));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0)->text(0), "");
    EXPECT_EQ(Row(0)->text(1), "plan.txt");
    EXPECT_EQ(Row(0)->text(2), "Encrypt");
    EXPECT_EQ(Row(0)->text(3), Path("plan.txt"));
    EXPECT_EQ(Row(0)->data(0, TfrmMain::ImageIndexRole).toInt(), 4) << "after the list's own four pictures";
    EXPECT_TRUE(Window->sbRemove->isEnabled());
    EXPECT_TRUE(Window->sbOpen->isEnabled());

    Add(Path("plan.txt"));      // listed already: passed over
    Fake.Answers.push_back({}); // cancelled
    Window->Add1->trigger();
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(Fake.Messages.empty());
    Add(Path("missing.txt"));
    ExpectOnlyMessage(Path("missing.txt") + " does not exist.", Window->ListView);

    // Several at once; the dialog opens where the last file was added.
    Fake.Answers.push_back({Path("plan_txt.zxb"), Path("UPPER.ZXB")});
    Window->sbAdd->click();
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Fake.Folders.back(), QString::fromStdString(Folder.Path()));
    EXPECT_EQ(Fake.Folders.front(), "") << "the first dialog opens where the desktop chooses";
    EXPECT_EQ(Row(1)->text(2), "Decrypt");
    EXPECT_EQ(Row(2)->text(2), "Decrypt") << "the job decrypts any letter case of .zxb";
    EXPECT_EQ(Window->ImageList().size(), 7u) << "one more picture for every row added";
}

TEST_F(MainWindow, RemoveAndOpenNeedASelectionAlsoFromTheMenuAndTheDoubleClick)
{
    // In an empty list the menu items and the double click still run.
    Window->Remove1->trigger();
    ExpectOnlyMessage("Please select a file to remove.", Window->ListView);
    Window->Open1->trigger();
    ExpectOnlyMessage("Please select a file to open.", Window->ListView);
    Window->ListViewDblClick();
    ExpectOnlyMessage("Please select a file to open.", Window->ListView);
    // A double click on an empty part of the list is Open too.
    QTest::mouseDClick(Window->ListView->viewport(), Qt::LeftButton, {}, QPoint(60, 120));
    ExpectOnlyMessage("Please select a file to open.", Window->ListView);

    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        WriteFile(Folder / name, name);
        Add(Path(name));
    }
    Window->sbRemove->click();
    ExpectOnlyMessage("Please select a file to remove.", Window->ListView);

    Row(0)->setSelected(true);
    Row(2)->setSelected(true);
    Window->sbOpen->click();
    EXPECT_EQ(Fake.Opened, (std::vector<QString>{Path("c.txt"), Path("a.txt")})) << "last row first";
    EXPECT_TRUE(Fake.Messages.empty());
    Fake.CanOpen = false; // no program for the type
    Window->Open1->trigger();
    ExpectOnlyMessage("No program is set to open " + Path("c.txt") + ".\nNo program is set to open " +
                          Path("a.txt") + ".",
                      Window->ListView);
    Window->sbRemove->click();
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0)->text(1), "b.txt");
    EXPECT_EQ(Row(1)->text(1), "d.txt");

    // The Delete key removes like Remove.
    Row(1)->setSelected(true);
    Window->ListView->setFocus();
    QTest::keyClick(Window->ListView, Qt::Key_Delete);
    ASSERT_EQ(Rows(), 1);
    Row(0)->setSelected(true);
    Window->Remove1->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Window->sbRemove->isEnabled());
    EXPECT_FALSE(Window->sbOpen->isEnabled());
    EXPECT_TRUE(Fake.Messages.empty());
}

TEST_F(MainWindow, DroppedFilesAreAddedByTheRulesOfAdd)
{
    WriteFile(Folder / "one.txt", "1");
    WriteFile(Folder / "two.txt", "2");
    ASSERT_EQ(::mkdir((Folder / "folder").c_str(), 0700), 0);
    Add(Path("one.txt"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("one.txt")), QUrl::fromLocalFile(Path("two.txt")),
                  QUrl::fromLocalFile(Path("gone.txt")), QUrl::fromLocalFile(Path("folder"))});
    QWidget* target = Window->ListView->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(1)->text(3), Path("two.txt"));
    // What cannot be coded is said at once, in one box, not at OK.
    ExpectOnlyMessage(Path("gone.txt") + " does not exist.\n" + Path("folder") +
                          " holds no file to list (links are not followed).",
                      Window->ListView);
}

// A folder given to the list stands for every file below it, in name order,
// without following links; a great many are listed only when the user says
// so.
TEST_F(MainWindow, AFolderListsTheFilesBelowItAskingFirstWhenThereAreMany)
{
    for (const char* name : {"docs", "docs/b", "docs/a", "many"})
        ASSERT_EQ(::mkdir((Folder / name).c_str(), 0700), 0);
    for (const char* name : {"docs/z.txt", "docs/b/y_txt.zxb", "docs/a/x.txt", "outside.txt"})
        WriteFile(Folder / name, name);
    ASSERT_EQ(::symlink("../outside.txt", (Folder / "docs/link.txt").c_str()), 0);
    Add(Path("docs"));
    EXPECT_TRUE(Fake.Messages.empty());
    std::vector<QString> listed;
    for (int i = 0; i < Rows(); ++i)
        listed.push_back(Row(i)->text(3));
    EXPECT_EQ(listed, (std::vector<QString>{Path("docs/a/x.txt"), Path("docs/b/y_txt.zxb"), Path("docs/z.txt")}));
    EXPECT_EQ(Row(1)->text(2), "Decrypt");

    const std::size_t many = TFileList::FilesListedWithoutAsking + 1;
    for (std::size_t i = 0; i < many; ++i)
        WriteFile(Folder / ("many/f" + std::to_string(i)), "");
    Fake.ChooseAction = false;
    Add(Path("many"));
    ExpectOnlyMessage(Path("many") + " holds " + QString::number(many) +
                          " files, in it and in the folders below it. List them all?",
                      Window->ListView);
    EXPECT_EQ(Fake.Actions, std::vector<QString>{"&List them all"});
    EXPECT_EQ(Rows(), 3) << "No lists none of them";
    Fake.ChooseAction = true;
    Add(Path("many"));
    Fake.Messages.clear();
    EXPECT_EQ(Rows(), static_cast<int>(3 + many));
}

// ---------------------------------------------------------------- OK

TEST_F(MainWindow, OKRefusesAnEmptyListAnEmptyKeyAndKeysThatDiffer)
{
    Window->btnOK->click();
    ExpectOnlyMessage("Please add at least one file to the list by clicking the add button.", Window->ListView);
    WriteFile(Folder / "plan.txt", "plan");
    Add(Path("plan.txt"));
    Window->btnOK->click();
    ExpectOnlyMessage("Please enter an encryption key.", Window->edtKey1);
    TypeKeys("secret", "");
    Window->btnOK->click();
    ExpectOnlyMessage("The verification key does not match the key.", Window->edtKey2);
    TypeKeys("secret", "Secret");
    Window->btnOK->click();
    ExpectOnlyMessage("The verification key does not match the key.", Window->edtKey2);
    EXPECT_EQ(ReadFile(Folder / "plan.txt"), "plan");
}

TEST_F(MainWindow, OKEncryptsTheListAndASecondRunDecryptsIt)
{
    WriteFile(Folder / "plan.txt", "the plan for the coming year");
    WriteFile(Folder / "notes.md", "notes taken at the meeting");
    Add(Path("plan.txt"));
    Add(Path("notes.md"));
    TypeKeys("secret", "secret");
    QTest::keyClick(Window->edtKey2, Qt::Key_Return); // Enter presses OK
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text, "2 files were encrypted: plan.txt and notes.md.");
    EXPECT_FALSE(Fake.Messages[0].Error);
    Fake.Messages.clear();
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"notes_md.zxb", "plan_txt.zxb"}));
    EXPECT_EQ(Row(0)->text(1), "plan_txt.zxb");
    EXPECT_EQ(Row(0)->text(2), "Decrypt");
    EXPECT_EQ(Row(0)->text(3), Path("plan_txt.zxb"));
    EXPECT_EQ(Row(1)->text(3), Path("notes_md.zxb"));
    EXPECT_EQ(Window->edtKey1->text(), "secret") << "the keys stay";
    EXPECT_TRUE(Window->grab().save(QString(KESTRALE_SCREENSHOT_DIR) + "/main-window-in-use.png"));

    Window->btnOK->click();
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text, "2 files were decrypted: plan_txt.zxb and notes_md.zxb.");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"notes.md", "plan.txt"}));
    EXPECT_EQ(ReadFile(Folder / "plan.txt"), "the plan for the coming year");
    EXPECT_EQ(Row(0)->text(1), "plan.txt");
    EXPECT_EQ(Row(0)->text(2), "Encrypt");
}

TEST_F(MainWindow, ARowEndingInUpperCaseZxbShowsDecryptAndIsDecrypted)
{
    WriteFile(Folder / "PLAN.TXT", "upper");
    Add(Path("PLAN.TXT"));
    TypeKeys("k", "k");
    Window->btnOK->click();
    ASSERT_TRUE(Exists(Folder / "PLAN_TXT.zxb"));
    ASSERT_EQ(::rename((Folder / "PLAN_TXT.zxb").c_str(), (Folder / "PLAN_TXT.ZXB").c_str()), 0);
    Row(0)->setSelected(true);
    Window->sbRemove->click();
    Add(Path("PLAN_TXT.ZXB"));
    EXPECT_EQ(Row(0)->text(2), "Decrypt");
    Fake.Messages.clear();
    Window->btnOK->click();
    EXPECT_EQ(ReadFile(Folder / "PLAN.TXT"), "upper");
    EXPECT_EQ(Row(0)->text(1), "PLAN.TXT");
    EXPECT_EQ(Row(0)->text(2), "Encrypt");
}

// A wrong pass phrase is said before anything is written, and offers to
// decrypt anyway, for files that really hold random bytes; No, the default,
// leaves everything as it was.
TEST_F(MainWindow, AWrongPassPhraseIsRefusedWithAnOfferToDecryptAnyway)
{
    const test::TBytes random = test::RandomBytes(5000);
    const std::string noise(random.begin(), random.end());
    const std::string letter = "a letter long enough to be judged as text\n";
    WriteFile(Folder / "noise.bin", noise);
    WriteFile(Folder / "letter.txt", letter);
    Add(Path("noise.bin"));
    Add(Path("letter.txt"));
    TypeKeys("secret", "secret");
    Window->btnOK->click();
    const auto encrypted = [&] {
        return std::vector<std::string>{ReadFile(Folder / "letter_txt.zxb"),
                                        ReadFile(Folder / "noise_bin.zxb")};
    };
    const auto before = encrypted();
    Fake.Messages.clear();

    const QString refused =
        "the pass phrase does not seem to be the one this file was encrypted with (its start "
        "decrypts to random bytes); nothing was written";
    for (const char* passPhrase : {"wrong", "secret"}) {
        SCOPED_TRACE(passPhrase);
        TypeKeys(passPhrase, passPhrase);
        Window->btnOK->click();
        // The random file is refused even under the right pass phrase; the
        // row after it does not start.
        ASSERT_EQ(Fake.Messages.size(), 1u);
        EXPECT_EQ(Fake.Messages[0].Text,
                  "noise_bin.zxb was not decrypted: the pass phrase does not seem to be the "
                  "one it was encrypted with.");
        EXPECT_EQ(Fake.Messages[0].Detail,
                  "Its start decrypts to random bytes, so nothing was written and the encrypted file is as before."
                  "\n\nletter_txt.zxb was not started.\n\nType the pass phrase again and press the main window's OK "
                  "button; or, if it really holds random data, choose Decrypt anyway: the encrypted file stays "
                  "beside what it gives.");
        EXPECT_EQ(Fake.Actions, std::vector<QString>{"&Decrypt anyway"});
        EXPECT_TRUE(Row(0)->toolTip(1).endsWith("Failed: " + refused)) << Row(0)->toolTip(1).toStdString();
        EXPECT_EQ(Row(1)->text(1), "letter_txt.zxb");
        EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"letter_txt.zxb", "noise_bin.zxb"}));
        EXPECT_EQ(encrypted(), before);
        Fake.Messages.clear();
        Fake.Actions.clear();
    }

    // Decrypt anyway decrypts the refused row alone, under the pass phrase
    // typed; OK then goes on with the rest.
    Fake.ChooseAction = true;
    Window->btnOK->click();
    ASSERT_EQ(Fake.Messages.size(), 2u);
    EXPECT_EQ(Fake.Messages[1].Text, "noise_bin.zxb was decrypted.\n\n" + Path("noise_bin.zxb") +
                                         ": kept, as the pass phrase was not checked; delete it once " +
                                         Path("noise.bin") + " is what you expected");
    EXPECT_EQ(ReadFile(Folder / "noise.bin"), noise);
    EXPECT_EQ(Row(0)->text(1), "noise.bin");
    EXPECT_EQ(Row(1)->text(1), "letter_txt.zxb");
    Fake.Messages.clear();
    Window->btnOK->click();
    EXPECT_EQ(ReadFile(Folder / "letter.txt"), letter);
    // Decrypted without a verdict, the encrypted file stays beside it.
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"letter.txt", "noise.bin", "noise_bin.zxb"}));
}

TEST_F(MainWindow, AFailingRowStopsTheRunAndIsNamedWithItsReason)
{
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
        WriteFile(Folder / name, name);
        Add(Path(name));
    }
    WriteFile(Folder / "second_txt.zxb", "an older copy");
    TypeKeys("secret", "secret");
    Window->btnOK->click();

    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_TRUE(Fake.Messages[0].Error);
    EXPECT_EQ(Fake.Messages[0].Text, Path("second.txt") + " could not be encrypted.");
    EXPECT_EQ(Fake.Messages[0].Detail, Path("second_txt.zxb") + " already exists\n\nfirst.txt was encrypted.\n"
                                                                "third.txt was not started." +
                                           GoOnFrom("second.txt"));
    EXPECT_EQ(Row(0)->text(1), "first_txt.zxb");
    EXPECT_EQ(Row(1)->text(1), "second.txt");
    EXPECT_EQ(Row(2)->text(1), "third.txt");
    EXPECT_TRUE(Row(1)->toolTip(1).endsWith("Failed: " + Path("second_txt.zxb") + " already exists"));
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"first_txt.zxb", "second.txt", "second_txt.zxb", "third.txt"}));
    EXPECT_EQ(ReadFile(Folder / "second_txt.zxb"), "an older copy");

    // Once the cause is mended, OK goes on from the failed row: the row done
    // before it is not coded back.
    ::unlink((Folder / "second_txt.zxb").c_str());
    Fake.Messages.clear();
    Window->btnOK->click();
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text,
              "2 files were encrypted: second.txt and third.txt.\nfirst_txt.zxb was skipped, as it was done in an "
              "earlier run." +
                  Skipped);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"first_txt.zxb", "second_txt.zxb", "third_txt.zxb"}));
    EXPECT_EQ(Row(0)->text(1), "first_txt.zxb");
}

// Appends to this file when the job is about to delete the second file of
// the run.
std::string FileToAppendTo;
int Deletions = 0;

void AppendBeforeTheSecondDeletion(const char* step)
{
    if (std::string(step) == "committed" && ++Deletions == 2)
        std::ofstream(FileToAppendTo, std::ios::app) << "a line written meanwhile\n";
}

TEST_F(MainWindow, AFileChangedDuringTheRunIsKeptAndSaidWithWhatWasNoticed)
{
    WriteFile(Folder / "notes.txt", "notes");
    WriteFile(Folder / ".notes_txt.zxb.kestrale-Old123.tmp", "left by a killed run");
    WriteFile(Folder / "log.txt", "a log\n");
    Add(Path("notes.txt"));
    Add(Path("log.txt"));
    FileToAppendTo = Folder / "log.txt";
    StepHook = AppendBeforeTheSecondDeletion;
    TypeKeys("k", "k");
    Window->btnOK->click();
    StepHook = nullptr;

    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_TRUE(Fake.Messages[0].Error);
    EXPECT_EQ(Fake.Messages[0].Text, Path("log.txt") + " could not be encrypted.");
    EXPECT_EQ(Fake.Messages[0].Detail, "changed while it was being coded; both files were kept\n\nnotes.txt was "
                                       "encrypted." +
                                           GoOnFrom("log.txt") +
                                           "\n\n" + Path(".notes_txt.zxb.kestrale-Old123.tmp") +
                                           ": removed, left behind by a run that was stopped (it may have held "
                                           "plain data)");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"log.txt", "log_txt.zxb", "notes_txt.zxb"}));
    EXPECT_EQ(ReadFile(Folder / "log.txt"), "a log\na line written meanwhile\n");
}

TEST_F(MainWindow, AListedFileDeletedMeanwhileFailsWithNoSuchFile)
{
    WriteFile(Folder / "gone.txt", "soon gone");
    Add(Path("gone.txt"));
    ::unlink((Folder / "gone.txt").c_str());
    TypeKeys("k", "k");
    Window->btnOK->click();
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_TRUE(Fake.Messages[0].Error);
    EXPECT_EQ(Fake.Messages[0].Detail, "No such file or directory" + GoOnFrom("gone.txt"));
    EXPECT_TRUE(Folder.Names().empty());
}

TEST_F(MainWindow, CancelStopsTheRunCleanlyAndKeepsWhatWasDone)
{
    WriteFile(Folder / "done.txt", "done first");
    WriteFile(Folder / "kept.txt", test::ReadFile(Folder / "done.txt") + std::string(20000, 'x'));
    Add(Path("done.txt"));
    Add(Path("kept.txt"));
    TypeKeys("k", "k");
    // Cancel arrives while the first row is being rewritten, that is after the
    // first file and before the second.
    Fake.OnFileIcon = [&] { Window->Files().Cancel(); };
    Window->btnOK->click();
    Fake.OnFileIcon = nullptr;

    ExpectOnlyMessage("Cancelled.\ndone.txt was encrypted.\nkept.txt was not started.\n\nTo go on from kept.txt, "
                      "close this message and press the main window's OK button again; files done stay done.",
                      QApplication::focusWidget());
    EXPECT_EQ(Row(0)->text(1), "done_txt.zxb");
    EXPECT_EQ(Row(1)->text(1), "kept.txt");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"done_txt.zxb", "kept.txt"}));

    // OK goes on with the cancelled row alone.
    Window->btnOK->click();
    ExpectOnlyMessage("kept.txt was encrypted.\ndone_txt.zxb was skipped, as it was done in an earlier run." + Skipped,
                      QApplication::focusWidget());
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"done_txt.zxb", "kept_txt.zxb"}));
}

// While a run goes, nothing of the window changes the list under it, and the
// window's close box is the run's Cancel: the outcome is said before the
// window may go.
TEST_F(MainWindow, WhileARunGoesTheListTakesNothingAndTheCloseBoxCancels)
{
    WriteFile(Folder / "done.txt", "done first");
    WriteFile(Folder / "kept.txt", "kept as it was");
    WriteFile(Folder / "late.txt", "added too late");
    Add(Path("done.txt"));
    Add(Path("kept.txt"));
    TypeKeys("k", "k");
    bool tried = false;
    Fake.OnFileIcon = [&] {
        if (tried)
            return;
        tried = true;
        Window->AddFile(Path("late.txt"));
        Row(1)->setSelected(true);
        Window->sbRemoveClick();
        Window->close();
    };
    Window->btnOK->click();
    Fake.OnFileIcon = nullptr;
    ASSERT_TRUE(tried);
    EXPECT_TRUE(Window->isVisible()) << "the window went with a run under way";
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_TRUE(Fake.Messages[0].Text.startsWith("Cancelled.\n")) << Fake.Messages[0].Text.toStdString();
    EXPECT_EQ(Rows(), 2) << "the list changed under the run";
    EXPECT_EQ(Window->Files().Rows().size(), 2u);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"done_txt.zxb", "kept.txt", "late.txt"}));
    Window->close();
    EXPECT_FALSE(Window->isVisible()) << "once the run is over the close box closes";
}

// The whole application shows it is busy while rows run, and no longer once
// the outcome is shown.
TEST_F(MainWindow, TheWaitCursorShowsWhileRowsRunAndGoesBeforeTheOutcome)
{
    WriteFile(Folder / "a.txt", "a");
    Add(Path("a.txt"));
    TypeKeys("k", "k");
    std::optional<Qt::CursorShape> during;
    Fake.OnFileIcon = [&] {
        if (!during)
            during = QApplication::overrideCursor() != nullptr ? QApplication::overrideCursor()->shape()
                                                               : Qt::ArrowCursor;
    };
    std::optional<bool> cursorAtMessage;
    Fake.OnMessage = [&] { cursorAtMessage = QApplication::overrideCursor() != nullptr; };
    Window->btnOK->click();
    Fake.OnFileIcon = nullptr;
    Fake.OnMessage = nullptr;
    ExpectOnlyMessage("a.txt was encrypted.", QApplication::focusWidget());
    EXPECT_EQ(during, Qt::BusyCursor);
    EXPECT_EQ(cursorAtMessage, false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- About

TEST_F(MainWindow, AboutIsANewWindowOnEveryClickAndFreedAfterwards)
{
    std::vector<QPointer<TfrmAbout>> seen;
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            TfrmAbout* about = frmAbout();
            ASSERT_NE(about, nullptr);
            seen.emplace_back(about);
            EXPECT_TRUE(about->isVisible());
            EXPECT_TRUE(about->isModal());
            about->btnClose->click();
        });
    };
    closeWhenShown();
    Window->btnAbout->click();
    EXPECT_EQ(frmAbout(), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].isNull()) << "freed after closing";
    closeWhenShown();
    Window->btnAbout->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].isNull());
    EXPECT_EQ(frmAbout(), nullptr);
}

// The key field's text reaches the key as the bytes Qt's own conversion
// gives, which keyed every file the window wrote so far, down to a half of a
// surrogate pair pasted alone.
TEST(KeyField, TurnsIntoTheBytesQtsOwnConversionGives)
{
    const char16_t* const texts[] = {
        u"",
        u"secret",
        u"Schl\u00fcssel",
        u"\u20ac \u4e2d\u6587 \ufffd \uffff",
        u"pair \U0001F600 and more",
        u"lone high \xD800 in the middle",
        u"lone low \xDC00 too",
        u"high at the end \xD83D",
        u"\xDE00\xD83D reversed",
    };
    for (const char16_t* text : texts) {
        const QString field = QString::fromUtf16(text);
        const TSecretString key = SecretUtf8FromUtf16(std::u16string_view(text));
        EXPECT_EQ(key.view(), field.toStdString()) << field.toStdString();
    }
}

// The example command line, for program and home folders of every length:
// it always fits, always shows the program's name and its arguments whole,
// and is cut only where it must, in the folders.
TEST(AboutWindow, ExampleCommandLineFitsWithTheProgramAndItsArgumentsWhole)
{
    const QFontMetrics metrics(QApplication::font());
    const int width = 467;
    const auto folder = [](int length) {
        QString path = "/opt";
        for (int part = 0; path.size() < length; ++part)
            path += QString("/folder-%1").arg(part);
        return path.left(length);
    };
    // A short home folder stays whole beside a long program folder.
    const struct {
        QString Program;
        QString Documents;
        bool DocumentsWhole;
    } cases[] = {
        {"/usr/bin", "/root/Documents", true},
        {folder(60), "/home/someone/Documents", false},
        {folder(150), "/root/Documents", true},
        {folder(150), folder(150) + "/Documents", false},
        {folder(400), "/root/Documents", true},
        {"/usr/bin", folder(400) + "/Documents", false},
        {folder(1000), folder(1000) + "/Documents", false},
    };
    for (const auto& c : cases) {
        const QString whole = ExampleCommandLine(c.Program, c.Documents);
        const QString shown = ExampleCommandLine(c.Program, c.Documents, metrics, width);
        SCOPED_TRACE(shown.toStdString());
        EXPECT_EQ(whole, c.Program + "/kestrale \"" + c.Documents + "/plan.txt\" \"secret\"");
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
        EXPECT_TRUE(shown.contains("/kestrale \""));
        EXPECT_TRUE(shown.endsWith("/plan.txt\" \"secret\""));
        if (c.DocumentsWhole) {
            EXPECT_TRUE(shown.endsWith("\"" + c.Documents + "/plan.txt\" \"secret\""));
        }
        // Cut only when it does not fit, and then within the folders, which
        // keep their starts.
        if (metrics.horizontalAdvance(whole) <= width) {
            EXPECT_EQ(shown, whole);
        } else {
            EXPECT_TRUE(shown.contains(QChar(0x2026)));
            EXPECT_TRUE(shown.startsWith(c.Program.left(2)));
        }
        EXPECT_EQ(ExampleCommandLine(c.Program, c.Documents, metrics, metrics.horizontalAdvance(whole)), whole);
    }
}

TEST(AboutWindow, IsBuiltAsDescribedAndItsLinkOpensTheGuide)
{
    TFakeDesktop fake;
    {
        TfrmMain owner(nullptr, &fake);
        TfrmAbout about(&owner, fake);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_EQ(about.objectName(), "frmAbout");
        EXPECT_EQ(about.windowTitle(), "About");
        // With room on the screen it keeps its width, and its height unless
        // the font asks for more; it lies on the screen's available area.
        EXPECT_EQ(about.width(), 594);
        EXPECT_GE(about.height(), 340);
        EXPECT_TRUE(about.screen()->availableGeometry().contains(about.geometry()));
        EXPECT_TRUE(about.windowFlags() & Qt::Tool);
        EXPECT_EQ(about.Label3->text(),
                  "Kestrale encrypts and decrypts files with Blowfish, under a key made from your pass phrase. Using "
                  "encryption may be unlawful in some countries; please check before using it.");
        EXPECT_EQ(about.Label1->text(), "Version " KESTRALE_VERSION ".");
        EXPECT_EQ(about.Label6->text(), "Follow the simple steps below to encrypt or decrypt a file.");
        EXPECT_EQ(about.Label7->text(), "         1. Browse for file(s) to encrypt/decrypt.\r\n"
                                        "         2. Enter encryption/decryption key.\r\n"
                                        "         3. Click OK to encrypt/decrypt the file(s).");
        EXPECT_EQ(about.Label8->text(), "Remember not to rename the encrypted file and to keep your key secure as "
                                        "you will need it to decrypt the file.");
        EXPECT_EQ(about.lblCredit->text(), "Blowfish and SHA-1\nbuilt with Qt 6\nMIT licence");
        EXPECT_EQ(about.Label11->text(), "Example of calling kestrale from the command line");
        EXPECT_EQ(about.Label5->text(), "for support and updates, visit us at");
        // However long the paths, the example names the program and ends
        // with its arguments; the tool tip has it whole.
        const QString example = ExampleCommandLine(QCoreApplication::applicationDirPath(),
                                                   QDir::homePath() + "/Documents");
        EXPECT_EQ(about.Label10->toolTip(), example);
        EXPECT_EQ(about.Label10->text(), ExampleCommandLine(QCoreApplication::applicationDirPath(),
                                                            QDir::homePath() + "/Documents",
                                                            about.Label10->fontMetrics(),
                                                            about.Label10->contentsRect().width()));
        EXPECT_TRUE(about.Label10->text().contains("/kestrale \"")) << about.Label10->text().toStdString();
        EXPECT_TRUE(about.Label10->text().endsWith("/plan.txt\" \"secret\"")) << about.Label10->text().toStdString();
        EXPECT_EQ(about.btnClose->text(), "&Close");
        // The texts read from top to bottom in the order they were written,
        // the logo stands right of the description, Close right of the
        // example and the link right of the words that lead to it.
        const auto place = [&](const QWidget* widget) { return QRect(widget->mapTo(&about, QPoint()), widget->size()); };
        const QWidget* const downwards[] = {about.Label3,  about.Label6,  about.Label7, about.Label8,
                                            about.Label11, about.Label10, about.Label5};
        for (std::size_t i = 1; i < std::size(downwards); ++i)
            EXPECT_LT(place(downwards[i - 1]).bottom(), place(downwards[i]).top())
                << downwards[i]->objectName().toStdString();
        EXPECT_LT(place(about.Label3).right(), place(about.Image1).left());
        EXPECT_LT(place(about.Image1).bottom(), place(about.Label1).top());
        EXPECT_LT(place(about.Label1).bottom(), place(about.lblCredit).top());
        EXPECT_LT(place(about.Label10).right(), place(about.btnClose).left());
        EXPECT_LT(place(about.Label11).bottom(), place(about.btnClose).top());
        EXPECT_LT(place(about.btnClose).bottom(), place(about.Label5).top());
        EXPECT_LT(place(about.Label5).right(), place(about.Label4).left());
        EXPECT_EQ(QTextDocumentFragment::fromHtml(about.Label4->text()).toPlainText(), "the Kestrale user's guide");
        // Close takes the keyboard first, so that Enter closes at once; Tab
        // leads to the link and back.
        EXPECT_EQ(about.focusWidget(), about.btnClose);
        const auto nextOnTab = [](QWidget* from) {
            QWidget* next = from->nextInFocusChain();
            while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible()))
                next = next->nextInFocusChain();
            return next;
        };
        EXPECT_EQ(nextOnTab(about.btnClose), about.Label4);
        EXPECT_EQ(nextOnTab(about.Label4), about.btnClose);
        // The button looks like one that works.
        EXPECT_EQ(about.btnClose->palette().color(QPalette::ButtonText),
                  QApplication::palette().color(QPalette::ButtonText));
        EXPECT_EQ(about.Label4->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(about.Image1->size(), QSize(105, 45));
        EXPECT_EQ(about.Image1->pixmap().deviceIndependentSize().toSize(), QSize(105, 45));
        EXPECT_TRUE(about.grab().save(QString(KESTRALE_SCREENSHOT_DIR) + "/about-window.png"));

        // The link opens the guide and leaves the window open.
        QTest::mouseClick(about.Label4, Qt::LeftButton);
        ASSERT_EQ(fake.Opened.size(), 1u);
        EXPECT_EQ(fake.Opened[0], TfrmAbout::GuideAddress());
        EXPECT_TRUE(QFileInfo::exists(fake.Opened[0])) << fake.Opened[0].toStdString();
        EXPECT_TRUE(about.isVisible());
        EXPECT_TRUE(fake.Messages.empty());

        // With nothing set to open it, the window says so, and stays.
        fake.CanOpen = false;
        QTest::mouseClick(about.Label4, Qt::LeftButton);
        ASSERT_EQ(fake.Messages.size(), 1u);
        EXPECT_EQ(fake.Messages[0].Text, "No program is set to open " + TfrmAbout::GuideAddress() + ".");
        EXPECT_TRUE(about.isVisible());
    }
}

// When the desktop's theme turns dark while About is open, its pictures are
// drawn again dark, its texts take the new colours and its link the new
// link colour; and back again.
TEST(AboutWindow, FollowsThePaletteWhileItIsOpen)
{
    const QPalette light = QApplication::palette();
    const QPalette dark = test::DarkPalette();
    TFakeDesktop fake;
    TfrmAbout about(nullptr, fake);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    auto* banner = about.findChild<QLabel*>("imgBanner");
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->isVisible());
    const QColor lightLink = light.color(QPalette::Link);

    for (const QPalette* palette : {static_cast<const QPalette*>(&dark), &light}) {
        const bool isDark = palette == &dark;
        SCOPED_TRACE(isDark ? "dark" : "light again");
        QApplication::setPalette(*palette);
        QTest::qWait(50);
        const int bannerLightness = test::MeanLightness(banner->pixmap().toImage());
        const int panelLightness = test::MeanLightness(about.findChild<QWidget*>("Panel1")->grab().toImage());
        if (isDark) {
            EXPECT_LT(bannerLightness, 80);
            EXPECT_LT(panelLightness, 100);
        } else {
            EXPECT_GT(bannerLightness, 200);
            EXPECT_GT(panelLightness, 200);
        }
        for (QLabel* text : {about.Label3, about.Label8, about.Label1}) {
            const QColor colour = text->palette().color(text->foregroundRole());
            EXPECT_EQ(colour.lightness() > 128, isDark) << text->objectName().toStdString();
        }
        const QString link = palette->color(QPalette::Link).name();
        EXPECT_TRUE(about.Label4->text().contains(link)) << about.Label4->text().toStdString();
        if (palette->color(QPalette::Link) != lightLink) {
            EXPECT_FALSE(about.Label4->text().contains(lightLink.name()));
        }
    }
    QApplication::setPalette(light);
}

} // namespace
} // namespace kestrale

int main(int argc, char** argv)
{
    // No display is needed: the offscreen platform draws into memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("Kestrale");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
