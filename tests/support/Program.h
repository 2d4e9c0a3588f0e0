#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrale::test {

// A finished run of a program.
struct TRun {
    int ExitStatus = -1; // the exit status, or -1 when a signal ended it
    int Signal = 0;      // the signal that ended it, if one did
    std::string Output;  // standard output
    std::string Errors;  // standard error
};

// Runs program with arguments in folder and waits for it. prepare runs in the
// child just before exec (to set limits, drop privileges, ...). Whenever the
// program stops itself (SIGSTOP), whenStopped runs with its process id and
// the program goes on.
TRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder, const std::function<void()>& prepare = {},
                const std::function<void(int)>& whenStopped = {});

// For RunProgram's prepare. Standard input becomes a pipe that a process of
// its own fills from the file at path, in pieces that end in the middle of
// blocks, as a pipeline feeds it; or the file at path itself.
void InputFromPipe(const char* path);
void InputFromFile(const char* path);

// An answer to RunOnTerminal that types Ctrl-D (end of input) instead of a
// line.
inline const std::string EndOfInput = "\x04";

// Runs program with arguments in folder on a pseudo-terminal of its own and
// answers each prompt (text ending in "ass phrase:") as it appears, each
// answer followed by lineEnd, the Enter key as the terminal sends it. screen
// gets everything the terminal showed.
// meanwhile runs every tenth of a second with the terminal's side to type on.
TRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                   const std::vector<std::string>& answers, std::string& screen, const std::string& lineEnd = "\n",
                   const std::function<void(int terminal)>& meanwhile = {});

// A copy of program where an ordinary user may run it: the build folder may
// lie below one only root can enter (a clone in /root).
const std::string& ProgramForOrdinaryUser(const std::string& program);

// In a child about to run a program: gives up root for an ordinary user
// (nobody), since permission checks do not apply to root.
void ActAsOrdinaryUser();

// The uid and gid ActAsOrdinaryUser takes.
constexpr unsigned OrdinaryUser = 65534;

// A fresh folder under the system's temporary folder (or under base), removed
// with everything in it when the object goes.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& base = "");
    ~TTempFolder();
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> Names() const;

private:
    std::string FPath;
};

// The file a running program has open in folder, other than the one named
// except, by its descriptor: "/proc/PID/fd/N", which leads to it even when
// it has no name; empty when there is none.
std::string FileOpenIn(int pid, const std::string& folder, const std::string& except);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

} // namespace kestrale::test
