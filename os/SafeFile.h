#pragma once

// Coding one file into another without trusting a name twice: the folder,
// the source and the new file are each opened once, and every later step
// (writing, owner, permissions, times, flushing, renaming, deleting) goes
// through those descriptors. Between two steps anyone who may write the folder
// can rename, replace or link names in it; these classes notice it instead of
// acting on whatever a name has become.

#include "os/FileStream.h"
#include "runtime/Stream.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrale {

// A refusal whose reason is already in words ("is a directory").
struct EFileRefused : EStreamError {
    explicit EFileRefused(const std::string& reason) : EStreamError(reason, 0) {}
};

// A file as it was when it was opened: what is kept on the file made from
// it, and what shows whether it changed afterwards.
struct TFileState {
    TFileIdentity Identity;
    std::int64_t Size = 0;
    // The permission bits with set-user-ID, set-group-ID and sticky; on
    // Windows, the file's attributes (read-only, hidden, ...).
    unsigned Mode = 0;
    unsigned Owner = 0;
    unsigned Group = 0;
    std::uint64_t Links = 0;
    timespec Accessed{};
    timespec Modified{};
    timespec Changed{};
    timespec Created{}; // Windows only: Unix file systems keep no such time to set
};

// A folder, open. Names are looked up relative to it, so a folder renamed or
// replaced higher up the path cannot send the work elsewhere.
class TFolder {
public:
    // Raises EFOpenError.
    explicit TFolder(const std::string& path);
    ~TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    TFileHandle Handle() const noexcept { return FHandle; }
    // The folder itself, whatever path leads to it.
    const TFileIdentity& Identity() const noexcept { return FIdentity; }
    // The path it was opened by, for messages.
    const std::string& Path() const noexcept { return FPath; }
    // The path of a name in the folder, for messages.
    std::string PathOf(const std::string& name) const;
    // The longest name the folder's file system takes.
    std::size_t MaxNameLength() const noexcept { return FMaxNameLength; }
    // What the name is now, without following a link; nothing when it is
    // missing.
    std::optional<TFileIdentity> IdentityOf(const std::string& name) const;
    // Flushes the folder's entries to the device.
    void Sync() const;
    // Why no file could be renamed or deleted in the folder (it is
    // append-only or immutable), in words; empty when nothing says so.
    std::string ChangeRefusal() const;
    // Whether no one but the runner (and root) may add or replace names in
    // the folder.
    bool OnlyRunnerMayWrite() const;
#ifdef _WIN32
    // The full path of a name in the folder, in the system's own form, found
    // from the open folder rather than from the path it was opened by.
    std::wstring NativePathOf(const std::string& name) const;
#endif

private:
    TFileHandle FHandle;
    std::string FPath;
    TFileIdentity FIdentity;
    std::size_t FMaxNameLength = 255;
    bool FEntryOnly = false; // opened to be entered, not listed
};

// The file to be coded, opened once: without following a link and without
// blocking, so that a FIFO or a device swapped in refuses at once instead of
// hanging.
class TSourceFile {
public:
    // Raises EFileRefused for what is not a regular file, EFOpenError when
    // it cannot be opened.
    TSourceFile(const TFolder& folder, const std::string& name);
    ~TSourceFile();

    const TFileState& State() const noexcept { return FState; }
    TFileStream& Stream() noexcept { return *FStream; }
    TFileHandle Handle() const noexcept { return FStream->Handle(); }
    const std::string& Path() const noexcept { return FStream->Path(); }
    // Whether the name still leads to this file and nothing changed it since
    // it was opened: no write, no new link, no change of its attributes.
    bool Unchanged() const;
    // Deletes the name; answers the error number, 0 on success.
    int Remove() noexcept;
    // Why the file could not be deleted once coded (it is append-only or
    // immutable), in words; empty when nothing says so.
    std::string DeleteRefusal() const;
    // Takes, without waiting, the lock every run holds on the files it codes
    // from and on a target it found made already, until it is done with
    // them: two runs over one pair of names, in either direction, never
    // each delete one side on the other's word.
    enum class TLock {
        Taken,
        Held,        // by another run, or another program
        Unsupported, // the file system keeps no locks
    };
    TLock Lock();
    // Flushes the file's data to the device; answers the error number, 0 on
    // success.
    int Flush() noexcept;

private:
    const TFolder& FFolder;
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
    TFileState FState;
};

// Leftovers of stopped runs towards one target: the temporary files no run
// holds locked any more, removed.
struct TLeftovers {
    std::vector<std::string> Removed;                // by path
    std::vector<std::pair<std::string, int>> Kept;   // by path, with why they could not be removed
};

// What the files of one run share about their folders, so that the cost of a
// file does not grow with its folder or with the run:
// - each folder is searched for leftovers of stopped runs once, when its
//   first file comes (leftovers a later stop makes are for the next run);
// - a flush of a folder's entries serves every file whose rename came before
//   it began, and waits for the files that were on their way to their rename
//   when it was asked for, so that one flush serves them too; deletions wait
//   for the next flush of their folder, or for the one at the end of the run.
// Safe to use from the run's threads at once.
class TRunFolders {
public:
    TRunFolders();
    ~TRunFolders();
    TRunFolders(const TRunFolders&) = delete;
    TRunFolders& operator=(const TRunFolders&) = delete;

    // Removes the leftovers towards targetName that the folder's one listing
    // found. A folder that may not be listed keeps what it has; raises
    // EStreamError when it cannot be listed otherwise.
    TLeftovers Sweep(const TFolder& folder, const std::string& targetName);

    // A file of the folder on its way to its rename, from before its data is
    // flushed until its name is in place or it failed: flushes asked for
    // meanwhile wait for it. Without a run, Sync flushes the folder itself.
    class TPlacing {
    public:
        TPlacing(TRunFolders* run, const TFolder& folder);
        ~TPlacing() { Leave(); }
        TPlacing(const TPlacing&) = delete;
        TPlacing& operator=(const TPlacing&) = delete;
        // The name is in place: a change of the folder, for a flush to cover.
        void Placed() noexcept;
        // Returns once a flush of the folder that began after Placed has
        // ended. Raises EStreamError when this caller's flush failed.
        void Sync();

    private:
        void Leave(bool placed = false) noexcept;
        TRunFolders* FRun;
        const TFolder& FFolder;
        std::uint64_t FTicket = 0;
        std::uint64_t FChange = 0; // the change its rename is, once placed
        bool FOnTheWay = false;
    };

    // Notes a deletion in the folder that is to reach the device before the
    // run ends; the folder is kept open until it has.
    void Changed(std::shared_ptr<const TFolder> folder);
    // Flushes every folder with deletions no flush has covered yet; answers
    // for each folder that could not be flushed a line that says so.
    std::vector<std::string> SyncChanged();

private:
    struct TFolderState;
    TFolderState& StateOf(const TFolder& folder);
    // Waits for a flush that covers change, making one when none is under
    // way or to come from a file on its way.
    void SyncState(TFolderState& state, const TFolder& folder, std::uint64_t change,
                   std::unique_lock<std::mutex>& lock);

    std::mutex FLock;
    std::condition_variable FFlushed;
    std::map<TFileIdentity, std::unique_ptr<TFolderState>> FFolders;
    std::size_t FWaiting = 0; // folders held open for a flush
    std::size_t FMaxWaiting;  // and how many may be
};

// The new file, written where it cannot outlive the run and given its final
// name only when it is complete and on the device.
//
// On Linux it has no name at all while it is written (O_TMPFILE), and a hard
// link names it: a run that is killed leaves nothing behind. Where the file
// system makes no such files, or cannot name one, it is written under the
// temporary name ".TARGET.kestrale-XXXXXX.tmp" beside the target and renamed
// into place. On Windows it has that name, and is deleted with its last
// handle until it is complete. A named file is locked while it is written; a
// run that was killed may leave it behind (on Linux, with plain data in it),
// and the next run towards the same target finds it unlocked and removes it.
class TTemporaryFile {
public:
    // Raises EStreamError when the file cannot be created.
    TTemporaryFile(const TFolder& folder, const std::string& targetName);
    // Removes the temporary file unless it was committed (and only if the name
    // still holds this file).
    ~TTemporaryFile();

    TFileStream& Stream() noexcept { return *FStream; }
    // Leftovers of earlier runs removed on the way, by name (where the
    // system's sweep is part of creating the file).
    const std::vector<std::string>& RemovedLeftovers() const noexcept { return FRemoved; }
    // The path of the temporary file, for messages; a file without a name is
    // told by its folder.
    std::string Path() const;
    // Removes the temporary file unless it was committed; answers the error
    // number when it stays, 0 otherwise.
    int Discard() noexcept;

    // Gives the file what the source had: owner and group, permission bits,
    // extended attributes with the ACL, access and modification times. What
    // cannot be kept is answered in words; where the owner's group or the ACL
    // cannot be kept, group and other access are dropped, so the file is
    // never open to anyone who could not read the source. Only a refused
    // right or an unsupported feature is something that could not be kept:
    // any other failure (no space, an I/O error) raises EStreamError.
    std::vector<std::string> KeepAttributesOf(const TSourceFile& source);

    // Flushes the file and gives it the name targetName without replacing
    // what may have appeared there: a file without a name by a hard link (or,
    // where the file system cannot make one, by a named copy that then goes
    // the way below); a named one by a rename. Where the file system cannot
    // refuse a replacing rename, a hard link takes the rename's place; where
    // it has no hard links either, a plain rename after a look at the name,
    // which only a folder no one else may write makes safe (elsewhere it is
    // refused). Raises EStreamError (EEXIST when the name is taken) or
    // EFileRefused when the temporary name no longer holds this file. A
    // failure once it is named removes the file again, or says that it could
    // not. With the run's folders, the folder's flush is shared with the
    // run's other files.
    void Commit(TRunFolders* run = nullptr);
    // Removes the committed file again, if the target name still holds it;
    // answers whether it did.
    bool RemoveCommitted() noexcept;

private:
    const TFolder& FFolder;
    std::string FTargetName;
    std::string FName;
    std::unique_ptr<TFileStream> FStream;
    std::vector<std::string> FRemoved;
    bool FUnnamed = false; // no name until it is committed; FName is empty
    bool FBegun = false;   // native::TemporaryFileEnded is owed
    std::vector<std::string> FNotKept; // what KeepAttributesOf said could not be kept
    bool FCommitted = false;
    TFileIdentity FIdentity; // of the file, once committed

    // Makes the file under a new temporary name; raises EFCreateError.
    void CreateNamed();
    // Copies the file without a name into a named one, which takes its place.
    void CopyIntoNamed();
    bool HoldsThisFile(const std::string& name) const;
    // Deletes the committed file from the target name, where that still
    // holds it; answers 0, native::NotThisFile or the error number.
    int RemoveFromPlace() noexcept;
};

} // namespace kestrale
