#include "os/FileSystem.h"

#include "os/TemporaryNames.h"
#include "runtime/Stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrale {

TFileKind FileKindOf(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return TFileKind::Missing;
    if (S_ISREG(info.st_mode))
        return TFileKind::Regular;
    if (S_ISDIR(info.st_mode))
        return TFileKind::Directory;
    return S_ISLNK(info.st_mode) ? TFileKind::SymbolicLink : TFileKind::Other;
}

std::int64_t FileSizeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

bool NamesIn(const std::string& folder, std::vector<std::string>& names, int& error)
{
    // The folder itself, never a link to one.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (listing == nullptr) {
        error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    error = errno;
    ::closedir(listing);
    return error == 0;
}

namespace {

TFileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The longest path the system takes, without its final NUL: a file below it
// could be found here but never opened by its path.
constexpr std::size_t LongestPath = PATH_MAX - 1;

// The names in the open folder, but "." and ".."; false with errno set when
// it cannot be listed.
bool NamesOf(int folder, std::vector<std::string>& names)
{
    // A copy of the descriptor, not "." opened anew: a folder that may be
    // listed but not entered is still listed, and said below.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        errno = error;
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(entries);
    errno = error;
    return error == 0;
}

void WalkFolder(int folder, const std::string& path, TWalk& walk)
{
    struct stat self;
    std::vector<std::string> names;
    if (::fstat(folder, &self) != 0 || !NamesOf(folder, names)) {
        walk.LeftAlone.push_back(path + ": " + SystemReason(errno));
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Another run's file under way, or one a stopped run left for the
        // next run towards its target to sweep: neither is the user's.
        if (name[0] == '.' && !TemporaryPrefixOf(name).empty())
            continue;
        const std::string below = PathIn(path, name);
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone meanwhile
            // Listed but not to be entered: nothing in it can be looked at.
            if (errno == EACCES) {
                walk.LeftAlone.push_back(path + ": cannot be entered (" + SystemReason(EACCES) + ")");
                return;
            }
            walk.LeftAlone.push_back(below + ": " + SystemReason(errno));
            continue;
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            continue; // links, devices, pipes
        // A file is opened by its folder's path and its name; a folder's
        // files need room for a separator and a name.
        if (below.size() > LongestPath || (S_ISDIR(info.st_mode) && below.size() + 2 > LongestPath)) {
            walk.LeftAlone.push_back(below + ": " + SystemReason(ENAMETOOLONG));
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            walk.Files.push_back({below, IdentityOf(self), IdentityOf(info)});
            continue;
        }
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // Swapped for a link or a file since the look: not followed.
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                walk.LeftAlone.push_back(below + ": " + SystemReason(errno));
            continue;
        }
        WalkFolder(inner, below, walk);
        ::close(inner);
    }
}

} // namespace

TWalk WalkBelow(const std::string& folder)
{
    TWalk walk;
    // The folder given itself, never a link to one.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        walk.LeftAlone.push_back(folder + ": " + SystemReason(errno));
        return walk;
    }
    WalkFolder(handle, folder, walk);
    ::close(handle);
    return walk;
}

} // namespace kestrale
