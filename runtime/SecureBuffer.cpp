/*
 * Manages one heap block whose bytes are wiped before it is freed, whether by destruction, move
 * assignment or Release.
 */
#include "runtime/SecureBuffer.h"

#include "runtime/SecureWipe.h"

#include <cstring>
#include <new>
#include <utility>

namespace kestrale {

TSecureBuffer::TSecureBuffer(std::size_t size)
{
    if (size == 0)
        return;
    FData = static_cast<std::uint8_t*>(::operator new(size));
    FSize = size;
    std::memset(FData, 0, size);
}

TSecureBuffer::~TSecureBuffer() { Release(); }

// Emptying the source leaves the block one owner, so it is freed once.
TSecureBuffer::TSecureBuffer(TSecureBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0))
{
}

TSecureBuffer& TSecureBuffer::operator=(TSecureBuffer&& other) noexcept
{
    // Without this test, moving a buffer onto itself would release its own bytes.
    if (this != &other) {
        Release();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

void TSecureBuffer::Fill(std::uint8_t value) noexcept
{
    SecureFill(FData, value, FSize);
}

void TSecureBuffer::Release() noexcept
{
    if (FData == nullptr)
        return;
    // Must precede the delete, while the memory is still owned.
    SecureZero(FData, FSize);
    ::operator delete(FData, FSize);
    FData = nullptr;
    FSize = 0;
}

} // namespace kestrale
