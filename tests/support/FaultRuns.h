#pragma once

// What the suites that make the job's calls fail share: the ways a call goes
// wrong, the times a source is given, and how a run's messages are read.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Program.h"

namespace kestrale::test {

// Memory-backed when there is such a folder: thousands of runs need no disk.
inline std::string FaultRunBase() { return Exists("/dev/shm") ? "/dev/shm" : ""; }

// Each error a call is made to fail with, and "stop": the process ends there
// as a crash or a power cut would end it.
inline const char* const FaultActions[] = {"ENOSPC", "EIO", "EACCES", "EINTR", "EXDEV", "EDQUOT", "stop"};

// Access and modification times a source is given, to be found again on
// whatever copy stays.
inline const timespec PastTimes[2] = {{981173045, 0}, {1015212345, 123456789}};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What a run says when the deletions of its sources could not be flushed.
inline const char* const DeletionsUnflushed = "the deletions of the sources coded there could not be flushed";

// A line that says what was noticed, not what failed.
inline bool IsNote(const std::string& line)
{
    for (const char* note : {": could not keep ", ": removed, left behind by a run that was stopped",
                             ": already there, the same as what coding ",
                             " could not be flushed to the device ("})
        if (line.find(note) != std::string::npos)
            return true;
    return false;
}

// A path as the kernel spells it, which the injector compares paths with.
inline std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    std::string answer = real != nullptr ? real : path;
    std::free(real);
    return answer;
}

// Loads the injector (support/SysCallFaults.cpp) into a run of the program,
// to count and fault the calls on folder (as RealPath spells it). In the
// child, before the program starts: RunProgram's prepare.
inline void LoadInjector(const std::string& injector, const std::string& folder)
{
    ::setenv("LD_PRELOAD", injector.c_str(), 1);
    // A sanitizer's runtime wants to be loaded first; the injector is not
    // instrumented and only passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    ::setenv("KESTRALE_INJECT_DIR", folder.c_str(), 1);
}

// The calls the injector counted, by kind, from the log of a run that was
// not stopped.
inline std::map<std::string, long> CallCounts(const std::string& log)
{
    std::map<std::string, long> calls;
    std::istringstream in(log.substr(std::min(log.size(), log.find("counts") + 6)));
    std::string kind;
    for (long count; in >> kind >> count;)
        if (count > 0)
            calls[kind] = count;
    return calls;
}

} // namespace kestrale::test
