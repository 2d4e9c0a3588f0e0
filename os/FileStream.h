#pragma once

#include "runtime/SecretString.h"
#include "runtime/Stream.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrale {

// An open file as the system knows it.
#ifdef _WIN32
using TFileHandle = void*; // a HANDLE
inline const TFileHandle NoFileHandle = reinterpret_cast<TFileHandle>(static_cast<std::intptr_t>(-1));
#else
using TFileHandle = int; // a descriptor
inline constexpr TFileHandle NoFileHandle = -1;
#endif

// Which file a stream has open, as the file system knows it: two paths name
// the same file exactly when their identities are equal.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    auto operator<=>(const TFileIdentity&) const = default;
};

// A stream over an open file.
//
// Large writes are flushed to the storage device as they go, every few
// megabytes, by a thread of the stream's own, instead of all at a final
// flush: whoever codes a file into another flushes the result anyway, and
// this way the device works while the coding goes on and the flush at the end
// has little left to do.
//
// Sharing: the legacy platform opened a file being written "without sharing",
// so no other program could touch it meanwhile. Linux has no such mandatory
// share modes. Streams opened for writing take an exclusive advisory lock
// (flock) instead and fail when another holder has one; that keeps two runs of
// this program off the same file, though a program that takes no locks is not
// stopped. Sources opened for reading share reading and writing, as they
// always did, and take no lock.
class TFileStream final : public TStream {
public:
    // An existing file, for reading only.
    static std::unique_ptr<TFileStream> OpenRead(const std::string& path);
    // An existing file, for reading and writing, keeping its contents.
    static std::unique_ptr<TFileStream> OpenReadWrite(const std::string& path);
    // A new empty file for reading and writing, replacing one of that name.
    static std::unique_ptr<TFileStream> Create(const std::string& path);
    // A new file that must not exist yet, with the given permission bits.
    static std::unique_ptr<TFileStream> CreateNew(const std::string& path, unsigned permissions);
    // A file already open; the stream owns the handle from now on. path
    // serves messages only.
    static std::unique_ptr<TFileStream> Adopt(TFileHandle handle, std::string path);

    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Position() const override;
    void SetPosition(std::int64_t position) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

    TFileIdentity Identity() const;
    // Flushes the file's data to the storage device through the handle that
    // wrote it, and fails when any flush since the file was opened failed:
    // the kernel reports a failed write-back once, to whichever flush comes
    // first, so a later flush may well answer success.
    void Sync();
    // Closes the file, reporting a failure the close itself detects.
    void Close();

    const std::string& Path() const noexcept { return FPath; }
    TFileHandle Handle() const noexcept { return FHandle; }

private:
    TFileStream(TFileHandle handle, std::string path);

    class TBackgroundFlush;

    TFileHandle FHandle;
    std::string FPath;
    std::int64_t FUnflushed = 0; // bytes written since the last flush was asked for
    std::unique_ptr<TBackgroundFlush> FFlusher;
    int FFlushError = 0; // the first failure of a background flush, once seen
    void CheckBackgroundFlush();
    // Counts bytes written and asks for a flush in the background every
    // BackgroundFlushStep of them.
    void NoteWritten(std::int64_t bytes);
    // Waits for a flush under way; raises the first failure of any.
    void StopBackgroundFlush();
    // Flushes the file's data to the device; answers the error number, 0 on
    // success.
    static int FlushData(TFileHandle handle) noexcept;
    // Closes a handle, which is gone afterwards whatever the answer: 0, or the
    // error number of a failure the close found (an interrupted close has
    // closed).
    static int CloseHandleOf(TFileHandle handle) noexcept;
    // How a factory opens its file.
    enum class TOpening { Read, ReadWrite, Replace, New };
    // Opens path as how asks; NoFileHandle with error set on failure.
    static TFileHandle OpenHandle(const std::string& path, TOpening how, unsigned permissions, int& error);
    // A stream over path opened as how asks. Raises EFOpenError, or
    // EFCreateError where the file was to be made.
    static std::unique_ptr<TFileStream> Opened(const std::string& path, TOpening how, unsigned permissions);
    // One read or write of the system, of at most count bytes: answers how
    // many it moved, or -1 with errno set.
    static std::int64_t ReadSome(TFileHandle handle, void* buffer, std::int64_t count);
    static std::int64_t WriteSome(TFileHandle handle, const void* buffer, std::int64_t count);
    // Ends the flushes in the background, waiting for one under way.
    void DropBackgroundFlush() noexcept;
};

// A stream that goes through its bytes once, in order: standard input or
// output, a pipe, or a file read from where it stands. Its position counts the
// bytes moved and cannot be set elsewhere; it has no size to ask, cannot be
// cut, and writes reach the system as they come, with no flush of its own (a
// pipe has none to give). A read fills the whole request unless the end comes
// first, so a short read always means the end. A read or write that waits on
// a pipe or a terminal ends when an interrupt comes, by raising EAbort: the
// thread that waits may not be the one the signal reaches.
class TSequentialStream final : public TStream {
public:
    // Over handle, which stays the caller's.
    explicit TSequentialStream(TFileHandle handle) : FHandle(handle) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Position() const override { return FPosition; }
    // Only to where the stream stands: anywhere else raises.
    void SetPosition(std::int64_t position) override;
    // Raise: there is no size to tell or set.
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

    // Reads up to count bytes ahead without using them up: the next reads
    // give them again. Answers how many there were.
    std::int64_t Peek(void* buffer, std::int64_t count);
    // How many bytes are left to read when the handle is a regular file; -1
    // for a pipe, a terminal or a device, whose end is known only once it
    // comes.
    std::int64_t KnownRest() const;
    // The identity of the file under the handle; false when it has none.
    bool Identity(TFileIdentity& identity) const;
    bool IsTerminal() const;
    // Whether a read or write of this stream has failed.
    bool Failed() const noexcept { return FFailed; }

private:
    // One read or write of the system, after waiting until the handle is
    // ready: answers how many bytes it moved (0 at the end of a read), or -1
    // with errno set, EINTR once an interrupt came.
    static std::int64_t ReadSome(TFileHandle handle, void* buffer, std::int64_t count);
    static std::int64_t WriteSome(TFileHandle handle, const void* buffer, std::int64_t count);
    // Reads up to count bytes from the system into buffer, looping over short
    // reads; raises on a failure.
    std::int64_t ReadFully(std::uint8_t* buffer, std::int64_t count);
    [[noreturn]] void Fail(bool reading);

    TFileHandle FHandle;
    std::int64_t FPosition = 0;
    std::vector<std::uint8_t> FAhead; // peeked bytes not yet read
    bool FFailed = false;
};

// The process's standard input and output, for TSequentialStream.
TFileHandle StandardInputHandle() noexcept;
TFileHandle StandardOutputHandle() noexcept;

// How many bytes a stream writes before it asks for a flush in the
// background. Tests lower it, to cross it with small files.
extern std::int64_t BackgroundFlushStep;

// The identity of the file at path, or nothing when it cannot be looked up.
bool FileIdentityOf(const std::string& path, TFileIdentity& identity);

// Reads the start of the file at path into text: up to its first line break
// (which is read too) or limit bytes, whichever comes first. The file may be
// a pipe. Answers 0, or the error number: EISDIR for a folder, EINTR when an
// interrupt ended the wait. A pass phrase is read this way: nothing of it is
// left behind but text.
int ReadFirstLine(const std::string& path, std::size_t limit, TSecretString& text, TFileIdentity& identity);

} // namespace kestrale
