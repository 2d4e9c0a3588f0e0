#pragma once

#include "os/Process.h"

#include <atomic>
#include <stdexcept>

namespace kestrale {

// Asks the work it is given to stop at its next chunk: whoever started the
// work requests it (a Cancel button), and an interrupt of the process
// requests every one at once. Each run has its own, so a Cancel never
// outlives the run it was meant for.
class TCancel {
  public:
    // A Cancel of its own that a request of parent's requests too.
    explicit TCancel(const TCancel* parent = nullptr) noexcept : FParent(parent) {}

    void Request() noexcept { FRequested.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept
    {
        return FRequested.load(std::memory_order_relaxed) || (FParent != nullptr && FParent->Requested()) ||
               Interrupted();
    }

  private:
    const TCancel* FParent;
    std::atomic<bool> FRequested{false};
};

// Raised when a file operation stops because it was asked to.
class EAbort : public std::runtime_error {
  public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// Whether c, which may be none, asks to stop; an interrupt always does.
inline bool StopRequested(const TCancel* c) noexcept
{
    return c != nullptr ? c->Requested() : Interrupted();
}

} // namespace kestrale
