#pragma once

#include <string>
#include <string_view>

namespace kestrale {

// What a path names, without following a final symbolic link.
enum class TFileKind { Missing, Regular, Directory, SymbolicLink, Other };
TFileKind FileKindOf(const std::string& path);

// Path separators: "/" here; "\\" and "/" on Windows.
bool IsPathSeparator(char c) noexcept;
// The position just after the last separator: where the file name starts.
std::size_t FileNameStart(std::string_view path) noexcept;
// The folder part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path);
// The file name part of a path.
std::string FileNameOf(const std::string& path);

} // namespace kestrale
