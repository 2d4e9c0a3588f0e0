#pragma once

#include "hash/MD4.h"

namespace kestrale {

// RIPEMD-160: the block layer of THash_MD4 with a 20-byte digest and its own
// two-line compression.
class THash_RipeMD160 : public THash_MD4 {
public:
    static const THashClassInfo Class;

    THash_RipeMD160() : THash_RipeMD160(&Class) {}

    void CompressBlock(const std::uint8_t* block) override;

protected:
    explicit THash_RipeMD160(THashClass cls) noexcept : THash_MD4(cls) {}
};

} // namespace kestrale
