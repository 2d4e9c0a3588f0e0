#pragma once

// The few steps of the safe file handling that each system takes its own
// way, under the logic that os/SafeFile.cpp keeps for all of them.
// Unix deletes and renames by name in the open folder and checks that the
// name still leads to the file; Windows does both through the file's handle,
// which leads nowhere else.

#include "os/SafeFile.h"

#include <string>
#include <vector>

namespace kestrale::native {

// Answered by a deletion that found nothing of the file to delete: its name
// leads elsewhere, or nowhere.
constexpr int NotThisFile = -1;

// Whether a folder's entries are flushed by TFolder::Sync; where they are
// not (NTFS logs its renames itself), nothing waits to share a flush.
#ifdef _WIN32
constexpr bool FoldersAreFlushed = false;
#else
constexpr bool FoldersAreFlushed = true;
#endif

// The state of an open file. Raises EReadError.
TFileState StateOf(TFileHandle handle);

// The names in the folder that look like temporary files of runs, left or
// under way; none where the folder may not be listed (a drop box) or where
// the sweep is part of creating a file (Windows). Raises EStreamError when
// the folder cannot be listed otherwise.
std::vector<std::string> TemporaryNamesIn(const TFolder& folder);
// Removes the files of names that no run holds any more.
TLeftovers RemoveUnheld(const TFolder& folder, const std::vector<std::string>& names);

// Creates files under names that must be new, open to their owner alone and
// held so that no other run's sweep takes them. Windows sweeps the leftovers
// of stopped runs first (removed gets them by path); elsewhere the job sweeps
// before (TRunFolders::Sweep). Raises EStreamError when no file could be made
// at all.
class TExclusiveCreate {
public:
    TExclusiveCreate(const TFolder& folder, const std::string& prefix, std::vector<std::string>& removed);
    ~TExclusiveCreate();
    TExclusiveCreate(const TExclusiveCreate&) = delete;
    TExclusiveCreate& operator=(const TExclusiveCreate&) = delete;

    // The new file, or NoFileHandle with error set: EEXIST when the name is
    // taken, or held by another run.
    TFileHandle operator()(const std::string& name, int& error);

private:
    const TFolder& FFolder;
#ifdef _WIN32
    void* FOwnerOnly = nullptr; // the security descriptor it is made with
#endif
};

// Windows' console handler holds a closing process back while a temporary
// file is under way: from just before it is made until it is gone, or in
// place with its source deleted. Elsewhere nothing. TemporaryFileBegun raises
// EAbort when an interrupt came first.
void TemporaryFileBegun();
void TemporaryFileEnded() noexcept;

// Deletes the file known as identity and open as handle (NoFileHandle once
// closed), named name in the folder: through the handle where the system
// deletes that way, else by the name, and only while it leads to that file.
// Answers 0 once deleted, NotThisFile, or the error number.
int DeleteOpenFile(const TFolder& folder, const std::string& name, const TFileIdentity& identity,
                   TFileHandle handle) noexcept;
// Deletes a temporary file that is not to stay, like DeleteOpenFile; Windows
// empties one it cannot delete. Answers 0 when nothing of it stays under the
// name, otherwise the error number.
int DiscardFile(const TFolder& folder, const std::string& name, TFileHandle handle) noexcept;

// Renames the file open as handle from name to target in the folder, never
// over a file already there. Raises EStreamError, with EEXIST when target is
// taken.
void PutInPlace(const TFolder& folder, TFileHandle handle, const std::string& name,
                const std::string& target);
// Where files are deleted by name, closes the file put in place, so that a
// failure only the close finds fails it while its source is still there.
// Where they are deleted through a handle, the handle stays open: it is how
// the file would be taken away again.
void CloseInPlace(TFileStream& file);

} // namespace kestrale::native
