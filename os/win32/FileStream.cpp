#include "os/FileStream.h"

#include "os/Process.h"
#include "runtime/SecureWipe.h"
#include "os/win32/Win32.h"

#include <algorithm>
#include <cerrno>

namespace kestrale {

namespace {

using win32::Call;

HANDLE Native(TFileHandle handle) { return static_cast<HANDLE>(handle); }

// Why an open by path was refused. Windows opens no folder as a file and
// answers "access denied" for one ("exists" when the file was to be new),
// which would be the wrong words: a look at the name through a handle of its
// own tells. Only the words depend on that look; what was opened, or not, was
// decided by the open itself.
int OpenErrorOf(const std::string& path, int error)
{
    if (error != EACCES && error != EEXIST)
        return error;
    const HANDLE look = ::CreateFileW(win32::ApiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE)
        return error;
    BY_HANDLE_FILE_INFORMATION info;
    const bool folder = ::GetFileInformationByHandle(look, &info) != 0 &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(look);
    return folder ? EISDIR : error;
}

} // namespace

// Sharing decides who else may use the file meanwhile: a file opened for
// writing keeps other writers off, as the legacy program's files were opened
// "without sharing" for them. Without backup semantics the open takes no
// folder, whatever the name has become since anyone looked at it.
TFileHandle TFileStream::OpenHandle(const std::string& path, TOpening how, unsigned, int& error)
{
    const DWORD access = how == TOpening::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD share = how == TOpening::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    const DWORD disposition = how == TOpening::Replace ? OPEN_ALWAYS
                              : how == TOpening::New   ? CREATE_NEW
                                                       : OPEN_EXISTING;
    HANDLE handle = win32::Open(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        error = OpenErrorOf(path, errno);
        return NoFileHandle;
    }
    // Reading through a device is not what a file coder means.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        error = EINVAL;
        return NoFileHandle;
    }
    return handle;
}

int TFileStream::CloseHandleOf(TFileHandle handle) noexcept
{
    return ::CloseHandle(Native(handle)) != 0 ? 0 : win32::ErrnoFrom(::GetLastError());
}

int TFileStream::FlushData(TFileHandle handle) noexcept
{
    return Call(TSysCall::DataSync, [&] { return ::FlushFileBuffers(Native(handle)) != 0; }) ? 0 : errno;
}

std::int64_t TFileStream::ReadSome(TFileHandle handle, void* buffer, std::int64_t count)
{
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
    return Call(TSysCall::Read, [&] { return ::ReadFile(Native(handle), buffer, want, &got, nullptr) != 0; }) ? got
                                                                                                             : -1;
}

std::int64_t TFileStream::WriteSome(TFileHandle handle, const void* buffer, std::int64_t count)
{
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
    return Call(TSysCall::Write, [&] { return ::WriteFile(Native(handle), buffer, want, &put, nullptr) != 0; }) ? put
                                                                                                               : -1;
}

std::int64_t TFileStream::Position() const
{
    LARGE_INTEGER position{};
    if (!Call(TSysCall::Seek, [&] { return ::SetFilePointerEx(Native(FHandle), {}, &position, FILE_CURRENT) != 0; }))
        throw EReadError(errno);
    return position.QuadPart;
}

void TFileStream::SetPosition(std::int64_t position)
{
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!Call(TSysCall::Seek, [&] { return ::SetFilePointerEx(Native(FHandle), to, nullptr, FILE_BEGIN) != 0; }))
        throw EReadError(errno);
}

std::int64_t TFileStream::Size() const
{
    LARGE_INTEGER size{};
    if (!Call(TSysCall::Stat, [&] { return ::GetFileSizeEx(Native(FHandle), &size) != 0; }))
        throw EReadError(errno);
    return size.QuadPart;
}

void TFileStream::SetSize(std::int64_t size)
{
    // By the handle's information, so that the position stays where it was.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!Call(TSysCall::Truncate, [&] {
            return ::SetFileInformationByHandle(Native(FHandle), FileEndOfFileInfo, &end, sizeof end) != 0;
        }))
        throw EWriteError(errno);
}

TFileIdentity TFileStream::Identity() const
{
    TFileIdentity identity;
    if (!win32::IdentityOf(Native(FHandle), identity.Device, identity.Inode))
        throw EReadError(errno);
    return identity;
}

void TFileStream::Sync()
{
    StopBackgroundFlush();
    if (!Call(TSysCall::Sync, [&] { return ::FlushFileBuffers(Native(FHandle)) != 0; }))
        throw EWriteError(errno);
}

bool FileIdentityOf(const std::string& path, TFileIdentity& identity)
{
    // No access asked: sharing does not stand in the way of a look.
    const HANDLE handle = win32::Open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = win32::IdentityOf(handle, identity.Device, identity.Inode);
    ::CloseHandle(handle);
    return known;
}

int ReadFirstLine(const std::string& path, std::size_t limit, TSecretString& text, TFileIdentity& identity)
{
    const HANDLE handle = win32::Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return OpenErrorOf(path, errno);
    win32::IdentityOf(handle, identity.Device, identity.Inode); // a pipe has none
    int error = 0;
    TWipedBuffer<char, 4096> buffer;
    while (text.view().find('\n') == std::string_view::npos && text.size() < limit) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.Data,
                        static_cast<DWORD>(std::min(sizeof buffer.Data, limit - text.size())), &got,
                        nullptr)) {
            const DWORD failure = ::GetLastError();
            error = failure == ERROR_BROKEN_PIPE ? 0 : win32::ErrnoFrom(failure);
            break;
        }
        if (got == 0)
            break;
        text.append({buffer.Data, got});
    }
    ::CloseHandle(handle);
    return Interrupted() ? EINTR : error;
}

namespace {

// One read or write of a handle that goes in order. A pipe whose writer has
// gone answers "broken pipe" to a read: that is its end. A wait that the
// console handler cancelled, or any call after an interrupt came, answers
// EINTR.
template <class TMove>
std::int64_t MoveSome(TSysCall kind, TMove move)
{
    if (Interrupted()) {
        errno = EINTR;
        return -1;
    }
    if (const int fault = FaultHook != nullptr ? FaultHook(kind) : 0) {
        errno = fault;
        return -1;
    }
    DWORD moved = 0;
    if (move(moved))
        return moved;
    const DWORD failure = ::GetLastError();
    if (kind == TSysCall::Read && failure == ERROR_BROKEN_PIPE)
        return 0;
    errno = failure == ERROR_OPERATION_ABORTED ? EINTR : win32::ErrnoFrom(failure);
    return -1;
}

} // namespace

std::int64_t TSequentialStream::ReadSome(TFileHandle handle, void* buffer, std::int64_t count)
{
    const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
    return MoveSome(TSysCall::Read,
                    [&](DWORD& got) { return ::ReadFile(Native(handle), buffer, want, &got, nullptr) != 0; });
}

std::int64_t TSequentialStream::WriteSome(TFileHandle handle, const void* buffer, std::int64_t count)
{
    const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
    return MoveSome(TSysCall::Write,
                    [&](DWORD& put) { return ::WriteFile(Native(handle), buffer, want, &put, nullptr) != 0; });
}

std::int64_t TSequentialStream::KnownRest() const
{
    LARGE_INTEGER size{};
    LARGE_INTEGER at{};
    if (::GetFileType(Native(FHandle)) != FILE_TYPE_DISK || !::GetFileSizeEx(Native(FHandle), &size) ||
        !::SetFilePointerEx(Native(FHandle), {}, &at, FILE_CURRENT))
        return -1;
    return std::max<std::int64_t>(0, size.QuadPart - at.QuadPart) + static_cast<std::int64_t>(FAhead.size());
}

bool TSequentialStream::Identity(TFileIdentity& identity) const
{
    return ::GetFileType(Native(FHandle)) == FILE_TYPE_DISK &&
           win32::IdentityOf(Native(FHandle), identity.Device, identity.Inode);
}

bool TSequentialStream::IsTerminal() const
{
    DWORD mode = 0;
    return ::GetConsoleMode(Native(FHandle), &mode) != 0;
}

TFileHandle StandardInputHandle() noexcept { return ::GetStdHandle(STD_INPUT_HANDLE); }
TFileHandle StandardOutputHandle() noexcept { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

} // namespace kestrale
