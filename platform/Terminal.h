#pragma once

#include <optional>
#include <string>

namespace kestrale {

// Asks on the controlling terminal, with echo off, and answers the line typed
// without its line ending; nothing when there is no terminal.
std::optional<std::string> AskHidden(const std::string& prompt);

// Whether standard error is a terminal.
bool StandardErrorIsTerminal() noexcept;

} // namespace kestrale
