#pragma once

#include "hash/Hash.h"

namespace kestrale {

// CRC-32 as zlib, gzip and ZIP compute it (reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF). The 4-byte digest holds the value
// most significant byte first, so "123456789" gives cb f4 39 26.
class THash_CRC32 final : public THash {
public:
    static const THashClassInfo Class;

    THash_CRC32() : THash(&Class) {}
    ~THash_CRC32() override;

    void Reset() override;
    void Update(const void* data, std::int64_t size) override;
    void Finish() override;
    std::uint8_t* Digest() override { return FDigest; }

private:
    std::uint32_t FCRC = 0xFFFFFFFF;
    std::uint8_t FDigest[4] = {};
};

} // namespace kestrale
