// The main window's behaviour without a window, through a view that writes
// down what it is told: what every window library has to draw, in the order
// it has to draw it.

#include "app/MainForm.h"
#include "managers/Registry.h"
#include "os/Seam.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace kestrale {
namespace {

using test::WriteFile;

// Writes down each call as a line; answers questions as told.
class TRecordingView final : public TMainView {
public:
    std::vector<std::string> Calls;
    bool AnswerAsk = false;
    std::vector<std::string> Chosen;          // what the file dialog answers
    std::function<void(bool userInput)> OnServe; // while a run goes

    void ShowRows() override { Calls.push_back("ShowRows"); }
    void RemoveRows(const std::vector<std::size_t>& rows) override
    {
        std::string line = "RemoveRows";
        for (const std::size_t row : rows)
            line += ' ' + std::to_string(row);
        Calls.push_back(line);
    }
    void ShowRow(std::size_t row) override { Calls.push_back(std::string("ShowRow ") += std::to_string(row)); }
    void EnableFileActions(bool enabled) override { Calls.push_back(enabled ? "FileActions on" : "FileActions off"); }
    void Focus(TControl control) override
    {
        Calls.push_back(control == TControl::List ? "Focus List" : control == TControl::Key1 ? "Focus Key1" : "Focus Key2");
    }
    std::vector<std::string> ChooseFiles(const std::string&) override
    {
        Calls.push_back("ChooseFiles");
        return Chosen;
    }
    void ShowInformation(const std::string& text) override { Calls.push_back("Information: " + text); }
    void ShowError(const std::string& text, const std::string&) override { Calls.push_back("Error: " + text); }
    bool AskError(const std::string& text, const std::string&, const std::string&) override
    {
        Calls.push_back("AskError: " + text);
        return AnswerAsk;
    }
    bool Ask(const std::string& text, const std::string&) override
    {
        Calls.push_back("Ask: " + text);
        return AnswerAsk;
    }
    bool ShellOpen(const std::string& path) override
    {
        Calls.push_back("ShellOpen " + path);
        return false;
    }
    void ShowBusy(bool busy) override { Calls.push_back(busy ? "Busy" : "NotBusy"); }
    void ShowRunMode(bool running) override { Calls.push_back(running ? "RunMode on" : "RunMode off"); }
    void ShowCancelling() override { Calls.push_back("Cancelling"); }
    void ShowProgress(const TRunShown& progress) override
    {
        // Every row that leaves the run showed progress before.
        for (const std::size_t row : progress.RowsLeft)
            EXPECT_TRUE(std::find(FShowing.begin(), FShowing.end(), row) != FShowing.end()) << row;
        FShowing.clear();
        for (const auto& [row, permille] : progress.Rows) {
            EXPECT_GE(permille, 0);
            EXPECT_LE(permille, 1000);
            FShowing.push_back(row);
        }
        ++ProgressShown;
    }
    void ServeEvents(bool userInput) override
    {
        if (OnServe)
            OnServe(userInput);
    }

    int ProgressShown = 0;

    // The calls that match a start, in order.
    std::vector<std::string> Starting(const std::string& start) const
    {
        std::vector<std::string> found;
        for (const auto& call : Calls)
            if (call.rfind(start, 0) == 0)
                found.push_back(call);
        return found;
    }

private:
    std::vector<std::size_t> FShowing;
};

class MainForm : public testing::Test {
protected:
    static void SetUpTestSuite() { StartEngine(); }
    void SetUp() override { Form.Files().FilesAtOnce = 1; }

    std::string Write(const std::string& name, const std::string& content = "plain text")
    {
        WriteFile(Folder / name, content);
        return Folder / name;
    }

    test::TTempFolder Folder;
    TRecordingView View;
    TMainForm Form{View};
};

TEST_F(MainForm, RefusalsSayWhyAndSendTheFocusWhereTheFixIs)
{
    const TSecretString key("key");
    const TSecretString other("other");
    const TSecretString none;
    // Nothing listed: OK, Remove and Open say what is missing.
    Form.PressOK(key, key);
    Form.Remove({});
    Form.Open({});
    Form.AddFiles({Write("a.txt")});
    View.Calls.clear();
    Form.PressOK(none, none);
    Form.PressOK(key, other);
    Form.Remove({});
    EXPECT_EQ(View.Calls, (std::vector<std::string>{
                              "Information: Please enter an encryption key.", "Focus Key1",
                              "Information: The verification key does not match the key.", "Focus Key2",
                              "Information: Please select a file to remove.", "Focus List"}));
    EXPECT_EQ(Form.Files().Rows().size(), 1u);
    EXPECT_EQ(Form.Files().Rows()[0].State, TRowState::Waiting) << "a refused OK codes nothing";

    // Opened with files: the cursor waits for the pass phrase, unless nothing
    // could be listed.
    TRecordingView opened;
    TMainForm form(opened);
    form.OpenWith({Folder / "missing.txt"});
    form.OpenWith({Write("b.txt")});
    const auto focus = opened.Starting("Focus");
    EXPECT_EQ(focus, (std::vector<std::string>{"Focus List", "Focus Key1"}));
    EXPECT_EQ(opened.Starting("Information").size(), 1u) << "the missing file is said";
}

TEST_F(MainForm, TheViewHearsOfRowsAsTheyComeAndGo)
{
    ASSERT_EQ(::mkdir((Folder / "d").c_str(), 0777), 0);
    Write("d/x.txt");
    Write("d/y.txt");
    View.Chosen = {Write("a.txt"), Folder / "d"};
    Form.Add();
    EXPECT_EQ(Form.Files().Rows().size(), 3u);
    EXPECT_EQ(View.Calls, (std::vector<std::string>{"ChooseFiles", "ShowRows", "FileActions on"}));

    // Positions as the user selected them, in any order and twice: the view
    // hears of each once, from the first, before the rows are shown again.
    View.Calls.clear();
    Form.Remove({2, 0, 2});
    EXPECT_EQ(View.Calls, (std::vector<std::string>{"RemoveRows 0 2", "ShowRows", "FileActions on"}));
    ASSERT_EQ(Form.Files().Rows().size(), 1u);
    EXPECT_EQ(Form.Files().Rows()[0].Name, "x.txt");
    View.Calls.clear();
    Form.Remove({0});
    EXPECT_EQ(View.Calls, (std::vector<std::string>{"RemoveRows 0", "ShowRows", "FileActions off"}));

    // A folder of very many files is listed only when the user says so.
    ASSERT_EQ(::mkdir((Folder / "many").c_str(), 0777), 0);
    for (std::size_t i = 0; i <= TFileList::FilesListedWithoutAsking; ++i)
        Write("many/" + std::to_string(i));
    View.Calls.clear();
    Form.AddFiles({Folder / "many"});
    EXPECT_EQ(View.Starting("Ask").size(), 1u);
    EXPECT_TRUE(Form.Files().Empty());
    View.AnswerAsk = true;
    Form.AddFiles({Folder / "many"});
    EXPECT_EQ(Form.Files().Rows().size(), TFileList::FilesListedWithoutAsking + 1);
}

// Holds a file at the start of its coding until the test lets it go, so
// that a run lasts as long as a test needs, on any machine.
std::atomic<bool> HeldFileGoes{false};

void HoldFileAtStart(const char* step)
{
    if (std::string(step) != "opened")
        return;
    while (!HeldFileGoes)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A run long enough to show: the window is busy from its start to its end,
// shows the run once a moment has passed, and the close box then cancels it
// instead of closing.
TEST_F(MainForm, ARunIsBusyThroughoutAndTheCloseBoxCancelsIt)
{
    Form.AddFiles({Write("held.txt"), Write("after.txt")});
    bool closed = true;
    View.OnServe = [&](bool userInput) {
        if (userInput && closed && View.ProgressShown > 0) {
            closed = Form.CloseRequested();
            HeldFileGoes = true;
        }
    };
    View.Calls.clear();
    HeldFileGoes = false;
    StepHook = HoldFileAtStart;
    Form.PressOK(TSecretString("key"), TSecretString("key"));
    StepHook = nullptr;
    EXPECT_FALSE(closed) << "the close box closed the window during the run";
    EXPECT_TRUE(Form.CloseRequested()) << "after the run the close box closes";

    const auto& run = View.Calls;
    const auto at = [&](const std::string& call) { return std::find(run.begin(), run.end(), call) - run.begin(); };
    ASSERT_EQ(View.Starting("Busy").size(), 1u);
    ASSERT_EQ(View.Starting("NotBusy").size(), 1u);
    EXPECT_EQ(View.Starting("RunMode"), (std::vector<std::string>{"RunMode on", "RunMode off"}));
    EXPECT_LT(at("Busy"), at("RunMode on"));
    EXPECT_LT(at("RunMode on"), at("Cancelling"));
    EXPECT_LT(at("Cancelling"), at("RunMode off"));
    EXPECT_LT(at("RunMode off"), at("NotBusy"));
    // The outcome is said once the window is itself again.
    const auto said = View.Starting("Information: Cancelled.");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_GT(at(said[0]), at("NotBusy"));
    EXPECT_EQ(Form.Files().Rows()[0].State, TRowState::Cancelled);
    EXPECT_EQ(Form.Files().Rows()[1].State, TRowState::Waiting);
}

} // namespace
} // namespace kestrale
