// What file streams do alike on every system: opening, closing and the
// flushes in the background.

#include "os/FileStream.h"

#include "os/Cancel.h"
#include "os/Faults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kestrale {

// Flushes one file's written data whenever asked, on a thread of its own.
class TFileStream::TBackgroundFlush {
public:
    explicit TBackgroundFlush(TFileHandle handle) : FHandle(handle), FThread([this] { Run(); }) {}
    ~TBackgroundFlush() { Stop(); }
    // Waits for a flush under way and ends the thread.
    void Stop()
    {
        // Stop may run twice: StopBackgroundFlush calls it, then the destructor does, and joining
        // an already joined thread would raise.
        if (!FThread.joinable())
            return;
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    // The first failure of a flush so far, 0 when there was none.
    int Error() const noexcept { return FError.load(); }
    void Request()
    {
        {
            std::lock_guard lock(FMutex);
            FPending = true;
        }
        FWake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            // The flags are read under the lock, so a request made before the wait begins is not
            // missed. FStop goes first: a request not yet taken up when Stop comes is dropped.
            FWake.wait(lock, [this] { return FPending || FStop; });
            if (FStop)
                return;
            // Cleared before the flush, not after: bytes written while it runs may not be covered
            // by it, and the request they make must start another. Several requests during one
            // flush merge into one.
            FPending = false;
            // Let go during the flush, so that Request, called from the writing thread, does not
            // wait for the device.
            lock.unlock();
            if (const int error = FlushData(FHandle); error != 0 && FError.load() == 0)
                FError.store(error);
            lock.lock();
        }
    }

    TFileHandle FHandle;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FPending = false;
    bool FStop = false;
    std::atomic<int> FError{0};
    // Declared last: members are made in this order, and Run uses the mutex, the condition and the
    // flags as soon as the thread starts.
    std::thread FThread;
};

std::int64_t BackgroundFlushStep = 16 << 20;

void TFileStream::CheckBackgroundFlush()
{
    // Copied into the stream because the flusher may be destroyed before the stream is: once seen,
    // a failure is raised by later checks too.
    if (FFlushError == 0 && FFlusher)
        FFlushError = FFlusher->Error();
    if (FFlushError != 0)
        throw EWriteError(FFlushError);
}


TFileStream::TFileStream(TFileHandle handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}

std::unique_ptr<TFileStream> TFileStream::Opened(const std::string& path, TOpening how, unsigned permissions)
{
    int error = 0;
    const TFileHandle handle = OpenHandle(path, how, permissions, error);
    if (handle == NoFileHandle) {
        if (how == TOpening::Read || how == TOpening::ReadWrite)
            throw EFOpenError(path, error);
        throw EFCreateError(path, error);
    }
    return Adopt(handle, path);
}

std::unique_ptr<TFileStream> TFileStream::OpenRead(const std::string& path)
{
    return Opened(path, TOpening::Read, 0);
}

std::unique_ptr<TFileStream> TFileStream::OpenReadWrite(const std::string& path)
{
    return Opened(path, TOpening::ReadWrite, 0);
}

std::unique_ptr<TFileStream> TFileStream::Create(const std::string& path)
{
    // Opened before it is cut, so that a file another run is writing is left
    // alone.
    auto stream = Opened(path, TOpening::Replace, 0666);
    stream->SetSize(0);
    return stream;
}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& path, unsigned permissions)
{
    return Opened(path, TOpening::New, permissions);
}

std::unique_ptr<TFileStream> TFileStream::Adopt(TFileHandle handle, std::string path)
{
    return std::unique_ptr<TFileStream>(new TFileStream(handle, std::move(path)));
}

TFileStream::~TFileStream()
{
    FFlusher.reset(); // before the handle goes
    if (FHandle != NoFileHandle)
        CloseHandleOf(FHandle);
}

void TFileStream::Close()
{
    DropBackgroundFlush();
    // Forgotten before the close, so that neither the destructor nor a second Close closes the
    // handle again, which by then may belong to another file.
    const TFileHandle handle = FHandle;
    FHandle = NoFileHandle;
    if (handle == NoFileHandle)
        return;
    // A close is never repeated: the handle is gone even when it fails.
    const int fault = FaultHook != nullptr ? FaultHook(TSysCall::Close) : 0;
    // The handle is closed even when the hook asks for a fault, so a simulated failure leaks
    // nothing; an error of the real close is raised first.
    if (const int error = CloseHandleOf(handle); error != 0)
        throw EWriteError(error);
    if (fault != 0 && fault != EINTR)
        throw EWriteError(fault);
}

void TFileStream::DropBackgroundFlush() noexcept { FFlusher.reset(); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = ReadSome(FHandle, p + done, count - done);
        if (n < 0)
            throw EReadError(errno);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    CheckBackgroundFlush();
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = WriteSome(FHandle, p + done, count - done);
        if (n < 0)
            throw EWriteError(errno);
        if (n == 0)
            throw EWriteError(ENOSPC);
        done += n;
    }
    NoteWritten(done);
    return done;
}

void TFileStream::NoteWritten(std::int64_t bytes)
{
    // With the step at 16 MiB, writes of 10 MiB each ask at the second, at 20 MiB; the count then
    // restarts from 0, not from the 4 MiB over.
    FUnflushed += bytes;
    if (FUnflushed < BackgroundFlushStep)
        return;
    // Made at the first crossing, so a file smaller than the step starts no thread.
    if (!FFlusher)
        FFlusher = std::make_unique<TBackgroundFlush>(FHandle);
    FFlusher->Request();
    FUnflushed = 0;
}

void TFileStream::StopBackgroundFlush()
{
    if (!FFlusher)
        return;
    // Joined before the check, as the flush under way may still store an error. When the check
    // raises, the thread has ended and FFlushError keeps the error.
    FFlusher->Stop();
    CheckBackgroundFlush();
    FFlusher.reset();
}

// ---------------------------------------------------------------- in order

void TSequentialStream::Fail(bool reading)
{
    // An interrupt is not a failure of the stream, so FFailed stays false. EINTR without an
    // interrupt noted is raised as an ordinary error.
    if (errno == EINTR && Interrupted())
        throw EAbort();
    FFailed = true;
    if (reading)
        throw EReadError(errno);
    throw EWriteError(errno);
}

std::int64_t TSequentialStream::ReadFully(std::uint8_t* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = ReadSome(FHandle, buffer + done, count - done);
        if (n < 0)
            Fail(true);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TSequentialStream::Read(void* buffer, std::int64_t count)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    // Peeked bytes come first, then the system gives the rest: after a Peek of 4, a Read of 10
    // copies 4 and asks for 6. The position moves by all 10, as Peek left it alone.
    const auto fromAhead = std::min(count, static_cast<std::int64_t>(FAhead.size()));
    if (fromAhead > 0) {
        std::memcpy(p, FAhead.data(), static_cast<std::size_t>(fromAhead));
        FAhead.erase(FAhead.begin(), FAhead.begin() + fromAhead);
    }
    const std::int64_t done = fromAhead + ReadFully(p + fromAhead, count - fromAhead);
    FPosition += done;
    return done;
}

std::int64_t TSequentialStream::Peek(void* buffer, std::int64_t count)
{
    const auto had = static_cast<std::int64_t>(FAhead.size());
    if (had < count) {
        FAhead.resize(static_cast<std::size_t>(count));
        // Cut back to what came: with 3 bytes held, 8 asked for and the end after 2 more, FAhead
        // grows to 8 and ends at 5.
        FAhead.resize(static_cast<std::size_t>(had + ReadFully(FAhead.data() + had, count - had)));
    }
    const auto n = std::min(count, static_cast<std::int64_t>(FAhead.size()));
    if (n > 0)
        std::memcpy(buffer, FAhead.data(), static_cast<std::size_t>(n));
    return n;
}

std::int64_t TSequentialStream::Write(const void* buffer, std::int64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = WriteSome(FHandle, p + done, count - done);
        if (n < 0)
            Fail(false);
        if (n == 0) {
            // Fail builds its exception from errno, which a write of 0 bytes need not have set.
            errno = ENOSPC;
            Fail(false);
        }
        done += n;
    }
    FPosition += done;
    return done;
}

void TSequentialStream::SetPosition(std::int64_t position)
{
    if (position != FPosition)
        throw EStreamError("Stream seek error", ESPIPE);
}

std::int64_t TSequentialStream::Size() const
{
    throw EStreamError("Stream size unknown", ESPIPE);
}

void TSequentialStream::SetSize(std::int64_t)
{
    throw EStreamError("Stream size unknown", ESPIPE);
}

} // namespace kestrale
