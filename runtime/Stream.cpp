#include "runtime/Stream.h"

#include <cerrno>
#include <system_error>

namespace kestrale {

std::string SystemReason(int errorCode)
{
#ifdef _WIN32
    // The Windows C library has no text of its own for it.
    if (errorCode == ELOOP)
        return "Too many levels of symbolic links";
#endif
    return std::generic_category().message(errorCode);
}

std::string EStreamError::Reason() const { return ErrorCode != 0 ? SystemReason(ErrorCode) : what(); }

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(0);
}

} // namespace kestrale
