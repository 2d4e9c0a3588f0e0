#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrale {

// The operating system's text for an error number ("No space left on device").
std::string SystemReason(int errorCode);

// Failures of streams and files. ErrorCode is the operating system's error
// number when one caused the failure, otherwise 0.
class EStreamError : public std::runtime_error {
public:
    EStreamError(const std::string& message, int errorCode) : std::runtime_error(message), ErrorCode(errorCode)
    {
    }
    // The operating system's text for ErrorCode ("No space left on device"), or
    // the message itself when there is no code.
    std::string Reason() const;

    int ErrorCode;
};

struct EFOpenError : EStreamError {
    EFOpenError(const std::string& path, int errorCode) : EStreamError("Cannot open file " + path, errorCode) {}
};
struct EFCreateError : EStreamError {
    EFCreateError(const std::string& path, int errorCode)
        : EStreamError("Cannot create file " + path, errorCode)
    {
    }
};
struct EReadError : EStreamError {
    explicit EReadError(int errorCode) : EStreamError("Stream read error", errorCode) {}
};
struct EWriteError : EStreamError {
    explicit EWriteError(int errorCode) : EStreamError("Stream write error", errorCode) {}
};

// A seekable byte stream. Sizes and positions are 64-bit.
class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; answers the number read, 0 at
    // the end. A failure raises EReadError.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes count bytes at the position, growing the stream when needed;
    // answers the number written. A failure raises EWriteError.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;

    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual std::int64_t Size() const = 0;
    // Cuts or extends the stream.
    virtual void SetSize(std::int64_t size) = 0;

    // Writes all count bytes or raises EWriteError: a short write is a failure.
    void WriteBuffer(const void* buffer, std::int64_t count);
};

} // namespace kestrale
