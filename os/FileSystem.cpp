/*
 * Splits and joins paths as text alone, without asking the file system whether anything exists.
 * The root's length is settled first, and the search for the last separator stops there. Folder
 * and file name are both cut at the position that search answers, so a root is never split.
 */
#include "os/FileSystem.h"

#include "runtime/Stream.h"

#include <algorithm>

namespace kestrale {

bool IsPathSeparator(char c) noexcept
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t RootLength(std::string_view path) noexcept
{
#ifdef _WIN32
    const auto letter = [&](std::size_t i) {
        return i < path.size() && ((path[i] >= 'A' && path[i] <= 'Z') || (path[i] >= 'a' && path[i] <= 'z'));
    };
    const auto separator = [&](std::size_t i) { return i < path.size() && IsPathSeparator(path[i]); };
    // "\\?\C:\" and "\\.\C:\": a path the system takes as it stands.
    if (path.size() >= 4 && separator(0) && separator(1) && (path[2] == '?' || path[2] == '.') && separator(3)) {
        if (letter(4) && path.size() > 5 && path[5] == ':')
            return separator(6) ? 7 : 6;
        return 4;
    }
    // "\\server\share\": the share is the root.
    if (separator(0) && separator(1)) {
        std::size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !separator(at))
                ++at;
            if (part == 0 && at < path.size())
                ++at;
        }
        // For \\srv\data\x the server ends at 5 and the share at 10; the separator there makes the
        // root 11.
        return separator(at) ? at + 1 : at;
    }
    // "C:\" is a drive's root, "C:" its current folder.
    if (letter(0) && path.size() > 1 && path[1] == ':')
        return separator(2) ? 3 : 2;
#endif
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

std::size_t FileNameStart(std::string_view path) noexcept
{
    const std::size_t root = RootLength(path);
    // A trailing separator leaves an empty file name: a/b/ answers 4, its whole length.
    for (std::size_t i = path.size(); i > root; --i)
        if (IsPathSeparator(path[i - 1]))
            return i;
    return root;
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t start = FileNameStart(path);
    if (start == 0)
        return ".";
    // A root keeps its separator: "/" stays "/" and "C:\" stays "C:\".
    return start <= RootLength(path) ? path.substr(0, start) : path.substr(0, start - 1);
}

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string PathIn(const std::string& folder, const std::string& name)
{
    // An empty folder adds no separator, which would turn a relative name into one from the root.
    if (folder.empty() || IsPathSeparator(folder.back()))
        return folder + name;
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
}

bool HasWildcards(const std::string& name) noexcept
{
    return name.find_first_of("*?") != std::string::npos;
}

} // namespace kestrale
