#include "os/FileStream.h"

#include "os/Faults.h"
#include "os/Process.h"
#include "runtime/SecureWipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {

TFileHandle TFileStream::OpenHandle(const std::string& path, TOpening how, unsigned permissions, int& error)
{
    const int flags = how == TOpening::Read        ? O_RDONLY
                      : how == TOpening::ReadWrite ? O_RDWR
                      : how == TOpening::Replace   ? O_RDWR | O_CREAT
                                                   : O_RDWR | O_CREAT | O_EXCL;
    // A FIFO waits in its open for a writer: an interrupt ends the wait.
    int handle;
    do
        handle = ::open(path.c_str(), flags | O_CLOEXEC, permissions);
    while (handle < 0 && errno == EINTR && !Interrupted());
    if (handle < 0) {
        error = errno;
        return NoFileHandle;
    }

    // Reading through a directory or a device is not what a file coder means.
    struct stat info;
    error = ::fstat(handle, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    // Streams that write keep other runs of this program off the file.
    if (error == 0 && how != TOpening::Read && ::flock(handle, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    if (error != 0) {
        ::close(handle);
        return NoFileHandle;
    }
    return handle;
}

int TFileStream::CloseHandleOf(TFileHandle handle) noexcept
{
    return ::close(handle) == 0 || errno == EINTR ? 0 : errno;
}

int TFileStream::FlushData(TFileHandle handle) noexcept
{
    return SysCall(TSysCall::DataSync, [&] { return ::fdatasync(handle); }) == 0 ? 0 : errno;
}

std::int64_t TFileStream::ReadSome(TFileHandle handle, void* buffer, std::int64_t count)
{
    return SysCall(TSysCall::Read, [&] { return ::read(handle, buffer, static_cast<std::size_t>(count)); });
}

std::int64_t TFileStream::WriteSome(TFileHandle handle, const void* buffer, std::int64_t count)
{
    return SysCall(TSysCall::Write, [&] { return ::write(handle, buffer, static_cast<std::size_t>(count)); });
}

std::int64_t TFileStream::Position() const
{
    const off_t position = SysCall(TSysCall::Seek, [&] { return ::lseek(FHandle, 0, SEEK_CUR); });
    if (position < 0)
        throw EReadError(errno);
    return position;
}

void TFileStream::SetPosition(std::int64_t position)
{
    if (SysCall(TSysCall::Seek, [&] { return ::lseek(FHandle, static_cast<off_t>(position), SEEK_SET); }) < 0)
        throw EReadError(errno);
}

std::int64_t TFileStream::Size() const
{
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(FHandle, &info); }) != 0)
        throw EReadError(errno);
    return info.st_size;
}

void TFileStream::SetSize(std::int64_t size)
{
    if (SysCall(TSysCall::Truncate, [&] { return ::ftruncate(FHandle, static_cast<off_t>(size)); }) != 0)
        throw EWriteError(errno);
}

TFileIdentity TFileStream::Identity() const
{
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(FHandle, &info); }) != 0)
        throw EReadError(errno);
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void TFileStream::Sync()
{
    StopBackgroundFlush();
    if (SysCall(TSysCall::Sync, [&] { return ::fsync(FHandle); }) != 0)
        throw EWriteError(errno);
}

bool FileIdentityOf(const std::string& path, TFileIdentity& identity)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

int ReadFirstLine(const std::string& path, std::size_t limit, TSecretString& text, TFileIdentity& identity)
{
    // A pipe (a shell's "<(...)") is opened as it comes: the open waits for
    // its writer, and only an interrupt (which cancels) ends that wait.
    const auto interruptedWait = [] { return errno == EINTR && !Interrupted(); };
    int handle;
    do
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (handle < 0 && interruptedWait());
    if (handle < 0)
        return errno;
    struct TClose {
        int Handle;
        ~TClose() { ::close(Handle); }
    } closeAfterwards{handle};
    struct stat info;
    if (::fstat(handle, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    TWipedBuffer<char, 4096> buffer;
    while (text.view().find('\n') == std::string_view::npos && text.size() < limit) {
        const ssize_t n = ::read(handle, buffer.Data, std::min(sizeof buffer.Data, limit - text.size()));
        if (n < 0 && interruptedWait())
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        text.append({buffer.Data, static_cast<std::size_t>(n)});
    }
    return 0;
}

namespace {

// Waits until the handle can be read (or written), or an interrupt came,
// answering false then with errno EINTR. The signal may reach another
// thread than this one, whose call it would not end: the interrupt is looked
// at every tenth of a second. A regular file is always ready.
bool WaitReady(int handle, short event)
{
    for (;;) {
        if (Interrupted()) {
            errno = EINTR;
            return false;
        }
        pollfd wanted{handle, event, 0};
        // An error or a hang-up is ready too: the call tells what it is.
        const int ready = ::poll(&wanted, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

} // namespace

std::int64_t TSequentialStream::ReadSome(TFileHandle handle, void* buffer, std::int64_t count)
{
    if (!WaitReady(handle, POLLIN))
        return -1;
    return SysCall(TSysCall::Read, [&] { return ::read(handle, buffer, static_cast<std::size_t>(count)); });
}

std::int64_t TSequentialStream::WriteSome(TFileHandle handle, const void* buffer, std::int64_t count)
{
    if (!WaitReady(handle, POLLOUT))
        return -1;
    return SysCall(TSysCall::Write, [&] { return ::write(handle, buffer, static_cast<std::size_t>(count)); });
}

std::int64_t TSequentialStream::KnownRest() const
{
    struct stat info;
    if (::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const off_t at = ::lseek(FHandle, 0, SEEK_CUR);
    return at < 0 ? -1 : std::max<std::int64_t>(0, info.st_size - at) + static_cast<std::int64_t>(FAhead.size());
}

bool TSequentialStream::Identity(TFileIdentity& identity) const
{
    struct stat info;
    if (::fstat(FHandle, &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool TSequentialStream::IsTerminal() const
{
    return ::isatty(FHandle) == 1;
}

TFileHandle StandardInputHandle() noexcept { return STDIN_FILENO; }
TFileHandle StandardOutputHandle() noexcept { return STDOUT_FILENO; }

} // namespace kestrale
