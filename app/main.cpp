// Program start. The command line codes files without ever loading a window
// library; window mode is a program of its own, kestrale-window, that this
// one turns into when it is not given a file and a key (a single file is
// passed on, to be listed there).

#include "app/CommandLine.h"
#include "cipher/Registry.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

char** Arguments = nullptr;

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// The window program: beside this one in a build folder; where the install
// puts programs that users never start themselves, once installed.
std::string WindowProgram()
{
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/kestrale-window";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return folder + "/" + KESTRALE_WINDOW_FROM_PROGRAM;
}

int OpenWindow()
{
    const std::string window = WindowProgram();
    Arguments[0] = const_cast<char*>(window.c_str());
    ::execv(window.c_str(), Arguments);
    std::cerr << "kestrale: cannot start the window program " << window << ": " << std::strerror(errno) << '\n'
              << kestrale::UsageText();
    return kestrale::ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit must fail the write ("File too large"), not kill
    // the process halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    kestrale::StartEngine();
    Arguments = argv;
    return kestrale::RunProgram(std::vector<std::string>(argv + 1, argv + argc), OpenWindow);
}
