#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrale {

// An owned byte buffer for key material: zero-filled when allocated, wiped
// before it is released. A buffer of zero bytes allocates nothing.
class TSecureBuffer final {
public:
    TSecureBuffer() = default;
    explicit TSecureBuffer(std::size_t size);
    ~TSecureBuffer();

    TSecureBuffer(const TSecureBuffer&) = delete;
    TSecureBuffer& operator=(const TSecureBuffer&) = delete;
    TSecureBuffer(TSecureBuffer&& other) noexcept;
    TSecureBuffer& operator=(TSecureBuffer&& other) noexcept;

    std::uint8_t* data() noexcept { return FData; }
    const std::uint8_t* data() const noexcept { return FData; }
    std::size_t size() const noexcept { return FSize; }

    void Fill(std::uint8_t value) noexcept;
    // Wipes and releases the bytes; the buffer is empty afterwards.
    void Release() noexcept;

private:
    std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
};

} // namespace kestrale
