#pragma once

// What the Win32 branch of the platform layer shares: error numbers from
// Win32 errors, so that every system reports a failure in the same words,
// and wide paths for the API.

#include "platform/Faults.h"
#include "platform/Text.h"

#include <string>
#include <windows.h>

namespace kestrale::win32 {

// The errno value closest to a Win32 error.
int ErrnoFrom(DWORD error) noexcept;

// Runs a Win32 call that answers whether it succeeded, after asking the
// fault hook; on failure errno holds the error.
template <class TCall>
bool Call(TSysCall kind, TCall call)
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

} // namespace kestrale::win32
