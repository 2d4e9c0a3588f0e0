#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrale {

// Exit statuses of the program.
constexpr int ExitSuccess = 0;    // every file was coded
constexpr int ExitFailure = 1;    // a file failed; the reason is on standard error
constexpr int ExitUsage = 2;      // the command line was wrong, or no window could open

// Runs the program with its arguments (without the program's own name) and
// answers its exit status. Window mode starts through openWindow. The
// arguments are only looked at: KEY is read from where they lie straight into
// a secret string, so that no plain copy of it is made. Several files are
// coded filesAtOnce at a time, 0 for one per core.
int RunProgram(std::span<const std::string_view> arguments, int (*openWindow)(), unsigned filesAtOnce = 0);

// The usage text.
std::string UsageText();

} // namespace kestrale
