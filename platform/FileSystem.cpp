#include "platform/FileSystem.h"

#include "platform/Stream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {

TFileStatus FileStatusOf(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return {TFileKind::Missing, 0, errno};
    TFileKind kind = TFileKind::Other;
    if (S_ISREG(info.st_mode))
        kind = TFileKind::Regular;
    else if (S_ISDIR(info.st_mode))
        kind = TFileKind::Directory;
    else if (S_ISLNK(info.st_mode))
        kind = TFileKind::SymbolicLink;
    return {kind, static_cast<unsigned>(info.st_mode & 0777), 0};
}

bool IsPathSeparator(char c) noexcept
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t FileNameStart(std::string_view path) noexcept
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1]))
            return i;
    return 0;
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t start = FileNameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string CreateTemporaryFile(const std::string& folder, const std::string& hint)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 random(device());
    std::string path;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix += letters[random() % (sizeof letters - 1)];
        // Hidden and clearly temporary, so that a leftover is recognisable.
        path = folder + "/." + hint.substr(0, 200) + "." + suffix + ".tmp";
        const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle >= 0) {
            ::close(handle);
            return path;
        }
        error = errno;
    }
    throw EFCreateError(path, error);
}

void SetPermissionsAndSync(const std::string& path, unsigned permissions)
{
    const int handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (handle < 0)
        throw EFOpenError(path, errno);
    int error = 0;
    if (::fchmod(handle, permissions) != 0 || ::fsync(handle) != 0)
        error = errno;
    if (::close(handle) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw EWriteError(error);
}

void RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw EStreamError("Cannot rename " + from + " to " + to, errno);

    // The file system cannot refuse a replacing rename itself; a hard link
    // fails just as atomically when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return;
    }
    if (errno == EEXIST)
        throw EStreamError("Cannot rename " + from + " to " + to, EEXIST);
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0)
        throw EStreamError("Cannot rename " + from + " to " + to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw EStreamError("Cannot rename " + from + " to " + to, errno);
}

void SyncDirectory(const std::string& folder) noexcept
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

int RemoveFile(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

} // namespace kestrale
