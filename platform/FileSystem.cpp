/*
 * Tells what kind of thing a path names, and splits paths by their text alone, with DirectoryOf
 * and FileNameOf both cutting where FileNameStart says.
 */
#include "platform/FileSystem.h"

#include <sys/stat.h>

namespace kestrale {

TFileKind FileKindOf(const std::string& path)
{
    // A link is not followed, so one to a folder is a SymbolicLink. Any failure, even denied
    // access, counts as Missing.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return TFileKind::Missing;
    if (S_ISREG(info.st_mode))
        return TFileKind::Regular;
    if (S_ISDIR(info.st_mode))
        return TFileKind::Directory;
    return S_ISLNK(info.st_mode) ? TFileKind::SymbolicLink : TFileKind::Other;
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
    // The root keeps its separator: "/a" gives "/", while "/usr/lib" starts its name at 5 and
    // gives "/usr".
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

} // namespace kestrale
