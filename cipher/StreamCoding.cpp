// Stream and file coding: a keyed cipher object turned into a file coder.

#include "cipher/Cipher.h"
#include "platform/FileStream.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kestrale {

TProgressEvent ProgressHook;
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

    std::vector<std::uint8_t> chunk(ChunkSize, 0);
    std::vector<std::uint8_t> lookAhead;
    std::int64_t lookCount = 0;
    std::int64_t writePosition = target->Position();
    std::int64_t readPosition = source->Position();
    const bool withKeyCheck = TestFlag(IncludeHashKey) && TestFlag(HashKeyReady);
    const bool growsInPlace = withKeyCheck && inPlace && encrypt;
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

    while (remaining > 0) {
        source->SetPosition(readPosition);
        std::int64_t n = std::min(remaining, ChunkSize);
        if (lookAhead.empty()) {
            n = reader.Read(chunk.data(), n);
        } else if (n < lookCount) {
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
        remaining -= n;
        ReportProgress(this, total - remaining, total);
        // In place, stopping halfway would leave the stream half coded.
        if (!inPlace && CancelRequested.load(std::memory_order_relaxed))
            throw EAbort();
    }

    if (withKeyCheck && inPlace) {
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
