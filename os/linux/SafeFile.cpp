#include "os/SafeFile.h"

#include "os/Faults.h"
#include "os/SafeFileCalls.h"
#include "os/Seam.h"
#include "os/TemporaryNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrale {

namespace {

int OpenAt(int folder, const char* name, int flags, unsigned permissions = 0)
{
    return SysCall(TSysCall::Open, [&] { return ::openat(folder, name, flags | O_CLOEXEC, permissions); });
}

// Looks a name up in a folder without following a link.
int StatAt(int folder, const char* name, struct stat& info)
{
    return SysCall(TSysCall::Stat, [&] { return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW); });
}

int UnlinkAt(int folder, const char* name)
{
    return SysCall(TSysCall::Unlink, [&] { return ::unlinkat(folder, name, 0); });
}

TFileIdentity IdentityOfStatus(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TFileIdentity IdentityOfHandle(int handle)
{
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(handle, &info); }) != 0)
        throw EReadError(errno);
    return IdentityOfStatus(info);
}

// Deletes name from the folder while it leads to the file known as identity,
// or without one to the file open as handle; answers as DeleteOpenFile.
int UnlinkWhileItLeadsTo(const TFolder& folder, const std::string& name, const TFileIdentity* identity,
                         int handle) noexcept
{
    try {
        const auto now = folder.IdentityOf(name);
        if (!now || *now != (identity != nullptr ? *identity : IdentityOfHandle(handle)))
            return native::NotThisFile;
    } catch (const EStreamError& e) {
        // Unseen is not gone: what stays is said.
        return e.ErrorCode != 0 ? e.ErrorCode : EIO;
    }
    if (UnlinkAt(folder.Handle(), name.c_str()) == 0)
        return 0;
    return errno == ENOENT ? native::NotThisFile : errno;
}

// fcntl's flag commands are not interrupted in practice; they are made
// again if they ever are, like every other call of a job.
int ControlFlags(int handle, int command, int flags = 0)
{
    int result;
    do
        result = ::fcntl(handle, command, flags);
    while (result < 0 && errno == EINTR);
    return result;
}

// The inode flags that keep names from being renamed or deleted, in words;
// empty when there are none or the file system keeps no such flags.
std::string ProtectionOf(int handle)
{
    int flags = 0;
    int result;
    do
        result = ::ioctl(handle, FS_IOC_GETFLAGS, &flags);
    while (result < 0 && errno == EINTR);
    if (result != 0)
        return {};
    if ((flags & FS_IMMUTABLE_FL) != 0)
        return "immutable";
    if ((flags & FS_APPEND_FL) != 0)
        return "append-only";
    return {};
}

// A failure to give the new file what the source had: a refused right or a
// feature the file system lacks only means it could not be kept; anything
// else means the file system is in trouble.
// (FAT through FUSE answers a change of owner with ENOSYS.)
bool Refused(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// What a name that is not a regular file is, in words.
std::string RefusalFor(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISLNK(mode))
        return "is a symbolic link, not a file";
    return "is not a regular file";
}

} // namespace

std::size_t native::FoldersHeldOpen() noexcept
{
    // A quarter of what may be open leaves the rest to the run's files (a
    // folder, a source, a new file and a found one each) and the program.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 32;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, 32);
}

TFileState native::StateOf(TFileHandle handle)
{
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(handle, &info); }) != 0)
        throw EReadError(errno);
    TFileState state;
    state.Identity = IdentityOfStatus(info);
    state.Size = info.st_size;
    state.Mode = info.st_mode & 07777;
    state.Owner = info.st_uid;
    state.Group = info.st_gid;
    state.Links = info.st_nlink;
    state.Accessed = info.st_atim;
    state.Modified = info.st_mtim;
    state.Changed = info.st_ctim;
    return state;
}

// ---------------------------------------------------------------- folder

TFolder::TFolder(const std::string& path) : FPath(path)
{
    FHandle = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder one may enter but not list (a drop box) still takes new files.
    if (FHandle < 0 && errno == EACCES) {
        FHandle = OpenAt(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY);
        FEntryOnly = true;
    }
    if (FHandle < 0)
        throw EFOpenError(path, errno);
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(FHandle, &info); }) != 0) {
        const int error = errno;
        ::close(FHandle);
        throw EFOpenError(path, error);
    }
    FIdentity = IdentityOfStatus(info);
    if (const long length = ::fpathconf(FHandle, _PC_NAME_MAX); length > 0)
        FMaxNameLength = static_cast<std::size_t>(length);
}

TFolder::~TFolder() { ::close(FHandle); }

std::string TFolder::PathOf(const std::string& name) const
{
    if (FPath == ".")
        return name;
    return FPath.back() == '/' ? FPath + name : FPath + "/" + name;
}


std::optional<TFileIdentity> TFolder::IdentityOf(const std::string& name) const
{
    struct stat info;
    if (StatAt(FHandle, name.c_str(), info) == 0)
        return IdentityOfStatus(info);
    if (errno == ENOENT)
        return std::nullopt;
    throw EFOpenError(PathOf(name), errno);
}

void TFolder::Sync() const
{
    // A folder opened only to be entered cannot be flushed; its entries reach
    // the device with the file system's next commit.
    if (FEntryOnly)
        return;
    if (SysCall(TSysCall::SyncFolder, [&] { return ::fsync(FHandle); }) != 0 && errno != EINVAL)
        throw EStreamError("Cannot flush folder " + FPath, errno);
}

std::string TFolder::ChangeRefusal() const
{
    // A folder opened only to be entered cannot be asked; its rename fails
    // then, and the temporary file is named.
    if (FEntryOnly)
        return {};
    const std::string protection = ProtectionOf(FHandle);
    if (protection == "immutable")
        return "its folder is immutable: no file can be added, renamed or deleted there";
    if (!protection.empty())
        return "its folder is append-only: a new file could be added there but neither renamed into place nor "
               "removed again";
    return {};
}

bool TFolder::OnlyRunnerMayWrite() const
{
    struct stat info;
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(FHandle, &info); }) != 0)
        return false;
    // With an ACL the group bits are its mask, which bounds every named
    // entry: no group write bit means no one named may write either.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// ---------------------------------------------------------------- source

TSourceFile::TSourceFile(const TFolder& folder, const std::string& name) : FFolder(folder), FName(name)
{
    // A path ending in a separator names a folder.
    const char* entry = name.empty() ? "." : name.c_str();
    // Look before opening, so that a device is never opened at all; the open
    // descriptor decides.
    struct stat info;
    if (StatAt(folder.Handle(), entry, info) != 0)
        throw EFOpenError(folder.PathOf(name), errno);
    if (!S_ISREG(info.st_mode))
        throw EFileRefused(RefusalFor(info.st_mode));
    Step("looked up");
    const int handle = OpenAt(folder.Handle(), entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) {
        if (errno == ELOOP)
            throw EFileRefused(RefusalFor(S_IFLNK));
        throw EFOpenError(folder.PathOf(name), errno);
    }
    FStream = TFileStream::Adopt(handle, folder.PathOf(name));
    if (SysCall(TSysCall::Stat, [&] { return ::fstat(handle, &info); }) != 0)
        throw EFOpenError(folder.PathOf(name), errno);
    if (!S_ISREG(info.st_mode))
        throw EFileRefused(RefusalFor(info.st_mode));
    // Reading waits again from now on, as reading a file should.
    const int flags = ControlFlags(handle, F_GETFL);
    if (flags < 0 || ControlFlags(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw EFOpenError(folder.PathOf(name), errno);
    FState = native::StateOf(handle);
}

int TSourceFile::Remove() noexcept
{
    return UnlinkAt(FFolder.Handle(), FName.c_str()) == 0 ? 0 : errno;
}

std::string TSourceFile::DeleteRefusal() const
{
    const std::string protection = ProtectionOf(Handle());
    return protection.empty() ? protection : "is " + protection + ": it could not be deleted once coded";
}

TSourceFile::TLock TSourceFile::Lock()
{
    // flock, not a record lock: it belongs to this descriptor alone, so two
    // jobs of one run exclude each other as two runs do.
    if (SysCall(TSysCall::Lock, [&] { return ::flock(Handle(), LOCK_EX | LOCK_NB); }) == 0)
        return TLock::Taken;
    if (errno == EWOULDBLOCK)
        return TLock::Held;
    if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
        return TLock::Unsupported;
    throw EFOpenError(Path(), errno);
}

int TSourceFile::Flush() noexcept
{
    // Flushing needs no write access on Linux: a file found made already,
    // opened to be read, is flushed all the same.
    return SysCall(TSysCall::Sync, [&] { return ::fsync(Handle()); }) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------- temporary file

namespace {

// Where /proc is mounted, the link to an open descriptor there names its
// file for any process (linkat with AT_SYMLINK_FOLLOW).
bool ProcReachesDescriptors()
{
    static const bool mounted = ::access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

// Whether linkat may name a descriptor itself (AT_EMPTY_PATH), which takes
// CAP_DAC_READ_SEARCH.
bool MayLinkDescriptors()
{
    static const bool may = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        return ::syscall(SYS_capget, &header, data) == 0 &&
               (data[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective & CAP_TO_MASK(CAP_DAC_READ_SEARCH)) != 0;
    }();
    return may;
}

int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return SysCall(TSysCall::Link, [&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}

} // namespace

TFileHandle native::CreateUnnamed(const TFolder& folder, int& error)
{
    error = 0;
    // A file no one could name afterwards would have to be copied whole.
    if (!ProcReachesDescriptors() && !MayLinkDescriptors())
        return NoFileHandle;
    const int handle = OpenAt(folder.Handle(), ".", O_TMPFILE | O_RDWR, 0600);
    if (handle >= 0)
        return handle;
    // A file system that makes no files without names answers EOPNOTSUPP
    // (or EINVAL), and a kernel older than O_TMPFILE takes it for
    // O_DIRECTORY and answers EISDIR: then the file gets a temporary name.
    // Anything else would fail a named file just as well.
    if (errno != EOPNOTSUPP && errno != EINVAL && errno != EISDIR)
        error = errno;
    return NoFileHandle;
}

bool native::NameUnnamed(const TFolder& folder, TFileHandle handle, const std::string& target)
{
    // /proc's link first, as it takes no privilege; the descriptor's own name
    // where /proc is not there to follow, for a process that may use it. The
    // link fails with EEXIST when target is taken, like a rename that does
    // not replace.
    int result = -1;
    if (ProcReachesDescriptors()) {
        const std::string link = "/proc/self/fd/" + std::to_string(handle);
        result = LinkAt(AT_FDCWD, link.c_str(), folder.Handle(), target.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (result != 0 && (!ProcReachesDescriptors() || errno == ENOENT) && MayLinkDescriptors())
        result = LinkAt(handle, "", folder.Handle(), target.c_str(), AT_EMPTY_PATH);
    if (result == 0)
        return true;
    // No hard links on the file system (EPERM, ENOTSUP), or no way to the
    // descriptor after all (ENOENT): a named copy takes the file's place.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOENT)
        return false;
    throw EStreamError("Cannot rename", errno);
}

void native::KeepWhenClosed(TFileHandle) {}

// The sweep of leftovers (TRunFolders::Sweep) comes before, from the job: a
// leftover may be a second name of a target already in place.
native::TExclusiveCreate::TExclusiveCreate(const TFolder& folder, const std::string&,
                                           std::vector<std::string>&)
    : FFolder(folder)
{
}

native::TExclusiveCreate::~TExclusiveCreate() = default;

TFileHandle native::TExclusiveCreate::operator()(const std::string& name, int& error)
{
    const int handle = OpenAt(FFolder.Handle(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (handle < 0) {
        error = errno;
        return NoFileHandle;
    }
    // Another run's sweep may have taken the lock in the moment between
    // creating and locking: then leave that name to it.
    if (SysCall(TSysCall::Lock, [&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
        error = errno;
        UnlinkAt(FFolder.Handle(), name.c_str());
        ::close(handle);
        if (error == EWOULDBLOCK)
            error = EEXIST;
        return NoFileHandle;
    }
    return handle;
}

void native::TemporaryFileBegun() {}

void native::TemporaryFileEnded() noexcept {}

int native::DeleteOpenFile(const TFolder& folder, const std::string& name, const TFileIdentity& identity,
                           TFileHandle handle) noexcept
{
    return UnlinkWhileItLeadsTo(folder, name, &identity, handle);
}

int native::DiscardFile(const TFolder& folder, const std::string& name, TFileHandle handle) noexcept
{
    const int error = UnlinkWhileItLeadsTo(folder, name, nullptr, handle);
    return error == NotThisFile ? 0 : error;
}

std::vector<std::string> native::TemporaryNamesIn(const TFolder& folder)
{
    // A folder one may not list (a drop box) keeps what it has; any other
    // failure to list it is the file system's trouble.
    const auto cannotList = [&](int error) {
        throw EStreamError("cannot look for leftovers in its folder: " + SystemReason(error), 0);
    };
    const int listing = OpenAt(folder.Handle(), ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0) {
        if (Refused(errno))
            return {};
        cannotList(errno);
    }
    DIR* entries;
    do
        entries = ::fdopendir(listing);
    while (entries == nullptr && errno == EINTR);
    if (entries == nullptr) {
        const int error = errno;
        ::close(listing);
        cannotList(error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr && errno == EINTR)
            continue;
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(entries);
            if (error != 0)
                cannotList(error);
            break;
        }
        if (entry->d_name[0] == '.' && !TemporaryPrefixOf(entry->d_name).empty())
            names.emplace_back(entry->d_name);
    }
    return names;
}

TLeftovers native::RemoveUnheld(const TFolder& folder, const std::vector<std::string>& names)
{
    TLeftovers leftovers;
    for (const auto& name : names) {
        const int handle = OpenAt(folder.Handle(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (handle < 0)
            continue;
        struct stat info;
        // Unlocked means no run is writing it any more.
        if (SysCall(TSysCall::Stat, [&] { return ::fstat(handle, &info); }) == 0 && S_ISREG(info.st_mode) &&
            SysCall(TSysCall::Lock, [&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) == 0) {
            struct stat now;
            if (StatAt(folder.Handle(), name.c_str(), now) == 0 && IdentityOfStatus(now) == IdentityOfStatus(info)) {
                if (UnlinkAt(folder.Handle(), name.c_str()) == 0)
                    leftovers.Removed.push_back(folder.PathOf(name));
                else if (errno != ENOENT) // another run's sweep may have been first
                    leftovers.Kept.emplace_back(folder.PathOf(name), errno);
            }
        }
        ::close(handle);
    }
    return leftovers;
}

namespace {

// The names of a file's extended attributes; error is the error number when
// they cannot be listed.
std::vector<std::string> AttributeNames(int handle, int& error)
{
    error = 0;
    std::vector<char> list;
    for (;;) {
        const ssize_t size = SysCall(TSysCall::Attributes, [&] { return ::flistxattr(handle, nullptr, 0); });
        if (size < 0 && errno != ENOTSUP)
            error = errno;
        if (size <= 0)
            return {};
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got =
            SysCall(TSysCall::Attributes, [&] { return ::flistxattr(handle, list.data(), list.size()); });
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// Copies one attribute; answers the error number, 0 on success. A failure to
// read it is a failure of the source: read is set.
int CopyAttribute(int from, int to, const std::string& name, bool& read)
{
    read = true;
    std::vector<char> value;
    for (;;) {
        const ssize_t size =
            SysCall(TSysCall::Attributes, [&] { return ::fgetxattr(from, name.c_str(), nullptr, 0); });
        if (size < 0)
            return errno == ENODATA ? 0 : errno; // gone meanwhile: nothing to keep
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = SysCall(TSysCall::Attributes,
                                    [&] { return ::fgetxattr(from, name.c_str(), value.data(), value.size()); });
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    read = false;
    return SysCall(TSysCall::Attributes,
                   [&] { return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0); }) == 0
               ? 0
               : errno;
}

constexpr const char* AccessAclName = "system.posix_acl_access";

// Gives the file open as handle what the file open as source had, as
// TTemporaryFile::KeepAttributesOf tells; sourcePath and targetPath serve
// messages.
std::vector<std::string> KeepAttributes(int sourceHandle, const TFileState& from, const std::string& sourcePath,
                                        int handle, const std::string& targetPath)
{
    std::vector<std::string> notKept;
    unsigned mode = from.Mode;
    const auto fail = [&](const std::string& what, int error) {
        throw EStreamError("cannot give " + targetPath + " " + what + ": " + SystemReason(error), 0);
    };

    // Owner and group first: a change of owner clears the set-ID bits, and
    // the ACL below names them. Who may not give a file away may still give it
    // one of their own groups.
    if (SysCall(TSysCall::Chown, [&] { return ::fchown(handle, from.Owner, from.Group); }) != 0) {
        if (!Refused(errno))
            fail("its owner and group", errno);
        if (SysCall(TSysCall::Chown, [&] { return ::fchown(handle, static_cast<uid_t>(-1), from.Group); }) != 0 &&
            !Refused(errno))
            fail("its group", errno);
    }
    const TFileState now = native::StateOf(handle);
    if (now.Owner != from.Owner)
        notKept.push_back("its owner, uid " + std::to_string(from.Owner));
    if (now.Group != from.Group) {
        notKept.push_back("its group, gid " + std::to_string(from.Group) + "; group access was removed");
        mode &= ~(070u | S_ISGID);
    }

    bool sourceHasAcl = false;
    bool aclKept = true;
    int listError = 0;
    const auto names = AttributeNames(sourceHandle, listError);
    if (listError != 0) {
        if (!Refused(listError))
            throw EStreamError("cannot list the extended attributes of " + sourcePath + ": " +
                                   SystemReason(listError),
                               0);
        // Unlisted, the ACL may be among them.
        notKept.push_back("its extended attributes (" + SystemReason(listError) + ")");
        aclKept = false;
    }
    for (const auto& name : names) {
        const bool isAcl = name == AccessAclName;
        sourceHasAcl = sourceHasAcl || isAcl;
        bool reading = false;
        if (const int error = CopyAttribute(sourceHandle, handle, name, reading); error != 0) {
            if (!Refused(error)) {
                if (reading)
                    throw EStreamError("cannot read the extended attribute " + name + " of " +
                                           sourcePath + ": " + SystemReason(error),
                                       0);
                fail("its extended attribute " + name, error);
            }
            if (isAcl)
                aclKept = false;
            else
                notKept.push_back("its extended attribute " + name + " (" + SystemReason(error) + ")");
        }
    }
    // A new file inherits the folder's default ACL; the source's access is
    // what counts.
    if (!sourceHasAcl && listError == 0 &&
        SysCall(TSysCall::Attributes, [&] { return ::fremovexattr(handle, AccessAclName); }) != 0 &&
        errno != ENODATA && errno != ENOTSUP) {
        if (!Refused(errno))
            fail("the source's access in place of its folder's default ACL", errno);
        aclKept = false;
    }
    if (!aclKept) {
        notKept.push_back("its ACL; group and other access were removed");
        mode &= ~077u;
    }

    if (SysCall(TSysCall::Chmod, [&] { return ::fchmod(handle, mode); }) != 0) {
        if (!Refused(errno))
            fail("its permission bits", errno);
        notKept.push_back("its permission bits (" + SystemReason(errno) + "); it is readable by its owner alone");
    } else if ((native::StateOf(handle).Mode & 07777) != mode) {
        notKept.push_back("its set-user-ID or set-group-ID bit");
    }

    const timespec times[2] = {from.Accessed, from.Modified};
    if (SysCall(TSysCall::Times, [&] { return ::futimens(handle, times); }) != 0) {
        if (!Refused(errno))
            fail("its access and modification times", errno);
        notKept.push_back("its access and modification times (" + SystemReason(errno) + ")");
    }
    return notKept;
}

} // namespace

std::vector<std::string> TTemporaryFile::KeepAttributesOf(const TSourceFile& source)
{
    FNotKept = KeepAttributes(source.Handle(), source.State(), source.Path(), FStream->Handle(),
                              FFolder.PathOf(FTargetName));
    return FNotKept;
}

std::vector<std::string> native::CopyAttributes(TFileHandle from, const TFileState& state, TFileHandle to,
                                                const std::string& target)
{
    return KeepAttributes(from, state, target, to, target);
}

namespace {

// A plain rename replaces whatever took the name after a look at it. Only
// where no one else may add a name to the folder is the look still true at
// the rename; the folder's lock keeps this program's own runs apart, until
// the job closes the folder.
void RenameWithoutLink(const TFolder& folder, const std::string& name, const std::string& target)
{
    if (!folder.OnlyRunnerMayWrite())
        throw EStreamError(
            "its folder's file system can neither refuse a replacing rename nor make a hard link, "
            "and others may write to the folder: " +
                folder.PathOf(target) + " could replace a file put there meanwhile",
            0);
    const int handle = folder.Handle();
    if (SysCall(TSysCall::Lock, [&] { return ::flock(handle, LOCK_EX); }) != 0)
        throw EStreamError("Cannot rename", errno);
    if (folder.IdentityOf(target))
        throw EStreamError("Cannot rename", EEXIST);
    if (SysCall(TSysCall::Rename, [&] { return ::renameat(handle, name.c_str(), handle, target.c_str()); }) !=
        0)
        throw EStreamError("Cannot rename", errno);
}

} // namespace

void native::PutInPlace(const TFolder& folder, TFileHandle file, const std::string& name,
                        const std::string& target)
{
    const int handle = folder.Handle();
    if (SysCall(TSysCall::Rename, [&] {
            return ::renameat2(handle, name.c_str(), handle, target.c_str(), RENAME_NOREPLACE);
        }) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw EStreamError("Cannot rename", errno);
    // The file system cannot refuse a replacing rename itself; a hard link
    // fails just as atomically when the name is taken.
    if (SysCall(TSysCall::Link, [&] { return ::linkat(handle, name.c_str(), handle, target.c_str(), 0); }) ==
        0) {
        if (UnlinkAt(handle, name.c_str()) != 0) {
            // Two names of one file are not one copy: the final name goes
            // again, and the temporary one with the file (the destructor).
            const int error = errno;
            UnlinkWhileItLeadsTo(folder, target, nullptr, file);
            throw EStreamError("Cannot rename", error);
        }
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
        RenameWithoutLink(folder, name, target);
    } else {
        throw EStreamError("Cannot rename", errno);
    }
}

void native::CloseInPlace(TFileStream& file)
{
    file.Close();
}

} // namespace kestrale
