#pragma once

#include <cerrno>

namespace kestrale {

// The file-system calls of a job, by kind. A test build makes the Nth call
// of a kind fail with a chosen error, or stops the process there as a crash
// or a power cut would, to show that a failure at any step loses no file.
// The program never sets the hook: each call then costs one test of a null
// pointer.
enum class TSysCall {
    Open,       // open a file or folder
    Stat,       // look a name or an open file up
    Read,
    Write,
    Seek,
    Truncate,
    DataSync,   // the flushes made while writing
    Sync,       // the flush of a finished file
    SyncFolder, // the flush of a folder's entries
    Lock,
    Chown,
    Chmod,
    Times,
    Attributes, // extended attributes and the ACL
    Rename,
    Link,
    Unlink,
    Close,
    Count
};

const char* SysCallName(TSysCall call);

// Answers the error the call is to fail with, 0 to let it run.
using TFaultHook = int (*)(TSysCall call);
extern TFaultHook FaultHook;

// Runs a system call that answers -1 and errno on failure, after asking the
// fault hook. An interrupted call (EINTR) is made again: no file operation of
// a job is meant to be ended by a signal, which is seen at the next chunk.
template <class TCall>
auto SysCall(TSysCall kind, TCall call) -> decltype(call())
{
    for (;;) {
        decltype(call()) result;
        if (const int fault = FaultHook != nullptr ? FaultHook(kind) : 0) {
            errno = fault;
            result = static_cast<decltype(call())>(-1);
        } else {
            result = call();
        }
        if (!(result == static_cast<decltype(call())>(-1) && errno == EINTR))
            return result;
    }
}

} // namespace kestrale
