#include "os/Process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace kestrale {

namespace {

volatile std::sig_atomic_t InterruptSignal = 0;

extern "C" void OnInterrupt(int signal)
{
    InterruptSignal = signal;
}

} // namespace

namespace {
bool WasClosed[3] = {};
} // namespace

void PrepareStandardStreams() noexcept
{
    for (int stream = 0; stream <= 2; ++stream) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        WasClosed[stream] = true;
        // open answers the lowest free number: this one.
        const int handle = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        if (handle != stream) {
            // Not even the null device can be had: nothing may be opened
            // safely, so nothing is done at all.
            ::_exit(2);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool StandardStreamWasClosed(int stream) noexcept
{
    return stream >= 0 && stream <= 2 && WasClosed[stream];
}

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
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

} // namespace kestrale
