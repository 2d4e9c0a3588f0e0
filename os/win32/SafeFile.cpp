// The Win32 form of the safe file handling. Windows gives by sharing what
// Unix needs descriptors and checks for: the folder is held open without
// FILE_SHARE_DELETE, so nobody can rename or remove it meanwhile; the source
// is held without sharing writing or deleting, so it cannot be written,
// renamed or deleted under the job; the temporary file is held without any
// sharing. The source is deleted and the temporary file renamed through
// their handles, never through a name looked up again.

#include "os/SafeFile.h"

#include "os/FileSystem.h"
#include "os/SafeFileCalls.h"
#include "os/Seam.h"
#include "os/TemporaryNames.h"
#include "os/win32/Win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrale {

namespace {

using win32::Call;

HANDLE Native(TFileHandle handle) { return static_cast<HANDLE>(handle); }

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows' file times count 100 ns from 1601.
constexpr std::int64_t EpochDifference = 116444736000000000LL;

timespec TimeOf(LARGE_INTEGER time)
{
    const std::int64_t since1970 = time.QuadPart - EpochDifference;
    timespec result{};
    result.tv_sec = static_cast<time_t>(since1970 / 10000000);
    result.tv_nsec = static_cast<long>(since1970 % 10000000 * 100);
    return result;
}

LARGE_INTEGER FileTimeOf(const timespec& time)
{
    LARGE_INTEGER result{};
    result.QuadPart = static_cast<std::int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100 + EpochDifference;
    return result;
}

// What a name that is not a plain file is, in words.
std::string RefusalFor(DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "is a symbolic link, not a file";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "is a directory";
    return "is not a regular file";
}

// The attributes a new file takes over from its source.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool SetAttributes(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return Call(TSysCall::Chmod,
                [&] { return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0; });
}

// Deletes an open file through its handle: it goes when the last handle
// closes. A read-only file is made writable first, as deleting it asks.
// Answers the error number, 0 on success.
int DeleteByHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    const bool readOnly =
        ::GetFileInformationByHandle(handle, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetAttributes(handle, info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY))
        return errno;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (Call(TSysCall::Unlink, [&] {
            return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
        }))
        return 0;
    const int error = errno;
    if (readOnly)
        SetAttributes(handle, info.dwFileAttributes);
    return error;
}

// A failure to give the new file what its source had that means only that
// this user or this file system cannot (access denied, not supported or not
// implemented, which the system also answers as an invalid parameter): the
// file is kept and the loss said in words. Any other failure (a failing
// device, a lost share) fails the file, as its contents are then in doubt
// too. Answers the error.
int NotKeptOrFail(int error, const std::string& what)
{
    if (error == EACCES || error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP ||
        error == EOPNOTSUPP)
        return error;
    throw EStreamError("could not give its new file " + what + " (" + SystemReason(error) + ")", 0);
}

// Removes the temporary files of stopped runs towards one target, by path
// into removed.
void RemoveLeftovers(const TFolder& folder, const std::string& prefix, std::vector<std::string>& removed)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(win32::ApiPath(folder.PathOf(prefix + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> candidates;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (IsTemporaryName(name, prefix))
            candidates.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);

    for (const auto& name : candidates) {
        // Opened without sharing: a run still writing it holds it, and then
        // the open fails and the file stays.
        const HANDLE handle =
            win32::Open(folder.PathOf(name), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        if (::GetFileInformationByHandle(handle, &info) != 0 &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            DeleteByHandle(handle) == 0)
            removed.push_back(folder.PathOf(name));
        ::CloseHandle(handle);
    }
}

} // namespace

// Handles have no limit worth the name; no folder waits for a flush here anyway.
std::size_t native::FoldersHeldOpen() noexcept { return 32; }

TFileState native::StateOf(TFileHandle file)
{
    const HANDLE handle = Native(file);
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!Call(TSysCall::Stat, [&] {
            return ::GetFileInformationByHandle(handle, &info) != 0 &&
                   ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
        }))
        throw EReadError(errno);
    TFileState state;
    state.Identity = {info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    state.Size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    state.Mode = info.dwFileAttributes;
    state.Links = info.nNumberOfLinks;
    state.Accessed = TimeOf(basic.LastAccessTime);
    state.Modified = TimeOf(basic.LastWriteTime);
    state.Changed = TimeOf(basic.ChangeTime);
    state.Created = TimeOf(basic.CreationTime);
    return state;
}

// ---------------------------------------------------------------- folder

TFolder::TFolder(const std::string& path) : FPath(path)
{
    FHandle = win32::Open(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (FHandle == INVALID_HANDLE_VALUE)
        throw EFOpenError(path, errno);
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(Native(FHandle), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(Native(FHandle));
        throw EFOpenError(path, ENOTDIR);
    }
    FIdentity = {info.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    DWORD longest = 0;
    if (::GetVolumeInformationByHandleW(Native(FHandle), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) != 0 &&
        longest > 0)
        FMaxNameLength = longest;
}

TFolder::~TFolder() { ::CloseHandle(Native(FHandle)); }

std::string TFolder::PathOf(const std::string& name) const
{
    if (FPath == ".")
        return name;
    const char last = FPath.back();
    return IsPathSeparator(last) || last == ':' ? FPath + name : FPath + "\\" + name;
}

std::optional<TFileIdentity> TFolder::IdentityOf(const std::string& name) const
{
    // Only the attributes are asked for: sharing does not stand in the way.
    const HANDLE handle = win32::Open(PathOf(name), FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        if (errno == ENOENT)
            return std::nullopt;
        throw EFOpenError(PathOf(name), errno);
    }
    TFileIdentity identity;
    const bool known = win32::IdentityOf(handle, identity.Device, identity.Inode);
    const int error = errno;
    ::CloseHandle(handle);
    if (!known)
        throw EFOpenError(PathOf(name), error);
    return identity;
}

std::wstring TFolder::NativePathOf(const std::string& name) const
{
    // "\\?\C:\folder" as the handle knows it, turned into the system's own
    // form "\??\C:\folder\name", which a rename takes whole.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(Native(FHandle), path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0)
            throw EStreamError("Cannot find the folder " + FPath, win32::ErrnoFrom(::GetLastError()));
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(size + 1);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.replace(0, 4, L"\\??\\");
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + WideFromUtf8(name);
}

// The entries of a folder reach the device with the file system's journal;
// Windows has no flush for a folder that a program may ask for.
void TFolder::Sync() const {}

// Its folders have no append-only or immutable flag.
std::string TFolder::ChangeRefusal() const
{
    return {};
}

// ---------------------------------------------------------------- source

TSourceFile::TSourceFile(const TFolder& folder, const std::string& name) : FFolder(folder), FName(name)
{
    const std::string path = folder.PathOf(name);
    if (name.empty())
        throw EFileRefused(RefusalFor(FILE_ATTRIBUTE_DIRECTORY));
    // Look before opening, so that a folder or a link is answered in words.
    const DWORD attributes = ::GetFileAttributesW(win32::ApiPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        throw EFileRefused(RefusalFor(attributes));
    Step("looked up");
    // Nobody may write, rename or delete it while it is coded. Deleting it
    // afterwards goes through this handle; where the folder forbids that,
    // the file is still coded and its deletion fails like on Unix.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (const DWORD access : {GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, DWORD{GENERIC_READ | DELETE},
                               DWORD{GENERIC_READ}}) {
        handle = win32::Open(path, access, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
        if (handle != INVALID_HANDLE_VALUE || errno != EACCES)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (errno == EBUSY)
            throw EFileRefused("is in use by another program; close it there first");
        throw EFOpenError(path, errno);
    }
    FStream = TFileStream::Adopt(handle, path);
    FState = native::StateOf(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK ||
        (FState.Mode & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        throw EFileRefused(RefusalFor(FState.Mode));
}

int TSourceFile::Remove() noexcept
{
    const int error = DeleteByHandle(Native(Handle()));
    if (error == 0)
        FStream.reset(); // the file goes with its last handle
    return error;
}

std::string TSourceFile::DeleteRefusal() const
{
    return {};
}

TSourceFile::TLock TSourceFile::Lock()
{
    // A byte far beyond any file's end: locking it keeps other runs off
    // without keeping anyone from reading the file.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (win32::Call(TSysCall::Lock, [&] {
            return ::LockFileEx(Native(Handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                                &at) != 0;
        }))
        return TLock::Taken;
    if (::GetLastError() == ERROR_LOCK_VIOLATION)
        return TLock::Held;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return TLock::Unsupported;
    throw EFOpenError(Path(), errno);
}

int TSourceFile::Flush() noexcept
{
    // Only a handle that may write flushes; the file was opened to be read
    // and shared for reading only, so a second handle cannot write either.
    // The caller keeps both files then.
    return win32::Call(TSysCall::Sync, [&] { return ::FlushFileBuffers(Native(Handle())) != 0; }) ? 0 : errno;
}

// ---------------------------------------------------------------- temporary file

// Windows sweeps as it creates the temporary file, by a search for the
// target's prefix that the file system answers without a listing: a leftover
// here is never a second name of a target in place, as nothing is renamed by
// a link.
std::vector<std::string> native::TemporaryNamesIn(const TFolder&)
{
    return {};
}

TLeftovers native::RemoveUnheld(const TFolder&, const std::vector<std::string>&)
{
    return {};
}

namespace {

// An entry of an access list that grants the user running the program the
// right to write, "(A;;FW;;;SID)"; empty when the user's SID cannot be had.
std::wstring UserEntry()
{
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
        return {};
    std::vector<char> buffer(256);
    DWORD size = 0;
    bool known = ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) != 0;
    if (!known && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        known = ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) != 0;
    }
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    if (!known || ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) == 0)
        return {};
    std::wstring entry = L"(A;;FW;;;" + std::wstring(text) + L")";
    ::LocalFree(text);
    return entry;
}

// Whether the file goes when its last handle closes: so it is while it is
// written, and a run that is killed (its handles closed by the system) takes
// it along. A delete disposition rather than FILE_FLAG_DELETE_ON_CLOSE, as
// only the disposition can be taken back once the file is complete.
// Taking it back is the first step of putting the file in place, and counts
// as one.
bool SetDeleteOnClose(HANDLE handle, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return Call(deleted ? TSysCall::Unlink : TSysCall::Rename, [&] {
        return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    });
}

} // namespace

native::TExclusiveCreate::TExclusiveCreate(const TFolder& folder, const std::string& prefix,
                                           std::vector<std::string>& removed)
    : FFolder(folder)
{
    RemoveLeftovers(folder, prefix, removed);
    // Its owner's alone, not the folder's to hand on: it may hold plain data,
    // and a machine that stops leaves it behind. Without that descriptor it
    // would take the folder's access list, so then it is not made at all.
    // The user who makes it may write it, said beside its owner's rights:
    // Wine takes a file's Unix permission bits from the entries for SIDs of
    // the user's, and refuses a delete disposition to a file without a write
    // bit (with writing alone, no Unix group gets to read it). Windows grants
    // nothing more by it, as that user owns the new file (or, where
    // Administrators own what an administrator makes, is one of them).
    if (!Call(TSysCall::Attributes, [&] {
            const std::wstring descriptor = L"D:P(A;;FA;;;OW)" + UserEntry();
            return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                                          &FOwnerOnly, nullptr) != 0;
        }))
        throw EStreamError(
            "its temporary file could not be made open to its owner alone (" + SystemReason(errno) + ")", 0);
}

native::TExclusiveCreate::~TExclusiveCreate()
{
    ::LocalFree(FOwnerOnly);
}

TFileHandle native::TExclusiveCreate::operator()(const std::string& name, int& error)
{
    SECURITY_ATTRIBUTES security{sizeof security, FOwnerOnly, FALSE};
    // Shared with nobody: no other program reads what is written, and a
    // later run's sweep leaves it alone while this one holds it.
    const HANDLE handle = win32::Open(
        FFolder.PathOf(name), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | FILE_WRITE_ATTRIBUTES, 0,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, &security);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno;
        return handle;
    }
    // Where the file system takes no disposition, a killed run leaves the
    // file behind as it always did, for a later run's sweep: the new file is
    // not refused for it.
    SetDeleteOnClose(handle, true);
    return handle;
}

void native::KeepWhenClosed(TFileHandle handle)
{
    if (!SetDeleteOnClose(Native(handle), false))
        throw EStreamError("its temporary file could not be kept once complete (" + SystemReason(errno) + ")", 0);
}

void native::TemporaryFileBegun()
{
    win32::FileBegun();
}

void native::TemporaryFileEnded() noexcept
{
    win32::FileEnded();
}

int native::DeleteOpenFile(const TFolder&, const std::string&, const TFileIdentity&,
                           TFileHandle handle) noexcept
{
    return handle == NoFileHandle ? NotThisFile : DeleteByHandle(Native(handle));
}

int native::DiscardFile(const TFolder&, const std::string&, TFileHandle handle) noexcept
{
    const int error = DeleteByHandle(Native(handle));
    if (error != 0) {
        // A file that cannot be removed is at least emptied: it may hold
        // plain data.
        FILE_END_OF_FILE_INFO end{};
        ::SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end);
    }
    return error;
}

std::vector<std::string> TTemporaryFile::KeepAttributesOf(const TSourceFile& source)
{
    std::vector<std::string> notKept;
    const TFileState& from = source.State();
    const HANDLE handle = Native(FStream->Handle());

    // The source's access rules, whole and no longer inherited from the
    // folder: the file is never open to anyone who could not read the source.
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const auto security = [](DWORD result) {
        ::SetLastError(result);
        return result == ERROR_SUCCESS;
    };
    bool kept = Call(TSysCall::Attributes, [&] {
        return security(::GetSecurityInfo(Native(source.Handle()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, &access, nullptr, &descriptor));
    });
    kept = kept && Call(TSysCall::Attributes, [&] {
               return security(::SetSecurityInfo(
                   handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                   nullptr, nullptr, access, nullptr));
           });
    const int aclError = errno;
    if (descriptor != nullptr)
        ::LocalFree(descriptor);
    if (!kept)
        notKept.push_back("its access control list (" +
                          SystemReason(NotKeptOrFail(aclError, "its source's access control list")) +
                          "); it is open to its owner alone");

    // Times and attributes in one go; read-only comes last, as it is one.
    FILE_BASIC_INFO basic{};
    basic.CreationTime = FileTimeOf(from.Created);
    basic.LastAccessTime = FileTimeOf(from.Accessed);
    basic.LastWriteTime = FileTimeOf(from.Modified);
    basic.FileAttributes = (from.Mode & KeptAttributes) != 0 ? from.Mode & KeptAttributes : FILE_ATTRIBUTE_NORMAL;
    if (!Call(TSysCall::Times,
              [&] { return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0; })) {
        const int error = NotKeptOrFail(errno, "its source's times and attributes");
        notKept.push_back("its times and attributes (" + SystemReason(error) + ")");
        // At least not hidden, as it was made.
        if (!SetAttributes(handle, basic.FileAttributes))
            notKept.push_back("its attributes (" + SystemReason(NotKeptOrFail(errno, "its attributes")) +
                              "); it stays hidden");
    }
    return notKept;
}

void native::PutInPlace(const TFolder& folder, TFileHandle handle, const std::string&,
                        const std::string& target)
{
    // Renamed through its handle to a name in the folder held open (its path
    // as the system has it for that handle: the folder cannot be renamed
    // meanwhile), never over another file.
    const std::wstring path = folder.NativePathOf(target);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, path.data(), path.size() * sizeof(wchar_t));
    if (!Call(TSysCall::Rename, [&] {
            return ::SetFileInformationByHandle(Native(handle), FileRenameInfo, rename,
                                                static_cast<DWORD>(buffer.size())) != 0;
        }))
        throw EStreamError("Cannot rename", errno);
}

void native::CloseInPlace(TFileStream&) {}

} // namespace kestrale
