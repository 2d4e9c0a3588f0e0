/*
 * Answers what a path is and how large, lists folders and wildcard matches, and walks a folder
 * tree for the regular files in it. WalkBelow starts the recursion in WalkFolder, which takes
 * names from NamesIn, sorts them and lets FileKindOf decide whether to record, descend or skip.
 * One TWalk is passed down and gathers both the files and the folders that could not be read.
 */
#include "os/FileSystem.h"

#include "os/TemporaryNames.h"
#include "os/WideText.h"
#include "os/win32/Win32.h"
#include "runtime/Stream.h"

#include <algorithm>

namespace kestrale {

TFileKind FileKindOf(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(win32::ApiPath(path).c_str());
    // Any failure lands here, so a path whose attributes may not be read counts as missing too.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TFileKind::Missing;
    // Symbolic links and junctions are reparse points.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return TFileKind::SymbolicLink;
    // Must follow the reparse point test: a junction carries the directory attribute as well, and
    // a walk would otherwise descend through it, perhaps in a circle.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return TFileKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return TFileKind::Other;
    return TFileKind::Regular;
}

std::int64_t FileSizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(win32::ApiPath(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    // Widened before the shift, as a DWORD cannot be shifted by 32 bits. High 1 and low 5 give
    // 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

bool NamesIn(const std::string& folder, std::vector<std::string>& names, int& error)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(win32::ApiPath(PathIn(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = win32::ErrnoFrom(::GetLastError());
        return false;
    }
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    // Taken before FindClose, which may overwrite the last error. It tells a finished listing from
    // one that broke off; names then holds only a part.
    const DWORD ended = ::GetLastError();
    ::FindClose(search);
    error = ended == ERROR_NO_MORE_FILES ? 0 : win32::ErrnoFrom(ended);
    return error == 0;
}

std::vector<std::string> FilesMatching(const std::string& pattern)
{
    std::vector<std::string> matches;
    // The search gives bare names, so the pattern's folder part is put back before each match.
    const std::string folder = pattern.substr(0, FileNameStart(pattern));
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW(win32::ApiPath(pattern).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return matches;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name != "." && name != "..")
            matches.push_back(folder + name);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    std::sort(matches.begin(), matches.end());
    return matches;
}

namespace {

// Windows has no opening of a folder relative to another here: the walk goes
// by paths, and records each folder as it found it, so that a job tells it
// from a junction put in its place later.
void WalkFolder(const std::string& path, TWalk& walk)
{
    std::vector<std::string> names;
    int error = 0;
    TFileIdentity self;
    // NamesIn runs only once the identity is known. If the identity fails, error is still 0 and
    // the reason comes from errno instead.
    if (!FileIdentityOf(path, self) || !NamesIn(path, names, error)) {
        walk.LeftAlone.push_back(path + ": " + SystemReason(error != 0 ? error : errno));
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name[0] == '.' && !TemporaryPrefixOf(name).empty())
            continue;
        const std::string below = PathIn(path, name);
        switch (FileKindOf(below)) {
        case TFileKind::Regular: {
            TFileIdentity file;
            // A file whose identity cannot be had is passed over without an entry in LeftAlone.
            if (FileIdentityOf(below, file))
                walk.Files.push_back({below, self, file});
            break;
        }
        case TFileKind::Directory: WalkFolder(below, walk); break;
        default: break; // links, junctions, devices, and what went meanwhile
        }
    }
}

} // namespace

TWalk WalkBelow(const std::string& folder)
{
    TWalk walk;
    WalkFolder(folder, walk);
    return walk;
}

} // namespace kestrale
