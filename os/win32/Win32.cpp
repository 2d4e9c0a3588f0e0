/*
 * Converts text between UTF-8 and the wide form the API takes, maps Win32 errors to errno values,
 * and opens and identifies files on top of both. Open passes its path through ApiPath, which
 * relies on WideFromUtf8, and runs the API call inside Call, which sets errno through ErrnoFrom on
 * failure. Separately, a locked count and an event track temporary files: each FileBegun that
 * returns needs one FileEnded, and WaitForFilesUnderWay blocks on the event.
 */
#include "os/win32/Win32.h"

#include "os/Cancel.h"

#include <cerrno>
#include <mutex>

namespace kestrale {

std::string Utf8FromWide(std::wstring_view text)
{
    // The API treats a zero length as an error, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminating null is counted: L"é" is one wide unit and gives a size of 2.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                          nullptr);
    return result;
}

TSecretString SecretUtf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    // Converted straight into the secret string, since going through Utf8FromWide would leave a
    // copy in an ordinary one.
    TSecretString result;
    result.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                          nullptr, nullptr);
    return result;
}

std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

namespace win32 {

int ErrnoFrom(DWORD error) noexcept
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EINVAL;
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    // Also reached when a call fails without setting an error, so errno is never left at 0.
    default: return EIO;
    }
}

std::wstring ApiPath(const std::string& path)
{
    // A path that already has the prefix goes back as it is; a second prefix would spoil it.
    std::wstring wide = WideFromUtf8(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // A short relative path may still be long in full: the full one decides.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // A path that cannot be resolved is returned unchanged, which leaves the failure to the call
    // that uses it.
    if (size == 0)
        return wide;
    std::wstring full(size, L'\0');
    // The measured size counts the terminating null but the second result does not, so the resize
    // drops it: C:\a measures 5 and ends up as 4.
    full.resize(::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    // With MAX_PATH at 260, a full path of 247 characters keeps the caller's form and one of 248
    // gets the prefix.
    if (full.size() < MAX_PATH - 12)
        return wide;
    // A network path trades its two leading backslashes for the UNC form: \\server\share becomes
    // \\?\UNC\server\share.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    // The prefix turns off the API's own path clean-up, so it goes on the full path, never on the
    // relative one.
    return L"\\\\?\\" + full;
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
            SECURITY_ATTRIBUTES* security)
{
    // Stays invalid when the fault hook makes Call return without running the lambda.
    HANDLE handle = INVALID_HANDLE_VALUE;
    Call(TSysCall::Open, [&] {
        handle = ::CreateFileW(ApiPath(path).c_str(), access, share, security, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    return handle;
}

bool IdentityOf(HANDLE handle, std::uint64_t& volume, std::uint64_t& index)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!Call(TSysCall::Stat, [&] { return ::GetFileInformationByHandle(handle, &info) != 0; }))
        return false;
    volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 4294967298.
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// How many temporary files are under way, and an event set while there are
// none. Both change together under the lock, so that the event never says
// "none" while one is being made.
namespace {

std::mutex UnderWayLock;
int FilesUnderWay = 0;

HANDLE NoneUnderWay()
{
    // Manual reset and set at the start: no file is under way yet, and a wait that succeeds does
    // not clear it for the next one.
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return event;
}

} // namespace

void FileBegun()
{
    {
        // The inner block releases the lock before FileEnded takes it again below; the mutex is
        // not recursive.
        const std::lock_guard lock(UnderWayLock);
        if (FilesUnderWay++ == 0)
            ::ResetEvent(NoneUnderWay());
    }
    // The console handler notes the interrupt before it looks: either it
    // sees this file and waits for it, or this sees the interrupt.
    if (Interrupted()) {
        // The count is taken back before the throw, so a caller that gets EAbort must not call
        // FileEnded itself.
        FileEnded();
        throw EAbort();
    }
}

void FileEnded() noexcept
{
    const std::lock_guard lock(UnderWayLock);
    // With two files under way, the first end leaves 1 and the event unset; the second sets it.
    if (--FilesUnderWay == 0)
        ::SetEvent(NoneUnderWay());
}

void WaitForFilesUnderWay(DWORD milliseconds) noexcept
{
    ::WaitForSingleObject(NoneUnderWay(), milliseconds);
}

} // namespace win32

} // namespace kestrale
