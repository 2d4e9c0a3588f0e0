#pragma once

// What the suites that make the job's calls fail share: the ways a call goes
// wrong, the times a source is given, and how a run's messages are read.

#include <ctime>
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

} // namespace kestrale::test
