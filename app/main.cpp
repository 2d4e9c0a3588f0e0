// Program start. The command line codes files without ever loading a window
// library; window mode is a program of its own, kestrale-window, that this
// one turns into when it is not given a file and a key (a single file is
// passed on, to be listed there).

#include "app/CommandLine.h"
#include "managers/Registry.h"
#include "os/Process.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "os/WideText.h"
#include "os/win32/Win32.h"
#include "runtime/Stream.h"

#include <shellapi.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// An argument as the C runtime of the program started will read it back:
// quotes around it when it has a space, a tab or a quote, and the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The window program beside this one, given the arguments this one got (a
// file to list, or none); this one ends once it has started.
int OpenWindow()
{
    const std::wstring window = kestrale::WideFromUtf8(kestrale::ProgramFolder()) + L"\\kestrale-window.exe";

    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::wstring commandLine = Quoted(window);
    for (int i = 1; arguments != nullptr && i < count; ++i)
        commandLine += L" " + Quoted(arguments[i]);
    ::LocalFree(arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(window.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        std::cerr << "kestrale: cannot start the window program " << kestrale::Utf8FromWide(window) << ": "
                  << kestrale::SystemReason(kestrale::win32::ErrnoFrom(::GetLastError()))
                  << "\nTo code a file without it: kestrale FILE KEY, or see 'kestrale --help'.\n";
        return kestrale::ExitUsage;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return kestrale::ExitSuccess;
}

#else

char** Arguments = nullptr;

// The window program: beside this one in a build folder; where the install
// puts programs that users never start themselves, once installed.
std::string WindowProgram()
{
    const std::string folder = kestrale::ProgramFolder();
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
    std::cerr << "kestrale: cannot start the window program " << window << ": " << std::strerror(errno)
              << "\nTo code a file without it: kestrale FILE KEY, or see 'kestrale --help'.\n";
    return kestrale::ExitUsage;
}

#endif

} // namespace

#ifdef _WIN32

// The arguments as the console gave them, in UTF-16, turned into UTF-8: the
// pass phrase's bytes are chosen from its characters, not from a code page.
// KEY may be among them, so every one is held as a secret.
int wmain(int argc, wchar_t** argv)
{
    kestrale::StartEngine();
    std::vector<kestrale::TSecretString> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(kestrale::SecretUtf8FromWide(argv[i]));
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return kestrale::RunProgram(views, OpenWindow);
}

#else

int main(int argc, char** argv)
{
    kestrale::PrepareStandardStreams();
    // A file-size limit must fail the write ("File too large"), not kill
    // the process halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    kestrale::StartEngine();
    Arguments = argv;
    // Views of the arguments where they lie: KEY is never copied.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return kestrale::RunProgram(arguments, OpenWindow);
}

#endif
