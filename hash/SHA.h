#pragma once

#include "hash/RipeMD160.h"

namespace kestrale {

// SHA as first published (FIPS 180, 1993). The block layer and the 20-byte
// digest size come from its bases; it brings its own compression and a
// finishing step with a big-endian length and digest.
class THash_SHA : public THash_RipeMD160 {
public:
    static const THashClassInfo Class;

    THash_SHA() : THash_SHA(&Class) {}

    void Finish() override;
    void CompressBlock(const std::uint8_t* block) override;

protected:
    explicit THash_SHA(THashClass cls) noexcept : THash_RipeMD160(cls) {}

    // True rotates every expanded schedule word left by one bit: that single
    // step is all that SHA-1 changed.
    bool RotateSchedule = false;
};

// SHA-1 (FIPS 180-1): SHA with the rotating message schedule.
class THash_SHA1 final : public THash_SHA {
public:
    static const THashClassInfo Class;

    THash_SHA1() : THash_SHA(&Class) {}

    void Reset() override;
};

} // namespace kestrale
