#include "os/Process.h"

#include "os/WideText.h"
#include "os/win32/Win32.h"

#include <atomic>
#include <iostream>

namespace kestrale {

namespace {

std::atomic<bool> InterruptCame{false};
HANDLE MainThread = nullptr;

// The system ends a process 5 s after a close, a log-off or a shutdown
// reached it at the latest; returning before that keeps the exit its own.
constexpr DWORD LongestCleanUp = 4500; // ms

} // namespace

namespace win32 {

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    InterruptCame = true;
    // A wait for a pipe or the console on the main thread ends now.
    if (MainThread != nullptr)
        ::CancelSynchronousIo(MainThread);
    // A closed console, a log-off or a shutdown end the process as soon as
    // this returns: hold it while the job removes what it half wrote, and
    // not at all when nothing is under way.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        WaitForFilesUnderWay(LongestCleanUp);
    return TRUE;
}

void ForgetInterrupt() noexcept
{
    InterruptCame = false;
}

} // namespace win32

// Windows hands out no standard stream's number to a file it opens, and a
// broken pipe fails the write: nothing to prepare.
void PrepareStandardStreams() noexcept {}

bool StandardStreamWasClosed(int stream) noexcept
{
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (stream < 0 || stream > 2)
        return false;
    const HANDLE handle = ::GetStdHandle(which[stream]);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

void InstallInterruptHandlers()
{
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &MainThread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(win32::OnConsoleEvent, TRUE);
}

bool Interrupted() noexcept { return InterruptCame; }

void DieOfInterrupt()
{
    std::cerr.flush();
    // The exit code of a console program ended by Ctrl-C.
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

std::string ProgramFolder()
{
    std::wstring self(MAX_PATH, L'\0');
    DWORD length;
    while ((length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size())
        self.resize(self.size() * 2);
    if (length == 0)
        return ".";
    self.resize(length);
    return Utf8FromWide(self.substr(0, self.find_last_of(L"\\/")));
}

} // namespace kestrale
