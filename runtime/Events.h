#pragma once

#include "runtime/Object.h"

#include <cstdint>
#include <functional>

namespace kestrale {

// A progress handler: the sender, the current position and the maximum.
using TProgressEvent = std::function<void(TObject* sender, std::int64_t current, std::int64_t maximum)>;

} // namespace kestrale
