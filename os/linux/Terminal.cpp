/*
 * Asks a question on the controlling terminal and reads one line with echo off, wherever standard
 * input and output are redirected. AskHidden saves the terminal's settings, hides the typing,
 * writes the prompt through WriteAll, reads up to the newline and puts the settings back before it
 * closes the terminal. Text from an unfinished line is dropped.
 */
#include "os/Terminal.h"

#include "runtime/SecureWipe.h"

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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}
} // namespace

TAnswer AskHidden(const std::string& prompt)
{
    TAnswer answer;
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return answer;
    termios saved{};
    const bool canHide = ::tcgetattr(tty, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline while ECHO is off, so the cursor leaves the prompt's
        // line on Enter.
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &hidden);
    }
    WriteAll(tty, prompt);

    TSecretString& line = answer.Text;
    // Ended doubles as the loop's running state: end of file or a read error just breaks out and
    // leaves it standing.
    answer.Outcome = TAnswer::Ended;
    char c = 0;
    while (answer.Outcome == TAnswer::Ended) {
        const ssize_t n = ::read(tty, &c, 1);
        if (n < 0 && errno == EINTR) {
            answer.Outcome = TAnswer::Interrupted;
            break;
        }
        if (n <= 0)
            break;
        if (c == '\n')
            answer.Outcome = TAnswer::Given;
        else
            line += c;
    }
    SecureZero(&c, sizeof c); // the last character typed, when no line ending came
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (canHide)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    if (answer.Outcome != TAnswer::Given) {
        line.clear();
        WriteAll(tty, "\n"); // what follows starts on a line of its own
    }
    ::close(tty);
    return answer;
}

bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

} // namespace kestrale
