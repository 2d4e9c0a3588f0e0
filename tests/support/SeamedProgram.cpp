// The kestrale program with its test hooks set:
// - KESTRALE_STOP_AT=STEP: the program stops itself (SIGSTOP) at that step of
//   a job, and the test changes the folder before it goes on;
// - KESTRALE_FAULT=KIND:N:ACTION: the Nth file-system call of KIND (open,
//   read, write, ...) fails with ACTION (ENOSPC, EIO, EACCES, EINTR, EXDEV,
//   EDQUOT), or with ACTION "stop" the process ends there at once, as a crash
//   or a power cut would end it;
// - KESTRALE_FAULT_COUNTS=PATH: at the end, how many calls of each kind were
//   made, one "KIND COUNT" line each;
// - KESTRALE_FLUSH_STEP=BYTES: flush written data in the background every
//   BYTES instead of every 16 MiB;
// - KESTRALE_FILES_AT_ONCE=N: code N files at once, whatever the machine's
//   cores.

#include "app/Batch.h"
#include "app/CommandLine.h"
#include "managers/Registry.h"
#include "os/Faults.h"
#include "os/FileStream.h"
#include "os/Process.h"
#include "os/Seam.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kestrale::TSysCall;

constexpr int KindCount = static_cast<int>(TSysCall::Count);
std::atomic<int> Calls[KindCount];

int FaultKind = -1;
int FaultCall = 0;
int FaultError = 0; // 0: stop

int ErrorNamed(const std::string& name)
{
    const struct {
        const char* Name;
        int Error;
    } errors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EACCES", EACCES},
                  {"EINTR", EINTR},   {"EXDEV", EXDEV}, {"EDQUOT", EDQUOT}};
    for (const auto& e : errors)
        if (name == e.Name)
            return e.Error;
    return -1;
}

void ReadFaultPlan()
{
    const char* plan = std::getenv("KESTRALE_FAULT");
    if (plan == nullptr)
        return;
    const std::string text = plan;
    const auto first = text.find(':'), second = text.rfind(':');
    if (first == std::string::npos || second == first) {
        std::fprintf(stderr, "KESTRALE_FAULT: KIND:N:ACTION\n");
        std::_Exit(125);
    }
    const std::string kind = text.substr(0, first);
    for (int k = 0; k < KindCount; ++k)
        if (kind == kestrale::SysCallName(static_cast<TSysCall>(k)))
            FaultKind = k;
    FaultCall = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    const std::string action = text.substr(second + 1);
    FaultError = action == "stop" ? 0 : ErrorNamed(action);
    if (FaultKind < 0 || FaultCall < 1 || FaultError < 0) {
        std::fprintf(stderr, "KESTRALE_FAULT: unknown %s\n", plan);
        std::_Exit(125);
    }
}

int Fault(TSysCall call)
{
    const int kind = static_cast<int>(call);
    const int number = ++Calls[kind];
    if (kind != FaultKind || number != FaultCall)
        return 0;
    if (FaultError == 0)
        ::_exit(99); // no clean-up of any kind
    return FaultError;
}

void WriteCounts()
{
    const char* path = std::getenv("KESTRALE_FAULT_COUNTS");
    if (path == nullptr)
        return;
    if (FILE* out = std::fopen(path, "w")) {
        for (int k = 0; k < KindCount; ++k)
            std::fprintf(out, "%s %d\n", kestrale::SysCallName(static_cast<TSysCall>(k)), Calls[k].load());
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    kestrale::PrepareStandardStreams();
    std::signal(SIGXFSZ, SIG_IGN);
    kestrale::StartEngine();
    kestrale::StepHook = [](const char* step) {
        const char* stopAt = std::getenv("KESTRALE_STOP_AT");
        if (stopAt != nullptr && std::strcmp(stopAt, step) == 0)
            std::raise(SIGSTOP);
    };
    ReadFaultPlan();
    kestrale::FaultHook = Fault;
    if (const char* step = std::getenv("KESTRALE_FLUSH_STEP"))
        kestrale::BackgroundFlushStep = std::atoll(step);
    unsigned filesAtOnce = 0;
    if (const char* count = std::getenv("KESTRALE_FILES_AT_ONCE"))
        filesAtOnce = static_cast<unsigned>(std::atoi(count));
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const int status = kestrale::RunProgram(arguments, [] { return kestrale::ExitUsage; }, filesAtOnce);
    WriteCounts();
    return status;
}
