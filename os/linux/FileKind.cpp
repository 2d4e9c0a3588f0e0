#include "os/FileSystem.h"

#include <cerrno>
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

} // namespace kestrale
