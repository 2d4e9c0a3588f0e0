#pragma once

#include "runtime/SecretString.h"

#include <string>

namespace kestrale {

// The answer to a question on the terminal.
struct TAnswer {
    enum TOutcome { Given, NoTerminal, Ended, Interrupted };
    TOutcome Outcome = NoTerminal;
    TSecretString Text; // the line typed, without its line ending, when Given
};

// Asks on the controlling terminal, with echo off. Input that ends before a
// line is complete (Ctrl-D) is Ended; a signal during the question ends it too.
TAnswer AskHidden(const std::string& prompt);

// Whether standard error is a terminal.
bool StandardErrorIsTerminal() noexcept;

} // namespace kestrale
