// Stream and file coding: a keyed cipher object turned into a file coder.

#include "cipher/Cipher.h"
#include "os/FileStream.h"
#include "runtime/Text.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <vector>

namespace kestrale {

namespace {

constexpr std::int64_t ChunkSize = 4096;
constexpr std::int64_t BatchSize = 256 * ChunkSize;

// Reads from the source, never past a given end. In-place encryption with a
// key-check block writes ahead of its reads; stopping the reads at the
// stream's initial end keeps them from coming back to bytes this call wrote.
class TBoundedReader {
public:
    TBoundedReader(TStream& source, std::int64_t end) : FSource(source), FEnd(end) {}

    std::int64_t Read(std::uint8_t* buffer, std::int64_t count)
    {
        const std::int64_t left = FEnd - FSource.Position();
        return left > 0 ? FSource.Read(buffer, std::min(count, left)) : 0;
    }

private:
    TStream& FSource;
    std::int64_t FEnd;
};

// Tells a coding's progress handler how far it has got; a handler that
// raises is not asked again. The last report, (0, 0), comes however the
// coding ends.
class TProgressReporter {
  public:
    TProgressReporter(TObject* sender, const TProgressEvent& handler, std::int64_t total)
        : FSender(sender), FHandler(handler)
    {
        Report(0, total);
    }
    ~TProgressReporter() { Report(0, 0); }

    void Report(std::int64_t current, std::int64_t maximum) noexcept
    {
        if (!FHandler)
            return;
        try {
            FHandler(FSender, current, maximum);
        } catch (...) {
            FHandler = nullptr;
        }
    }

  private:
    TObject* FSender;
    TProgressEvent FHandler;
};

// One call of TransformStream: where it reads and writes, how much is left,
// and whom it tells. The steps below share it.
class TStreamCoding {
  public:
    using TCoder = void (TCipher::*)(const void*, void*, std::int64_t);

    TStreamCoding(TCipher& cipher, TStream& source, TStream& target, std::int64_t size, bool encrypt,
                  const TCancel* cancel, TProgressReporter& progress)
        : FCipher(cipher), FSource(source), FTarget(target), FEncrypt(encrypt),
          FCoder(encrypt ? &TCipher::EncryptBuffer : &TCipher::DecryptBuffer), FInPlace(&source == &target),
          FWithKeyCheck(cipher.TestFlag(TCipher::IncludeHashKey) && cipher.TestFlag(TCipher::HashKeyReady)),
          FGrowsInPlace(FWithKeyCheck && FInPlace && encrypt), FRemaining(size), FTotal(size),
          FProgress(progress), FCancel(cancel),
          FReader(source, FGrowsInPlace ? source.Size() : std::numeric_limits<std::int64_t>::max())
    {
        // Whole batches of chunks are read, coded and written at once: the
        // chunking does not show in the data (every chunk but the last is
        // whole blocks), and one call per batch saves a system call and a
        // coder call per chunk. The growing in-place path keeps single chunks
        // behind its look-ahead. The buffer does not grow with the stream
        // beyond one batch.
        const std::int64_t batch = std::min(size, BatchSize);
        FBufferSize = FGrowsInPlace
                          ? ChunkSize
                          : std::clamp((batch + ChunkSize - 1) / ChunkSize * ChunkSize, ChunkSize, BatchSize);
        // Separate streams use buffers of their own; this one then only
        // serves the key-check block.
        FChunk.assign(static_cast<std::size_t>(FInPlace ? FBufferSize : ChunkSize), 0);
        FWritePosition = target.Position();
        FReadPosition = source.Position();
    }

    void Run()
    {
        if (FWithKeyCheck)
            FEncrypt ? WriteKeyCheck() : CheckKeyCheck();
        if (!FInPlace) {
            CodeSeparately();
            return;
        }
        CodeInPlace();
        if (FWithKeyCheck)
            FEncrypt ? MoveRestUp() : MoveRestDown();
    }

  private:
    // Writes where the last write ended: in place, reads move the stream's
    // position in between.
    void WriteOn(const void* data, std::int64_t n)
    {
        FTarget.SetPosition(FWritePosition);
        FTarget.WriteBuffer(data, n);
        FWritePosition = FTarget.Position();
    }

    // Counts n coded bytes off, one report per chunk.
    void Advance(std::int64_t n)
    {
        for (std::int64_t done = 0; done < n; done += ChunkSize) {
            FRemaining -= std::min(ChunkSize, n - done);
            FProgress.Report(FTotal - FRemaining, FTotal);
        }
    }

    void WriteKeyCheck()
    {
        THash& keyHash = FCipher.KeyHash();
        const int digestSize = keyHash.DigestSize();
        if (FInPlace) {
            // The block is about to overwrite the first bytes: keep them.
            FLookAhead.assign(digestSize, 0);
            FLookCount = FReader.Read(FLookAhead.data(), digestSize);
            FReadPosition = FSource.Position();
        }
        WriteOn(keyHash.Digest(), digestSize);
    }

    void CheckKeyCheck()
    {
        THash& keyHash = FCipher.KeyHash();
        const int digestSize = keyHash.DigestSize();
        FReader.Read(FChunk.data(), digestSize);
        if (std::memcmp(FChunk.data(), keyHash.Digest(), digestSize) != 0)
            RaiseCipherException(1, "Encryptionkey is invalid");
        FReadPosition = FSource.Position();
    }

    // In place, stopping halfway would leave the stream half coded: no
    // cancelling here.
    void CodeInPlace()
    {
        while (FRemaining > 0) {
            FSource.SetPosition(FReadPosition);
            std::int64_t n;
            if (FLookAhead.empty()) {
                n = FReader.Read(FChunk.data(), std::min(FRemaining, FBufferSize));
            } else if (n = std::min(FRemaining, ChunkSize); n < FLookCount) {
                std::memcpy(FChunk.data(), FLookAhead.data(), n);
                std::memmove(FLookAhead.data(), FLookAhead.data() + n, FLookCount - n);
                FLookCount = FLookCount - n + FReader.Read(FLookAhead.data() + (FLookCount - n), n);
            } else {
                std::memcpy(FChunk.data(), FLookAhead.data(), FLookCount);
                n = FLookCount + FReader.Read(FChunk.data() + FLookCount, n - FLookCount);
                FLookCount = FReader.Read(FLookAhead.data(), FLookCount);
            }
            FReadPosition = FSource.Position();
            if (n == 0)
                break;

            (FCipher.*FCoder)(FChunk.data(), FChunk.data(), n);
            WriteOn(FChunk.data(), n);
            Advance(n);
        }
    }

    // After in-place encryption with a key-check block: whatever follows the
    // coded range moves up by the block's length.
    void MoveRestUp()
    {
        while (FLookCount > 0) {
            std::memcpy(FChunk.data(), FLookAhead.data(), FLookCount);
            FSource.SetPosition(FReadPosition);
            const std::int64_t n =
                FLookCount + FReader.Read(FChunk.data() + FLookCount, ChunkSize - FLookCount);
            const std::int64_t saved = FLookCount;
            FLookCount = FReader.Read(FLookAhead.data(), saved);
            FReadPosition = FSource.Position();
            WriteOn(FChunk.data(), n);
        }
    }

    // After in-place decryption with a key-check block: whatever follows
    // moves down by the block's length, and the rest is cut.
    void MoveRestDown()
    {
        for (;;) {
            FSource.SetPosition(FReadPosition);
            const std::int64_t n = FSource.Read(FChunk.data(), ChunkSize);
            FReadPosition = FSource.Position();
            if (n == 0)
                break;
            WriteOn(FChunk.data(), n);
        }
        FTarget.SetSize(FWritePosition);
    }

    // Separate streams: reading the next batch and writing the last one go
    // on beside the coding of this one, each on a thread of its own, so the
    // coder rarely waits for the files. Each stream still sees its operations
    // in order, and the progress reports come from the calling thread in the
    // same order. The first read and the last write have nothing to overlap
    // with and stay on the calling thread: a file of one batch, the common
    // small file, makes no thread at all.
    void CodeSeparately()
    {
        std::vector<std::uint8_t> buffers[3];
        for (auto& buffer : buffers)
            buffer.assign(static_cast<std::size_t>(FBufferSize), 0);
        std::int64_t unrequested = FRemaining;
        std::int64_t requested = 0;
        auto startRead = [&](std::uint8_t* into, std::launch on) {
            requested = std::min(unrequested, FBufferSize);
            unrequested -= requested;
            return std::async(on, [this, into, want = requested] {
                FSource.SetPosition(FReadPosition);
                const std::int64_t n = FSource.Read(into, want);
                FReadPosition = FSource.Position();
                return n;
            });
        };
        std::future<void> writing;
        std::int64_t writingCount = 0;
        // Waits for the last write, then reports its chunks and honours
        // Cancel.
        auto finishWrite = [&] {
            if (!writing.valid())
                return;
            writing.get();
            Advance(writingCount);
            if (StopRequested(FCancel))
                throw EAbort();
        };

        if (FRemaining <= 0)
            return;
        std::future<std::int64_t> reading = startRead(buffers[0].data(), std::launch::deferred);
        for (int slot = 0;; slot = (slot + 1) % 3) {
            const std::int64_t asked = requested;
            const std::int64_t n = reading.get();
            if (n == 0)
                break;
            // A short read means the source has ended.
            const bool more = n == asked && unrequested > 0;
            if (more)
                reading = startRead(buffers[(slot + 1) % 3].data(), std::launch::async);
            std::uint8_t* data = buffers[slot].data();
            (FCipher.*FCoder)(data, data, n);
            finishWrite();
            writingCount = n;
            writing = std::async(more ? std::launch::async : std::launch::deferred,
                                 [this, data, n] { WriteOn(data, n); });
            if (!more)
                break;
        }
        finishWrite();
    }

    TCipher& FCipher;
    TStream& FSource;
    TStream& FTarget;
    const bool FEncrypt;
    const TCoder FCoder;
    const bool FInPlace;
    const bool FWithKeyCheck;
    const bool FGrowsInPlace;
    std::int64_t FRemaining;
    const std::int64_t FTotal;
    TProgressReporter& FProgress;
    const TCancel* FCancel;
    TBoundedReader FReader;
    std::int64_t FBufferSize = ChunkSize;
    std::vector<std::uint8_t> FChunk;
    std::vector<std::uint8_t> FLookAhead;
    std::int64_t FLookCount = 0;
    std::int64_t FReadPosition = 0;
    std::int64_t FWritePosition = 0;
};

} // namespace

void TCipher::TransformStream(TStream* source, TStream* target, std::int64_t size, bool encrypt,
                              const TCodingControl& control)
{
    if (source == nullptr)
        return;
    if (target == nullptr)
        target = source;
    if (size < 0) {
        size = source->Size();
        source->SetPosition(0);
    }
    TProgressReporter progress(this, control.Progress, size);
    TStreamCoding(*this, *source, *target, size, encrypt, control.Cancel, progress).Run();
}

void TCipher::TransformFile(const std::string& sourceName, const std::string& targetName, bool encrypt,
                            const TCodingControl& control)
{
    // In place when the target name is blank, or when it leads to the file
    // the source is: decided by the file system, not by comparing names, so
    // that "./a" and "a" are one file and "a" and "A" on Linux are two.
    std::unique_ptr<TFileStream> source;
    bool inPlace = TrimControls(targetName).empty();
    if (!inPlace) {
        source = TFileStream::OpenRead(sourceName);
        TFileIdentity targetIdentity;
        inPlace = FileIdentityOf(targetName, targetIdentity) && targetIdentity == source->Identity();
    }
    if (inPlace) {
        source.reset();
        auto stream = TFileStream::OpenReadWrite(sourceName);
        TransformStream(stream.get(), nullptr, -1, encrypt, control);
        stream->Close();
        return;
    }

    TFileIdentity existing;
    auto target = FileIdentityOf(targetName, existing) ? TFileStream::OpenReadWrite(targetName)
                                                       : TFileStream::Create(targetName);
    try {
        TransformStream(source.get(), target.get(), -1, encrypt, control);
    } catch (...) {
        // Cut the target where the coding stopped, as on success; the first
        // failure is the one reported.
        try {
            target->SetSize(target->Position());
        } catch (...) {
        }
        throw;
    }
    target->SetSize(target->Position());
    target->Close();
}

void TCipher::EncryptFile(const std::string& sourceName, const std::string& targetName,
                          const TCodingControl& control)
{
    TransformFile(sourceName, targetName, true, control);
}

void TCipher::DecryptFile(const std::string& sourceName, const std::string& targetName,
                          const TCodingControl& control)
{
    TransformFile(sourceName, targetName, false, control);
}

} // namespace kestrale
