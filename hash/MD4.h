#pragma once

#include "hash/Hash.h"

#include <cstdint>

namespace kestrale {

// MD4 (RFC 1320), and the 64-byte block layer that every hash of its family
// inherits: the byte counter, the pending partial block, the chaining values,
// and the default finishing step with a little-endian length.
class THash_MD4 : public THash {
public:
    static const THashClassInfo Class;

    THash_MD4() : THash_MD4(&Class) {}
    ~THash_MD4() override;

    void Reset() override;
    void Update(const void* data, std::int64_t size) override;
    void Finish() override;
    std::uint8_t* Digest() override { return reinterpret_cast<std::uint8_t*>(ChainValues); }

    // Compresses the 64 bytes at block into ChainValues; reads them in place
    // and does not change them.
    virtual void CompressBlock(const std::uint8_t* block);

protected:
    explicit THash_MD4(THashClass cls) noexcept : THash(cls) {}

    // Pads the pending block with 0x80, zeros and the 64-bit bit count, and
    // compresses what that takes. The count goes in big- or little-endian.
    void PadAndCompressFinalBlocks(bool bigEndianLength);

    // Bytes fed since the last Reset. 64 bits wide, so that the length field
    // stays right past 512 MiB.
    std::uint64_t ByteCount = 0;
    std::uint8_t BlockBuffer[64] = {};
    std::uint32_t ChainValues[10] = {};
};

} // namespace kestrale
