#pragma once

#include "os/Cancel.h"
#include "runtime/Events.h"

#include <cstdint>

namespace kestrale {

// What one stream or file coding runs under, given by its caller for that
// call alone: files coded on separate threads each report to their own
// handler and stop by their own run's Cancel.
struct TCodingControl {
    // Hears how far the coding has got: (0, total) first, then each chunk,
    // and (0, 0) however the coding ends. A handler that raises is not called
    // again and its exception is consumed: progress never stops the coding.
    TProgressEvent Progress;
    // Stops the coding after its current chunk, which then raises EAbort.
    // Without one only an interrupt of the process does.
    const TCancel* Cancel = nullptr;
};

} // namespace kestrale
