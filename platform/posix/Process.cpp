/*
 * Records the interrupting signal and raises CancelRequested, so that work stops by itself and
 * DieOfInterrupt can later end the process by that same signal.
 */
#include "platform/Process.h"

#include "cipher/Progress.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace kestrale {

namespace {

volatile std::sig_atomic_t InterruptSignal = 0;

extern "C" void OnInterrupt(int signal)
{
    InterruptSignal = signal;
    CancelRequested.store(true);
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a pending prompt must end too
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool Interrupted() noexcept { return InterruptSignal != 0; }

void DieOfInterrupt()
{
    const int signal = InterruptSignal;
    std::cerr.flush();
    // The default action must be back first, or raise would merely run OnInterrupt again. Should
    // the process survive, SIGINT (2) exits with 130.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace kestrale
