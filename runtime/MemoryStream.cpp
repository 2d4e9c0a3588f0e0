/*
 * Reads and writes at FPosition, which may lie past the end.
 */
#include "runtime/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kestrale {

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    // With 10 bytes, position 8 and count 5 this gives 2; past the end the negative remainder
    // becomes 0.
    const std::int64_t n = std::clamp<std::int64_t>(Size() - FPosition, 0, std::max<std::int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing 2 bytes at position 6 of a 4-byte stream grows it to 8, with zeros at 4 and 5.
    if (FPosition + count > Size())
        FBytes.resize(static_cast<std::size_t>(FPosition + count));
    std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    FBytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    FPosition = std::min(FPosition, Size());
}

} // namespace kestrale
