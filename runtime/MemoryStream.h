/*
 * Holds a growable byte vector and one position shared by reading and writing.
 */
#pragma once

#include "runtime/Stream.h"

#include <vector>

namespace kestrale {

// A stream over bytes held in memory.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Position() const override { return FPosition; }
    // Negative positions become 0, but one past the end is kept: Read then answers 0, and Write
    // fills the gap.
    void SetPosition(std::int64_t position) override { FPosition = position < 0 ? 0 : position; }
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }
    void SetSize(std::int64_t size) override;

    // A view of the live bytes, not a copy; a write or SetSize may move them.
    const std::vector<std::uint8_t>& Bytes() const noexcept { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
    std::int64_t FPosition = 0;
};

} // namespace kestrale
