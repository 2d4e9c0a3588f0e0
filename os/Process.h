#pragma once

#include <string>

namespace kestrale {

// The folder the running program lies in, as an absolute path; "." when the
// system will not say.
std::string ProgramFolder();

// Makes sure the standard streams 0, 1 and 2 are open, on the null device
// where they were closed, before anything else is opened: otherwise the next
// file opened takes a closed stream's number, and every message meant for
// that stream is written into the file. A write to a pipe nobody reads any
// more fails (EPIPE) instead of ending the process, so that no run is cut off
// halfway by its reader going away. Called first thing by every program.
void PrepareStandardStreams() noexcept;

// Whether standard input (0) or output (1) was closed when the program
// started: it is the null device since, which reads nothing and takes
// anything, so data meant for it would be lost without a word.
bool StandardStreamWasClosed(int stream) noexcept;

// Ctrl-C, and the requests to end the program (termination, a closed
// terminal; on Windows also Ctrl-Break and a closed console), ask every file
// operation under way to stop at its next chunk (see TCancel), and end a
// wait for the terminal or a pipe. The program then reports what was
// interrupted and ends as the interrupt asked.
void InstallInterruptHandlers();

// Whether an interrupt came.
bool Interrupted() noexcept;

// Ends the program the way the interrupt ends one: by the signal on Unix, so
// that the shell sees it, with the exit code of Ctrl-C on Windows.
[[noreturn]] void DieOfInterrupt();

} // namespace kestrale
