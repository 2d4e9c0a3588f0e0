#pragma once

#include "platform/Object.h"

#include <cstdint>
#include <functional>

namespace kestrale {

// A progress handler: the sender, the current position and the maximum.
using TProgressEvent = std::function<void(TObject* sender, std::int64_t current, std::int64_t maximum)>;

// The one process-wide progress handler of file coding. Whoever starts a file
// operation sets it and empties it afterwards; only one file operation may run
// at a time.
extern TProgressEvent ProgressHook;

// Calls ProgressHook, when set. A handler that raises is emptied and its
// exception consumed: progress must never stop the coding.
void ReportProgress(TObject* sender, std::int64_t current, std::int64_t maximum) noexcept;

} // namespace kestrale
