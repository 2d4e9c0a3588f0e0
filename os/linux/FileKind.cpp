#include "os/FileSystem.h"

#include <sys/stat.h>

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

} // namespace kestrale
