#include "platform/Process.h"

#include "cipher/Progress.h"

#include <atomic>
#include <iostream>
#include <windows.h>

namespace kestrale {

namespace {

std::atomic<bool> InterruptCame{false};
HANDLE MainThread = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    InterruptCame = true;
    CancelRequested = true;
    // A wait for a pipe or the console on the main thread ends now.
    if (MainThread != nullptr)
        ::CancelSynchronousIo(MainThread);
    // A closed console, a log-off or a shutdown end the process as soon as
    // this returns: wait here while the job removes what it half wrote.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        ::Sleep(4000);
    return TRUE;
}

} // namespace

// Windows hands out no standard stream's number to a file it opens, and a
// broken pipe fails the write: nothing to prepare.
void PrepareStandardStreams() noexcept {}

void InstallInterruptHandlers()
{
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &MainThread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() noexcept { return InterruptCame; }

void DieOfInterrupt()
{
    std::cerr.flush();
    // The exit code of a console program ended by Ctrl-C.
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace kestrale
