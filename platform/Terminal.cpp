/*
 * Asks a question on /dev/tty rather than on the standard streams, so redirecting those does not
 * divert it. AskHidden switches echo off, prompts, reads byte by byte and restores the saved
 * settings before it judges the answer.
 */
#include "platform/Terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kestrale {

namespace {
void WriteAll(int handle, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(handle, text.data() + done, text.size() - done);
        // A signal before any byte was written only means trying again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}
} // namespace

std::optional<std::string> AskHidden(const std::string& prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    termios saved{};
    const bool canHide = ::tcgetattr(tty, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The Enter key still shows, so later output starts on a new line.
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &hidden);
    }
    WriteAll(tty, prompt);

    std::string line;
    // Set by the newline alone: Enter by itself answers an empty string, while "abc" cut off by
    // end of input or an interrupt answers nothing.
    bool complete = false;
    for (char c; !complete;) {
        const ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR)
            break; // an interrupt ends the question
        if (n <= 0)
            break;
        if (c == '\n')
            complete = true;
        else
            line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (canHide)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    if (!complete)
        return std::nullopt;
    return line;
}

bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

} // namespace kestrale
