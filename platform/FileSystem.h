#pragma once

#include <string>
#include <string_view>

namespace kestrale {

// What a path names, without following a final symbolic link.
enum class TFileKind { Missing, Regular, Directory, SymbolicLink, Other };

struct TFileStatus {
    TFileKind Kind = TFileKind::Missing;
    unsigned Permissions = 0; // the permission bits (rwx for user, group, others)
    int ErrorCode = 0;        // why the lookup failed, when it did
};

TFileStatus FileStatusOf(const std::string& path);

// Path separators: "/" here; "\\" and "/" on Windows.
bool IsPathSeparator(char c) noexcept;
// The position just after the last separator: where the file name starts.
std::size_t FileNameStart(std::string_view path) noexcept;
// The folder part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path);
// The file name part of a path.
std::string FileNameOf(const std::string& path);

// A new empty file in folder, named after hint, that did not exist before;
// readable and writable by the user alone. Answers its path. Raises
// EFCreateError.
std::string CreateTemporaryFile(const std::string& folder, const std::string& hint);
// Gives the file its permission bits and flushes its data to the device.
void SetPermissionsAndSync(const std::string& path, unsigned permissions);
// Renames from to to, failing with EEXIST rather than replacing a file that
// is there. Raises EStreamError.
void RenameWithoutReplacing(const std::string& from, const std::string& to);
// Flushes a folder's entries (a rename in it) to the device; best effort.
void SyncDirectory(const std::string& folder) noexcept;
// Deletes a file; answers the error number, 0 on success.
int RemoveFile(const std::string& path) noexcept;

} // namespace kestrale
