#pragma once

#include "hash/MD4.h"

namespace kestrale {

// MD5 (RFC 1321) on the block layer of THash_MD4, whose finishing step and
// little-endian digest it shares.
class THash_MD5 final : public THash_MD4 {
public:
    static const THashClassInfo Class;

    THash_MD5() : THash_MD4(&Class) {}

    void CompressBlock(const std::uint8_t* block) override;
};

} // namespace kestrale
