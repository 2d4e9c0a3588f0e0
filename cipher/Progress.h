#pragma once

#include "platform/Events.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace kestrale {

// The progress handler of file coding, one for each thread: whoever starts a
// file operation sets it on the thread that runs it and empties it afterwards,
// so files coded on separate threads report each to its own handler.
extern thread_local TProgressEvent ProgressHook;

// Calls ProgressHook, when set. A handler that raises is emptied and its
// exception consumed: progress must never stop the coding.
void ReportProgress(TObject* sender, std::int64_t current, std::int64_t maximum) noexcept;

// Raised when a file operation stops because it was asked to.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// Asks the running file operation to stop after its current chunk; it then
// raises EAbort. Progress handlers cannot stop the coding by raising (their
// exceptions are consumed), so cancelling has this path of its own. Safe to
// set from a signal handler. Whoever sets it clears it again.
extern std::atomic<bool> CancelRequested;

} // namespace kestrale
