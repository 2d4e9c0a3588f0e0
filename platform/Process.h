#pragma once

namespace kestrale {

// Ctrl-C, and the requests to end the program (termination, a closed
// terminal; on Windows also Ctrl-Break and a closed console), ask the file
// operation under way to stop at its next chunk through CancelRequested, and
// end a wait for the terminal or a pipe. The program then reports what was
// interrupted and ends as the interrupt asked.
void InstallInterruptHandlers();

// Whether an interrupt came.
bool Interrupted() noexcept;

// Ends the program the way the interrupt ends one: by the signal on Unix, so
// that the shell sees it, with the exit code of Ctrl-C on Windows.
[[noreturn]] void DieOfInterrupt();

} // namespace kestrale
