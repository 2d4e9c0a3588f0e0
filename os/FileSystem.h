#pragma once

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

// The regular files below a folder, depth first, each folder's names in byte
// order, so that a run over them is the same every time. Symbolic links are
// neither followed nor listed. A folder below that cannot be read is left
// out and named in unreadable, with its reason.
std::vector<std::string> FilesBelow(const std::string& folder, std::vector<std::string>& unreadable);

} // namespace kestrale
