#pragma once

#include "os/FileStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrale {

// What a path names, without following a final symbolic link.
enum class TFileKind { Missing, Regular, Directory, SymbolicLink, Other };
TFileKind FileKindOf(const std::string& path);
// The size of what path names, following links; 0 when it cannot be had.
// For a display of progress only: it may change as soon as it is read.
std::int64_t FileSizeOf(const std::string& path);

// Path separators: "/" here; "\" and "/" on Windows.
bool IsPathSeparator(char c) noexcept;
// How long the path's root is: "/" here; on Windows also a drive (C:\ or C:
// for the drive's current folder), a share (\\server\share\) and \\?\C:\ as
// well. 0 for a relative path.
std::size_t RootLength(std::string_view path) noexcept;
// The position just after the last separator: where the file name starts.
std::size_t FileNameStart(std::string_view path) noexcept;
// The folder part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path);
// The file name part of a path.
std::string FileNameOf(const std::string& path);
// name in folder: folder and name with a separator between them.
std::string PathIn(const std::string& folder, const std::string& name);

// The names in a folder, but "." and "..", in no order; false with the error
// number in error when the folder cannot be read.
bool NamesIn(const std::string& folder, std::vector<std::string>& names, int& error);

// Whether a name holds the wildcards * or ?. On Windows the program expands
// them itself, as the system's programs do: no shell does it for them.
bool HasWildcards(const std::string& name) noexcept;
#ifdef _WIN32
// The files and folders whose names match a pattern's last part (* and ?,
// letter case ignored, as the system matches), each with the pattern's
// folder before it, in byte order; none when nothing matches.
std::vector<std::string> FilesMatching(const std::string& pattern);
#endif

// A regular file found below a folder, with the folder it was found in as
// the walk saw it: whoever codes it later tells that folder from whatever its
// path leads to by then (a folder swapped for a link, say).
struct TFoundFile {
    std::string Path;
    TFileIdentity Folder;
    TFileIdentity File;
};

// What a walk below a folder found, and what it had to leave alone, each as
// "PATH: reason".
struct TWalk {
    std::vector<TFoundFile> Files;
    std::vector<std::string> LeftAlone;
};

// The regular files below a folder, depth first, each folder's names in byte
// order, so that a run over them is the same every time. Each folder is
// opened from the one above it and never through a symbolic link, so a name
// swapped for a link during the walk leads nowhere else; links are neither
// followed nor listed. Temporary files of runs under way or stopped are not
// listed either. A folder that cannot be read or entered, and a path too
// long for the system to name, are left alone and said.
TWalk WalkBelow(const std::string& folder);

} // namespace kestrale
