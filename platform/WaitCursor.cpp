/*
 * Forwards wait cursor changes to the one installed handler; while that is null, calls do nothing.
 */
#include "platform/WaitCursor.h"

namespace kestrale {

namespace {
TWaitCursorHandler Handler = nullptr;
}

void InstallWaitCursorHandler(TWaitCursorHandler handler) noexcept { Handler = handler; }

void SetWaitCursor(bool waiting) noexcept
{
    if (Handler != nullptr)
        Handler(waiting);
}

} // namespace kestrale
