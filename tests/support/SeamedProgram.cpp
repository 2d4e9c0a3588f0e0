// The kestrale program with its step hook set, for tests that act between
// the steps of a job: when KESTRALE_STOP_AT names a step, the program stops
// itself there (SIGSTOP) and the test changes the folder before it goes on.

#include "app/CommandLine.h"
#include "cipher/Registry.h"
#include "platform/Seam.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    kestrale::StartEngine();
    kestrale::StepHook = [](const char* step) {
        const char* stopAt = std::getenv("KESTRALE_STOP_AT");
        if (stopAt != nullptr && std::strcmp(stopAt, step) == 0)
            std::raise(SIGSTOP);
    };
    return kestrale::RunProgram(std::vector<std::string>(argv + 1, argv + argc), [] { return kestrale::ExitUsage; });
}
