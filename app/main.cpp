// Program start. The command line codes files without ever loading a window
// library; window mode comes later in its own module.

#include "app/CommandLine.h"

#include <iostream>

namespace {
int OpenWindow()
{
    std::cerr << kestrale::UsageText();
    return kestrale::ExitUsage;
}
} // namespace

int main(int argc, char** argv)
{
    return kestrale::RunProgram(std::vector<std::string>(argv + 1, argv + argc), OpenWindow);
}
