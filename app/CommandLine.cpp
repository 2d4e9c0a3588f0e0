// The command line: the legacy form `kestrale FILE KEY`, and the forms that
// keep the pass phrase off the command line.

#include "app/CommandLine.h"

#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>

namespace kestrale {

namespace {

constexpr const char* Version = "1.0.1.35";

// ---------------------------------------------------------------- interrupts

volatile std::sig_atomic_t InterruptSignal = 0;

extern "C" void OnInterrupt(int signal)
{
    InterruptSignal = signal;
    CancelRequested.store(true);
}

// Ctrl-C and termination stop the current file at its next chunk: its
// temporary output is removed and its source kept.
void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a pending prompt must end too
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// Ends the process by the signal that interrupted it, as the shell expects.
[[noreturn]] void DieOfInterrupt()
{
    const int signal = InterruptSignal;
    std::cerr.flush();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// ---------------------------------------------------------------- reporting

void ReportFailure(const std::string& path, const std::string& reason)
{
    std::cerr << "kestrale: " << path << ": " << reason << '\n';
}

// Shows how far a file has got, once it has taken longer than a second.
class TTerminalProgress {
public:
    explicit TTerminalProgress(std::string name) : FName(std::move(name)) {}

    void operator()(TObject*, std::int64_t current, std::int64_t maximum)
    {
        using namespace std::chrono;
        if (maximum == 0) {
            if (FShown)
                std::cerr << "\r\033[K" << std::flush;
            FShown = false;
            return;
        }
        if (steady_clock::now() - FStart < seconds(1))
            return;
        const int percent = static_cast<int>(current * 100 / maximum);
        if (FShown && percent == FPercent)
            return;
        FShown = true;
        FPercent = percent;
        std::cerr << "\rkestrale: " << FName << ": " << percent << "%" << std::flush;
    }

private:
    std::string FName;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    bool FShown = false;
    int FPercent = -1;
};

// ---------------------------------------------------------------- one file

// Codes one file and deletes its source on success. Answers whether both
// happened; a failure is reported on standard error.
bool CodeOneFile(TCryptor& job, const std::string& path, bool showProgress)
{
    job.SourceFile = path;
    job.Manager->SetOnProgress(showProgress ? TProgressEvent(TTerminalProgress(FileNameOf(path))) : nullptr);
    const bool coded = job.Process();
    job.Manager->SetOnProgress(nullptr);
    if (!coded) {
        if (InterruptSignal != 0) {
            ReportFailure(path, "interrupted");
            DieOfInterrupt();
        }
        ReportFailure(path, job.Error);
        return false;
    }
    if (const int error = RemoveFile(path); error != 0) {
        ReportFailure(path, "coded into " + job.TargetFile + ", but the source could not be deleted: " +
                                EStreamError("", error).Reason());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- options form

struct TOptions {
    bool Ask = false;
    std::optional<std::string> PassPhraseFile;
    std::vector<std::string> Files;
};

int UsageError(const std::string& message)
{
    std::cerr << "kestrale: " << message << "\n" << UsageText();
    return ExitUsage;
}

// The first line of a file, without its line ending.
std::optional<std::string> FirstLineOf(const std::string& path, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = EStreamError("", errno).Reason();
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int RunOptionsForm(const std::vector<std::string>& arguments)
{
    TOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.rfind("--", 0) != 0) {
            options.Files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            std::cout << UsageText();
            return ExitSuccess;
        } else if (argument == "--version") {
            std::cout << "kestrale " << Version << '\n';
            return ExitSuccess;
        } else if (argument == "--ask") {
            options.Ask = true;
        } else if (argument == "--passphrase-file" || argument.rfind("--passphrase-file=", 0) == 0) {
            if (argument == "--passphrase-file") {
                if (++i == arguments.size())
                    return UsageError("--passphrase-file needs a path");
                options.PassPhraseFile = arguments[i];
            } else {
                options.PassPhraseFile = argument.substr(std::string("--passphrase-file=").size());
            }
        } else {
            return UsageError("unknown option " + argument);
        }
    }
    if (options.Ask == options.PassPhraseFile.has_value())
        return UsageError("give either --ask or --passphrase-file");
    if (options.Files.empty())
        return UsageError("no file given");
    for (const auto& file : options.Files)
        if (file.empty())
            return UsageError("an empty file name");

    InstallInterruptHandlers();
    std::string passPhrase;
    if (options.Ask) {
        auto first = AskHidden("Pass phrase: ");
        bool encrypting = false;
        for (const auto& file : options.Files)
            encrypting = encrypting || !IsEncryptedName(file);
        std::optional<std::string> second = first;
        if (first && encrypting)
            second = AskHidden("Repeat the pass phrase: ");
        if (InterruptSignal != 0)
            DieOfInterrupt();
        if (!first || !second) {
            std::cerr << "kestrale: --ask needs a terminal to ask on\n";
            return ExitUsage;
        }
        if (*first != *second) {
            std::cerr << "kestrale: the two pass phrases differ; nothing was done\n";
            return ExitFailure;
        }
        passPhrase = *first;
    } else {
        std::string reason;
        auto line = FirstLineOf(*options.PassPhraseFile, reason);
        if (!line) {
            ReportFailure(*options.PassPhraseFile, reason);
            return ExitUsage;
        }
        passPhrase = *line;
    }
    if (passPhrase.empty())
        return UsageError("the pass phrase is empty");

    TCryptor job;
    job.Key = PassPhraseBytes(passPhrase);
    const bool showProgress = StandardErrorIsTerminal();
    for (const auto& file : options.Files)
        if (!CodeOneFile(job, file, showProgress))
            return ExitFailure;
    return ExitSuccess;
}

} // namespace

std::string UsageText()
{
    return "Usage: kestrale FILE KEY\n"
           "       kestrale --ask FILE...\n"
           "       kestrale --passphrase-file PATH FILE...\n"
           "       kestrale              (no arguments: opens the window)\n"
           "\n"
           "Encrypts FILE into a file beside it whose name ends in \".zxb\" (plan.txt\n"
           "becomes plan_txt.zxb), or decrypts a \".zxb\" file back (plan_txt.zxb becomes\n"
           "plan.txt), then deletes the file it started from. A target that already\n"
           "exists is never overwritten.\n"
           "\n"
           "  FILE KEY                 code one file with the pass phrase KEY. Other users\n"
           "                           of this machine can see KEY in the process list,\n"
           "                           and your shell may keep it in its history.\n"
           "  --ask                    ask for the pass phrase on the terminal, twice when\n"
           "                           a file is to be encrypted\n"
           "  --passphrase-file PATH   take the pass phrase from the first line of PATH\n"
           "  --help, --version        this text, the version\n"
           "  --                       end of options\n"
           "The option forms code the files in order and stop at the first failure.\n"
           "\n"
           "Pass phrases are read as UTF-8. When every character exists in Windows-1252\n"
           "the key is made from those bytes, as the legacy tool did, so \"Schl\xC3\xBCssel\"\n"
           "opens files written there; otherwise from the UTF-8 bytes. ASCII pass\n"
           "phrases are the same everywhere.\n"
           "\n"
           "A wrong pass phrase is not detected: decrypting with it yields other bytes.\n"
           "Encrypting that output again with the same wrong pass phrase gives back the\n"
           "original encrypted file.\n"
           "\n"
           "Exit status: 0 when every file was coded, 1 when one failed (the reason is\n"
           "on standard error), 2 for a wrong command line.\n";
}

int RunProgram(const std::vector<std::string>& arguments, int (*openWindow)())
{
    if (!arguments.empty() && arguments[0].rfind("--", 0) == 0)
        return RunOptionsForm(arguments);

    // Two non-empty arguments code one file; further arguments are ignored.
    if (arguments.size() < 2 || arguments[0].empty() || arguments[1].empty())
        return openWindow();

    InstallInterruptHandlers();
    TCryptor job;
    job.Key = PassPhraseBytes(arguments[1]);
    return CodeOneFile(job, arguments[0], false) ? ExitSuccess : ExitFailure;
}

} // namespace kestrale
