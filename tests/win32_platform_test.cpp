// The Win32 branch of the OS layer where the command line cannot reach
// it: a system call that fails in a way no real folder under Wine does (the
// fault hook stands in for it), the console events a closed console, a
// log-off or a shutdown send, and folders given where files were meant.

#include "os/Cancel.h"
#include "os/Faults.h"
#include "os/FileStream.h"
#include "os/SafeFile.h"
#include "os/SafeFileCalls.h"
#include "os/win32/Win32.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>

namespace kestrale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes calls of the chosen kinds fail with the chosen error while it lives,
// each kind after letting the given number of its calls through.
struct TFault {
    int Error;
    int After = 0;
};

class TFailing {
public:
    explicit TFailing(std::map<TSysCall, TFault> faults)
    {
        Faults = std::move(faults);
        FaultHook = [](TSysCall call) {
            const auto found = Faults.find(call);
            if (found == Faults.end())
                return 0;
            return found->second.After-- > 0 ? 0 : found->second.Error;
        };
    }
    explicit TFailing(const std::map<TSysCall, int>& failures)
        : TFailing([&] {
              std::map<TSysCall, TFault> faults;
              for (const auto& [call, error] : failures)
                  faults[call] = {error};
              return faults;
          }())
    {
    }
    ~TFailing()
    {
        FaultHook = nullptr;
        Faults.clear();
    }
    TFailing(const TFailing&) = delete;
    TFailing& operator=(const TFailing&) = delete;

private:
    static inline std::map<TSysCall, TFault> Faults;
};

class Win32Platform : public testing::Test {
protected:
  void SetUp() override { win32::ForgetInterrupt(); }
  void TearDown() override
  {
      win32::ForgetInterrupt();
      std::error_code ignored;
      fs::remove_all(Path, ignored);
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(fs::path(Path) / name, std::ios::binary) << content;
    }

    const std::string Path = test::NewTempFolder("kestrale-win32");
};

// ---------------------------------------------------------------- the temporary file's access list

// Without its owner-only descriptor the file would take the folder's access
// list, readable by whoever may read the folder, and it may hold plain data.
TEST_F(Win32Platform, NoTemporaryFileIsMadeWhenItCannotBeOwnerOnly)
{
    const TFolder folder(Path);
    try {
        const TFailing failing({{TSysCall::Attributes, ENOMEM}});
        const TTemporaryFile output(folder, "plan_txt.zxb");
        ADD_FAILURE() << "a temporary file was made with the folder's access list";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("owner alone"), std::string::npos) << e.what();
        EXPECT_NE(e.Reason().find(SystemReason(ENOMEM)), std::string::npos) << e.Reason();
    }
    EXPECT_EQ(Names(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- a temporary file that goes with its handle

// Until it is complete, the temporary file goes when its last handle closes,
// as the system closes them for a process that is killed; kept once complete,
// it stays.
TEST_F(Win32Platform, ATemporaryFileGoesWithItsLastHandleUntilItIsKept)
{
    const TFolder folder(Path);
    std::vector<std::string> removed;
    native::TExclusiveCreate create(folder, ".plan_txt.zxb.kestrale-", removed);
    for (const char* name : {".plan_txt.zxb.kestrale-Going.tmp", ".plan_txt.zxb.kestrale-Stays.tmp"}) {
        SCOPED_TRACE(name);
        const bool kept = std::string(name).find("Stays") != std::string::npos;
        int error = 0;
        const HANDLE handle = static_cast<HANDLE>(create(name, error));
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << SystemReason(error);
        DWORD written = 0;
        EXPECT_NE(::WriteFile(handle, "plain data", 10, &written, nullptr), 0);
        if (kept)
            native::KeepWhenClosed(handle);
        ::CloseHandle(handle);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{".plan_txt.zxb.kestrale-Stays.tmp"});
}

// ---------------------------------------------------------------- attributes kept or failing the file

struct TKeepCase {
    const char* What;
    std::map<TSysCall, int> Failures;
    const char* Note; // what is said of the new file; nullptr when the file fails
    int Reason = 0;   // the error the failure names
};

const TKeepCase KeepCases[] = {
    {"the ACL, access denied", {{TSysCall::Attributes, EACCES}},
     "its access control list (Permission denied); it is open to its owner alone"},
    {"the ACL, not supported", {{TSysCall::Attributes, EINVAL}},
     "its access control list (Invalid argument)"},
    {"the ACL, not implemented", {{TSysCall::Attributes, ENOSYS}},
     "its access control list (Function not implemented)"},
    {"the ACL, a failing device", {{TSysCall::Attributes, EIO}}, nullptr, EIO},
    {"the ACL, a full disk", {{TSysCall::Attributes, ENOSPC}}, nullptr, ENOSPC},
    {"the times, access denied", {{TSysCall::Times, EACCES}}, "its times and attributes (Permission denied)"},
    {"the times, not supported", {{TSysCall::Times, EINVAL}}, "its times and attributes (Invalid argument)"},
    {"the times, a failing device", {{TSysCall::Times, EIO}}, nullptr, EIO},
    {"the times, a full disk", {{TSysCall::Times, ENOSPC}}, nullptr, ENOSPC},
    {"the times, then unhiding, access denied", {{TSysCall::Times, EACCES}, {TSysCall::Chmod, EACCES}},
     "its attributes (Permission denied); it stays hidden"},
    {"the times, then unhiding, a failing device", {{TSysCall::Times, EACCES}, {TSysCall::Chmod, EIO}}, nullptr,
     EIO},
};

TEST_F(Win32Platform, OnlyAccessDeniedOrNotSupportedIsMerelyNotKept)
{
    Write("plan.txt", "plain");
    for (const auto& c : KeepCases) {
        SCOPED_TRACE(c.What);
        {
            const TFolder folder(Path);
            const TSourceFile source(folder, "plan.txt");
            TTemporaryFile output(folder, "plan_txt.zxb");
            const TFailing failing(c.Failures);
            try {
                const auto notKept = output.KeepAttributesOf(source);
                bool said = false;
                for (const auto& note : notKept)
                    said = said || (c.Note != nullptr && note.find(c.Note) != std::string::npos);
                EXPECT_NE(c.Note, nullptr) << "the file was kept, with " << notKept.size() << " notes";
                EXPECT_TRUE(c.Note == nullptr || said) << (notKept.empty() ? "nothing was said" : notKept.front());
            } catch (const EStreamError& e) {
                EXPECT_EQ(c.Note, nullptr) << "failed the file: " << e.what();
                EXPECT_NE(std::string(e.what()).find(SystemReason(c.Reason)), std::string::npos) << e.what();
            }
        }
        // Failed or not committed, the temporary file is gone with the job.
        EXPECT_EQ(Names(), std::vector<std::string>{"plan.txt"});
    }
}

// ---------------------------------------------------------------- a new file that cannot go again

// Put in place, then found wrong: it is taken away again, and where that
// fails too, the failure names it, as it is a second copy beside the source.
TEST_F(Win32Platform, ACommittedFileThatCannotGoAgainIsNamed)
{
    const struct {
        const char* What;
        std::map<TSysCall, TFault> Faults;
        const char* Said;
        std::vector<std::string> Left;
    } cases[] = {
        // The first look is the temporary name's, before the rename.
        {"removed again", {{TSysCall::Open, {EIO, 1}}}, "Input/output error", {}},
        {"not removed again",
         {{TSysCall::Open, {EIO, 1}}, {TSysCall::Unlink, {EIO}}},
         "plan_txt.zxb could not be removed again (Input/output error)",
         {"plan_txt.zxb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        {
            const TFolder folder(Path);
            TTemporaryFile output(folder, "plan_txt.zxb");
            output.Stream().WriteBuffer("coded", 5);
            const TFailing failing(c.Faults);
            try {
                output.Commit();
                ADD_FAILURE() << "committed";
            } catch (const EStreamError& e) {
                EXPECT_NE(e.Reason().find(c.Said), std::string::npos) << e.Reason();
            }
        }
        EXPECT_EQ(Names(), c.Left);
        // Made owner-only and not yet given its source's attributes, it shows
        // as read-only under Wine.
        for (const auto& name : c.Left) {
            fs::permissions(fs::path(Path) / name, fs::perms::owner_write, fs::perm_options::add);
            fs::remove(fs::path(Path) / name);
        }
    }
}

// A temporary file that cannot be deleted keeps no plain data.
TEST_F(Win32Platform, ATemporaryFileThatCannotBeDeletedIsEmptied)
{
    const TFolder folder(Path);
    {
        const TFailing failing({{TSysCall::Unlink, EIO}});
        TTemporaryFile output(folder, "plan.txt");
        output.Stream().WriteBuffer("plain data", 10);
        // The job names a file that stays in the failure's message.
        EXPECT_EQ(output.Discard(), EIO);
    }
    const auto names = Names();
    ASSERT_EQ(names.size(), 1u) << "the deletion was meant to fail";
    EXPECT_EQ(fs::file_size(fs::path(Path) / names.front()), 0u);
    // The next run towards the same target removes it.
    const TTemporaryFile next(folder, "plan.txt");
    EXPECT_EQ(next.RemovedLeftovers(), std::vector<std::string>{folder.PathOf(names.front())});
}

// ---------------------------------------------------------------- the console handler

struct TEventCase {
    const char* Name;
    DWORD Event;
    bool WaitsForCleanUp; // the system ends the process once the handler returns
};

const TEventCase EventCases[] = {
    {"Ctrl-C", CTRL_C_EVENT, false},
    {"Ctrl-Break", CTRL_BREAK_EVENT, false},
    {"a closed console", CTRL_CLOSE_EVENT, true},
    {"a log-off", CTRL_LOGOFF_EVENT, true},
    {"a shutdown", CTRL_SHUTDOWN_EVENT, true},
};

// The handler on a thread of its own, as the system calls it.
std::future<BOOL> Deliver(DWORD event)
{
    return std::async(std::launch::async, [event] { return win32::OnConsoleEvent(event); });
}

// Far shorter than the 4 s the handler once slept whatever happened, far
// longer than a handler that does not wait takes.
constexpr auto AtOnce = 2s;

TEST_F(Win32Platform, TheConsoleHandlerReturnsAtOnceWhenNothingIsUnderWay)
{
    for (const auto& c : EventCases) {
        SCOPED_TRACE(c.Name);
        auto handled = Deliver(c.Event);
        ASSERT_EQ(handled.wait_for(AtOnce), std::future_status::ready);
        EXPECT_TRUE(handled.get());
        EXPECT_TRUE(Interrupted());
        win32::ForgetInterrupt();
    }
}

TEST_F(Win32Platform, TheConsoleHandlerWaitsUntilTheTemporaryFileIsRemoved)
{
    for (const auto& c : EventCases) {
        SCOPED_TRACE(c.Name);
        const TFolder folder(Path);
        auto output = std::make_unique<TTemporaryFile>(folder, "plan_txt.zxb");
        auto handled = Deliver(c.Event);
        if (c.WaitsForCleanUp) {
            EXPECT_EQ(handled.wait_for(1s), std::future_status::timeout)
                << "the process would end with the temporary file in place";
            output.reset();
            EXPECT_EQ(Names(), std::vector<std::string>{});
        }
        ASSERT_EQ(handled.wait_for(AtOnce), std::future_status::ready);
        EXPECT_TRUE(handled.get());
        output.reset();
        win32::ForgetInterrupt();
    }
}

// A clean-up that never ends must not outlast the system's own limit of 5 s,
// after which it ends the process itself.
TEST_F(Win32Platform, TheConsoleHandlerWaitsNoLongerThanTheSystemAllows)
{
    const TFolder folder(Path);
    const TTemporaryFile output(folder, "plan_txt.zxb");
    auto handled = std::async(std::launch::async, [] {
        const auto start = std::chrono::steady_clock::now();
        win32::OnConsoleEvent(CTRL_CLOSE_EVENT);
        return std::chrono::steady_clock::now() - start;
    });
    ASSERT_EQ(handled.wait_for(10s), std::future_status::ready);
    EXPECT_LT(handled.get(), 5s);
}

// The handler let the process go as nothing was under way: no temporary file
// may be started after that, as the process may end at any moment.
TEST_F(Win32Platform, NoTemporaryFileIsStartedOnceTheHandlerLetTheProcessGo)
{
    ASSERT_TRUE(win32::OnConsoleEvent(CTRL_CLOSE_EVENT));
    const TFolder folder(Path);
    EXPECT_THROW(TTemporaryFile(folder, "plan_txt.zxb"), EAbort);
    EXPECT_EQ(Names(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- folders given as files

struct TOpenCase {
    const char* Name;
    std::function<void(const std::string&)> Open;
};

const TOpenCase OpenCases[] = {
    {"OpenRead", [](const std::string& path) { TFileStream::OpenRead(path); }},
    {"OpenReadWrite", [](const std::string& path) { TFileStream::OpenReadWrite(path); }},
    {"Create", [](const std::string& path) { TFileStream::Create(path); }},
    {"CreateNew", [](const std::string& path) { TFileStream::CreateNew(path, 0600); }},
};

// The open decides: a folder is never opened as a file, and is refused as a
// folder, not as a file nobody may read.
TEST_F(Win32Platform, AFolderOpenedAsAFileIsRefusedAsAFolder)
{
    fs::create_directory(fs::path(Path) / "sub");
    const std::string folder = (fs::path(Path) / "sub").string();
    for (const auto& c : OpenCases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Open(folder);
            ADD_FAILURE() << "a folder was opened as a file";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.ErrorCode, EISDIR) << e.what() << ": " << e.Reason();
        }
    }
    TSecretString text;
    TFileIdentity identity;
    EXPECT_EQ(ReadFirstLine(folder, 100, text, identity), EISDIR);
    EXPECT_EQ(ReadFirstLine((fs::path(Path) / "missing").string(), 100, text, identity), ENOENT);

    // A file under the same calls opens.
    Write("line.txt", "first\nsecond");
    EXPECT_EQ(ReadFirstLine((fs::path(Path) / "line.txt").string(), 100, text, identity), 0);
    EXPECT_EQ(text.view().substr(0, text.view().find('\n')), "first");
    EXPECT_EQ(TFileStream::OpenRead((fs::path(Path) / "line.txt").string())->Size(), 12);
    try {
        TFileStream::CreateNew((fs::path(Path) / "line.txt").string(), 0600);
        ADD_FAILURE() << "an existing file was made anew";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.ErrorCode, EEXIST) << e.what();
    }
}

} // namespace
} // namespace kestrale
