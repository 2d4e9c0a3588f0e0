/*
 * Turns error numbers into readable text and makes a short write fail, with code 0, so Reason()
 * answers the message.
 */
#include "platform/Stream.h"

#include <system_error>

namespace kestrale {

std::string SystemReason(int errorCode) { return std::generic_category().message(errorCode); }

std::string EStreamError::Reason() const { return ErrorCode != 0 ? SystemReason(ErrorCode) : what(); }

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(0);
}

} // namespace kestrale
