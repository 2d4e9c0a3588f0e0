#pragma once

// What the Win32 branch of the OS layer shares: error numbers from
// Win32 errors, so that every system reports a failure in the same words,
// and wide paths for the API.

#include "os/Faults.h"
#include "os/WideText.h"
#include "runtime/Text.h"

#include <string>
#include <windows.h>

namespace kestrale::win32 {

// The errno value closest to a Win32 error.
int ErrnoFrom(DWORD error) noexcept;

// Runs a Win32 call that answers whether it succeeded, after asking the
// fault hook; on failure errno holds the error.
template <class TCall> bool Call(TSysCall kind, TCall call)
{
    if (const int fault = FaultHook != nullptr ? FaultHook(kind) : 0) {
        errno = fault;
        return false;
    }
    if (call())
        return true;
    errno = ErrnoFrom(::GetLastError());
    return false;
}

// The path for the wide API. Paths longer than the classic limit get the
// "\\?\" form, which takes them whole.
std::wstring ApiPath(const std::string& path);

// Opens a file or folder by path; INVALID_HANDLE_VALUE with errno set on
// failure. A file created gets security when given, else its folder's.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
            SECURITY_ATTRIBUTES* security = nullptr);

// The identity of an open file; false with errno set on failure.
bool IdentityOf(HANDLE handle, std::uint64_t& volume, std::uint64_t& index);

// A closed console, a log-off or a shutdown end the process soon after its
// console handler returns; the handler holds back while a temporary file is
// under way, so that the job can remove what it half wrote. A temporary file
// counts from just before it is made until it is removed again, or is in
// place with its source deleted. FileBegun raises EAbort when an interrupt
// came first: the handler may already have let the process go.
void FileBegun();
void FileEnded() noexcept;
// Waits until no temporary file is under way, for at most milliseconds.
void WaitForFilesUnderWay(DWORD milliseconds) noexcept;

// The console handler, which the tests call directly, and a way for them to
// forget the interrupt it noted.
BOOL WINAPI OnConsoleEvent(DWORD event);
void ForgetInterrupt() noexcept;

} // namespace kestrale::win32
