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

// How many folders a run may hold open while their deletions wait for a
// flush: a share of the descriptors the process may have, so that a run
// through many folders never runs out of them.
std::size_t FoldersHeldOpen() noexcept;

// The state of an open file. Raises EReadError.
TFileState StateOf(TFileHandle handle);

// The names in the folder that look like temporary files of runs, left or
// under way; none where the folder may not be listed (a drop box) or where
// the sweep is part of creating a file (Windows). Raises EStreamError when
// the folder cannot be listed otherwise.
std::vector<std::string> TemporaryNamesIn(const TFolder& folder);
// Removes the files of names that no run holds any more.
TLeftovers RemoveUnheld(const TFolder& folder, const std::vector<std::string>& names);

// Whether a new file may be made without a name (Linux: O_TMPFILE) and named
// only once it is complete: a run that is killed then leaves nothing of it.
// Windows makes a named file that goes with its last handle instead.
#ifdef _WIN32
constexpr bool FilesMayBeUnnamed = false;
#else
constexpr bool FilesMayBeUnnamed = true;
#endif

// The following three are defined only where FilesMayBeUnnamed holds.
//
// A new file without a name in the folder, open to its owner alone; it goes
// with its last descriptor. NoFileHandle with error 0 where the file system or
// the system makes no such files, or none this process could name later;
// NoFileHandle with the error number when it failed otherwise.
TFileHandle CreateUnnamed(const TFolder& folder, int& error);
// Gives the unnamed file open as handle the name target in the folder, never
// over a file already there. Answers false where the name cannot be given
// for a reason of the file system's (no hard links) or of the system's (no
// way to reach the descriptor); raises EStreamError otherwise, with EEXIST
// when target is taken.
bool NameUnnamed(const TFolder& folder, TFileHandle handle, const std::string& target);
// Gives the file open as to what the file open as from has (state, as it was
// before it was read): owner and group, permission bits, extended attributes
// with the ACL, access and modification times. Answers what could not be
// given, in the words of TTemporaryFile::KeepAttributesOf; target serves
// messages. Raises EStreamError as it does.
std::vector<std::string> CopyAttributes(TFileHandle from, const TFileState& state, TFileHandle to,
                                        const std::string& target);

// Creates files under names that must be new, open to their owner alone and
// held so that no other run's sweep takes them. Windows makes them to be
// deleted with their last handle, until KeepWhenClosed, and sweeps the
// leftovers of stopped runs first (removed gets them by path); elsewhere the
// job sweeps before (TRunFolders::Sweep). Raises EStreamError when no file
// could be made at all.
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

// Where a named temporary file is made to go with its last handle (Windows),
// makes it stay: the last step before it is put in place. Elsewhere nothing.
// Raises EStreamError.
void KeepWhenClosed(TFileHandle handle);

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
