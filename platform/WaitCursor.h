#pragma once

namespace kestrale {

// The application's wait cursor. Without a window nothing shows it; the
// window layer installs a handler that does.
using TWaitCursorHandler = void (*)(bool waiting);

void InstallWaitCursorHandler(TWaitCursorHandler handler) noexcept;
void SetWaitCursor(bool waiting) noexcept;

} // namespace kestrale
