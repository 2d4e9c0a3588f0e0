// Stream and file coding: a keyed cipher object turned into a file coder.

#include "cipher/Cipher.h"
#include "platform/FileStream.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <vector>

namespace kestrale {

thread_local TProgressEvent ProgressHook;
std::atomic<bool> CancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "CancelRequested is set from signal handlers");

void ReportProgress(TObject* sender, std::int64_t current, std::int64_t maximum) noexcept
{
    if (!ProgressHook)
        return;
    try {
        ProgressHook(sender, current, maximum);
    } catch (...) {
        ProgressHook = nullptr;
    }
}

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

} // namespace

void TCipher::TransformStream(TStream* source, TStream* target, std::int64_t size, bool encrypt)
{
    if (source == nullptr)
        return;
    const auto coder = encrypt ? &TCipher::EncryptBuffer : &TCipher::DecryptBuffer;
    if (target == nullptr)
        target = source;
    const bool inPlace = source == target;
    if (size < 0) {
        size = source->Size();
        source->SetPosition(0);
    }
    std::int64_t remaining = size;
    const std::int64_t total = size;
    ReportProgress(this, 0, total);

    // The last report runs however the call ends; the buffers free themselves.
    struct TFinalReport {
        TCipher* Sender;
        ~TFinalReport() { ReportProgress(Sender, 0, 0); }
    } finalReport{this};

    const bool withKeyCheck = TestFlag(IncludeHashKey) && TestFlag(HashKeyReady);
    const bool growsInPlace = withKeyCheck && inPlace && encrypt;
    // Whole batches of chunks are read, coded and written at once: the
    // chunking does not show in the data (every chunk but the last is whole
    // blocks), and one call per batch saves a system call and a coder call per
    // chunk. The growing in-place path keeps single chunks behind its
    // look-ahead. The buffer does not grow with the stream beyond one batch.
    const std::int64_t bufferSize =
        growsInPlace ? ChunkSize : std::clamp((size + ChunkSize - 1) / ChunkSize * ChunkSize, ChunkSize, BatchSize);
    // Separate streams use buffers of their own; this one then only serves
    // the key-check block.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(inPlace ? bufferSize : ChunkSize), 0);
    std::vector<std::uint8_t> lookAhead;
    std::int64_t lookCount = 0;
    std::int64_t writePosition = target->Position();
    std::int64_t readPosition = source->Position();
    TBoundedReader reader(*source, growsInPlace ? source->Size() : std::numeric_limits<std::int64_t>::max());

    if (withKeyCheck) {
        THash& keyHash = KeyHash();
        const int digestSize = keyHash.DigestSize();
        if (encrypt) {
            if (inPlace) {
                // The block is about to overwrite the first bytes: keep them.
                lookAhead.assign(digestSize, 0);
                lookCount = reader.Read(lookAhead.data(), digestSize);
                readPosition = source->Position();
            }
            target->SetPosition(writePosition);
            target->WriteBuffer(keyHash.Digest(), digestSize);
            writePosition = target->Position();
        } else {
            reader.Read(chunk.data(), digestSize);
            if (std::memcmp(chunk.data(), keyHash.Digest(), digestSize) != 0)
                RaiseCipherException(1, "Encryptionkey is invalid");
            readPosition = source->Position();
        }
    }

    if (!inPlace) {
        TransformSeparately(*source, *target, readPosition, writePosition, remaining, total, coder, bufferSize);
        return;
    }

    while (remaining > 0) {
        source->SetPosition(readPosition);
        std::int64_t n;
        if (lookAhead.empty()) {
            n = reader.Read(chunk.data(), std::min(remaining, bufferSize));
        } else if (n = std::min(remaining, ChunkSize); n < lookCount) {
            std::memcpy(chunk.data(), lookAhead.data(), n);
            std::memmove(lookAhead.data(), lookAhead.data() + n, lookCount - n);
            lookCount = lookCount - n + reader.Read(lookAhead.data() + (lookCount - n), n);
        } else {
            std::memcpy(chunk.data(), lookAhead.data(), lookCount);
            n = lookCount + reader.Read(chunk.data() + lookCount, n - lookCount);
            lookCount = reader.Read(lookAhead.data(), lookCount);
        }
        readPosition = source->Position();
        if (n == 0)
            break;

        (this->*coder)(chunk.data(), chunk.data(), n);
        target->SetPosition(writePosition);
        target->WriteBuffer(chunk.data(), n);
        writePosition = target->Position();
        for (std::int64_t done = 0; done < n; done += ChunkSize) {
            remaining -= std::min(ChunkSize, n - done);
            ReportProgress(this, total - remaining, total);
        }
        // In place, stopping halfway would leave the stream half coded:
        // no cancelling here.
    }

    if (withKeyCheck) {
        if (encrypt) {
            // Move whatever follows the coded range up by the block's length.
            while (lookCount > 0) {
                std::memcpy(chunk.data(), lookAhead.data(), lookCount);
                source->SetPosition(readPosition);
                const std::int64_t n = lookCount + reader.Read(chunk.data() + lookCount, ChunkSize - lookCount);
                const std::int64_t saved = lookCount;
                lookCount = reader.Read(lookAhead.data(), saved);
                readPosition = source->Position();
                target->SetPosition(writePosition);
                target->WriteBuffer(chunk.data(), n);
                writePosition = target->Position();
            }
        } else {
            // Move whatever follows down by the block's length and cut the rest.
            for (;;) {
                source->SetPosition(readPosition);
                const std::int64_t n = source->Read(chunk.data(), ChunkSize);
                readPosition = source->Position();
                if (n == 0)
                    break;
                target->SetPosition(writePosition);
                target->WriteBuffer(chunk.data(), n);
                writePosition = target->Position();
            }
            target->SetSize(writePosition);
        }
    }
}

// Separate streams: reading the next batch and writing the last one go on
// beside the coding of this one, each on a thread of its own, so the coder
// rarely waits for the files. Each stream still sees its operations in order,
// and the progress reports come from the calling thread in the same order.
void TCipher::TransformSeparately(TStream& source, TStream& target, std::int64_t readPosition,
                                  std::int64_t writePosition, std::int64_t& remaining, std::int64_t total,
                                  TCoder coder, std::int64_t bufferSize)
{
    std::vector<std::uint8_t> buffers[3];
    for (auto& buffer : buffers)
        buffer.assign(static_cast<std::size_t>(bufferSize), 0);
    std::int64_t unrequested = remaining;
    std::int64_t requested = 0;
    auto startRead = [&](std::uint8_t* into) {
        requested = std::min(unrequested, bufferSize);
        unrequested -= requested;
        return std::async(std::launch::async, [&source, &readPosition, into, want = requested] {
            source.SetPosition(readPosition);
            const std::int64_t n = source.Read(into, want);
            readPosition = source.Position();
            return n;
        });
    };
    std::future<void> writing;
    std::int64_t writingCount = 0;
    // Waits for the last write, then reports its chunks and honours Cancel.
    auto finishWrite = [&] {
        if (!writing.valid())
            return;
        writing.get();
        for (std::int64_t done = 0; done < writingCount; done += ChunkSize) {
            remaining -= std::min(ChunkSize, writingCount - done);
            ReportProgress(this, total - remaining, total);
        }
        if (CancelRequested.load(std::memory_order_relaxed))
            throw EAbort();
    };

    if (remaining <= 0)
        return;
    std::future<std::int64_t> reading = startRead(buffers[0].data());
    for (int slot = 0;; slot = (slot + 1) % 3) {
        const std::int64_t asked = requested;
        const std::int64_t n = reading.get();
        if (n == 0)
            break;
        // A short read means the source has ended.
        const bool more = n == asked && unrequested > 0;
        if (more)
            reading = startRead(buffers[(slot + 1) % 3].data());
        std::uint8_t* data = buffers[slot].data();
        (this->*coder)(data, data, n);
        finishWrite();
        writingCount = n;
        writing = std::async(std::launch::async, [&target, &writePosition, data, n] {
            target.SetPosition(writePosition);
            target.WriteBuffer(data, n);
            writePosition = target.Position();
        });
        if (!more)
            break;
    }
    finishWrite();
}

void TCipher::TransformFile(const std::string& sourceName, const std::string& targetName, bool encrypt)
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
        TransformStream(stream.get(), nullptr, -1, encrypt);
        stream->Close();
        return;
    }

    TFileIdentity existing;
    auto target = FileIdentityOf(targetName, existing) ? TFileStream::OpenReadWrite(targetName)
                                                       : TFileStream::Create(targetName);
    try {
        TransformStream(source.get(), target.get(), -1, encrypt);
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

void TCipher::EncryptFile(const std::string& sourceName, const std::string& targetName)
{
    TransformFile(sourceName, targetName, true);
}

void TCipher::DecryptFile(const std::string& sourceName, const std::string& targetName)
{
    TransformFile(sourceName, targetName, false);
}

} // namespace kestrale
