/*
 * Runs programs as child processes for the tests and sets up the files and users they need. One
 * way of running gathers output and errors through two pipes, the other plays a person at a
 * pseudo-terminal who answers pass phrase prompts. In both the child changes folder and executes
 * the program, while the parent reads until the output ends and then collects the exit status.
 * Failures in a child before the program starts show as exit statuses from 124 to 127, since an
 * exception there would unwind through a copy of the test process.
 */
#include "support/Program.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrale::test {

// The child runs prepare after its output is redirected and its folder changed, so what prepare
// prints lands in the run's output. With whenStopped given, the callback is called at each stop of
// the child, which is continued afterwards.
TRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder, const std::function<void()>& prepare,
                const std::function<void(int)>& whenStopped)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(125);
        if (prepare)
            prepare();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    TRun run;
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Output, &run.Errors};
    int open = 2;
    int status = 0;
    bool reaped = false;
    while (open > 0) {
        if (whenStopped && !reaped) {
            // WNOHANG keeps this from blocking, as the pipes still have to be emptied while the
            // child runs.
            const pid_t changed = ::waitpid(child, &status, WNOHANG | WUNTRACED);
            if (changed == child && WIFSTOPPED(status)) {
                whenStopped(child);
                ::kill(child, SIGCONT);
            } else if (changed == child) {
                // Remembered so that the child is not waited for again. Reading goes on, since
                // output may still be in the pipes.
                reaped = true;
            }
        }
        // A stop makes no event on the pipes, so with a callback poll wakes every 20 ms to let
        // waitpid look. Without one it sleeps until there is output.
        if (::poll(fds, 2, whenStopped ? 20 : -1) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll passes over negative descriptors, so the closed pipe no longer wakes it.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // A program whose output is closed before it ends may still stop itself.
    while (!reaped) {
        // Blocking is fine now that both pipes are at their end. Stops are asked for only when
        // there is a callback to handle them.
        const pid_t changed = ::waitpid(child, &status, whenStopped ? WUNTRACED : 0);
        if (changed < 0 && errno != EINTR)
            break;
        if (changed != child)
            continue;
        if (whenStopped && WIFSTOPPED(status)) {
            whenStopped(child);
            ::kill(child, SIGCONT);
            continue;
        }
        reaped = true;
    }
    if (WIFEXITED(status))
        run.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.Signal = WTERMSIG(status);
    return run;
}

// Replaces standard input of the calling process and ends that process with 126 when there is no
// pipe, so it belongs in a forked child. A second process feeds the pipe, because a pipe holds
// only so much and a single process would block writing before anyone reads. Both processes close
// the end they don't use: otherwise the reader would never see the end of the input, or the feeder
// would hang after the reader had gone.
void InputFromPipe(const char* path)
{
    int ends[2];
    if (::pipe(ends) != 0)
        ::_exit(126);
    if (::fork() == 0) {
        ::close(ends[0]);
        const int file = ::open(path, O_RDONLY);
        char piece[10000];
        for (ssize_t n; (n = ::read(file, piece, sizeof piece)) > 0;)
            if (::write(ends[1], piece, static_cast<std::size_t>(n)) != n)
                ::_exit(1);
        ::_exit(0);
    }
    ::dup2(ends[0], 0);
    ::close(ends[0]);
    ::close(ends[1]);
}

// Unlike InputFromPipe, this gives the program an input it can seek in.
void InputFromFile(const char* path)
{
    const int file = ::open(path, O_RDONLY);
    ::dup2(file, 0);
    ::close(file);
}

// What the terminal shows is appended to screen, and prompts are counted over all of it, so
// prompts already there would be answered as well. Once the answers run out nothing more is typed.
// meanwhile is called on each turn, about every 100 ms while the program is silent.
TRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                   const std::vector<std::string>& answers, std::string& screen, const std::string& lineEnd,
                   const std::function<void(int terminal)>& meanwhile)
{
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(125);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::size_t answered = 0;
    for (int quiet = 0;;) {
        if (meanwhile)
            meanwhile(master);
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0 || (ready == 0 && ++quiet == 600)) // a minute without a sign: a busy machine is slow
            break;
        if (ready == 0)
            continue;
        quiet = 0;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux reading the master fails once the program's side is closed, so an error is the
        // usual end here.
        if (n <= 0)
            break;
        screen.append(buffer, static_cast<std::size_t>(n));
        // Counted afresh over the whole screen, as a prompt may arrive split between two reads.
        const std::size_t prompts = [&] {
            std::size_t count = 0;
            for (std::size_t at = 0; (at = screen.find("ass phrase:", at)) != std::string::npos; ++at)
                ++count;
            return count;
        }();
        while (answered < prompts && answered < answers.size()) {
            // Typed once the echo is off, as the prompt promises: a program
            // may turn it off only as it starts to read.
            termios mode{};
            // Waits at most 500 times 10 ms, five seconds, and then types even if the echo is
            // still on.
            for (int i = 0; i < 500 && ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0; ++i)
                ::usleep(10000);
            const std::string& answer = answers[answered++];
            // EndOfInput goes out bare, as a line end after it would be further input.
            const std::string line = answer == EndOfInput ? answer : answer + lineEnd;
            if (::write(master, line.data(), line.size()) < 0)
                break;
        }
    }
    ::close(master);
    // The terminal is closed before this wait: the hang-up ends a program still sitting at a
    // prompt, which could otherwise be waited for without end.
    int status = 0;
    ::waitpid(child, &status, 0);
    TRun run;
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Copies the program once and hands out the same path afterwards. The copy lies in a folder that
// is opened to others, since mkdtemp makes it for its owner alone. The reference stays valid, as a
// map does not move its entries.
const std::string& ProgramForOrdinaryUser(const std::string& program)
{
    static test::TTempFolder folder;
    static std::map<std::string, std::string> copies;
    auto& copy = copies[program];
    if (copy.empty()) {
        copy = folder / std::to_string(copies.size());
        ::mkdir(copy.c_str(), 0755);
        copy += "/kestrale";
        WriteFile(copy, ReadFile(program));
        ::chmod(folder.Path().c_str(), 0755);
        ::chmod(copy.c_str(), 0755);
    }
    return copy;
}

void ActAsOrdinaryUser()
{
    if (::geteuid() != 0)
        return;
    // The user has to change last: without root's rights the groups could no longer be set.
    if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryUser) != 0 || ::setuid(OrdinaryUser) != 0)
        ::_exit(124);
}

TTempFolder::TTempFolder(const std::string& base)
{
    const std::filesystem::path under = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string pattern = (under / "kestrale-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempFolder::~TTempFolder()
{
    // Errors are taken in here because an exception leaving a destructor would end the test
    // process. Each folder gets its mode before the iterator steps into it, and links are left out
    // as chmod would follow them out of the folder.
    std::error_code ignored;
    // Make every folder writable again first, so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> TTempFolder::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileOpenIn(int pid, const std::string& folder, const std::string& except)
{
    // The kernel spells the links with the folder's real path.
    char* real = ::realpath(folder.c_str(), nullptr);
    // The slash at the end keeps a sibling such as /tmp/ab from matching /tmp/a.
    const std::string inside = std::string(real != nullptr ? real : folder) + "/";
    std::free(real);
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 256; ++fd) {
        char target[4096];
        const ssize_t length = ::readlink((descriptors + std::to_string(fd)).c_str(), target, sizeof target);
        // A descriptor that is not open makes readlink fail, which leaves an empty name that
        // matches nothing.
        const std::string file(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        if (file.rfind(inside, 0) == 0 && file != inside + except)
            return descriptors + std::to_string(fd);
    }
    return {};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a link to nowhere exists too.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace kestrale::test
