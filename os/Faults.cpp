/*
 * Holds the fault hook, null at start, and names each kind of system call.
 */
#include "os/Faults.h"

namespace kestrale {

TFaultHook FaultHook = nullptr;

const char* SysCallName(TSysCall call)
{
    // In the order of TSysCall's enumerators: the assertion below compares counts, not order.
    static const char* const names[] = {"open",     "stat",       "read",       "write", "seek",   "truncate",
                                        "datasync", "sync",       "syncfolder", "lock",  "chown",  "chmod",
                                        "times",    "attributes", "rename",     "link",  "unlink", "close"};
    static_assert(sizeof names / sizeof names[0] == static_cast<int>(TSysCall::Count));
    return names[static_cast<int>(call)];
}

} // namespace kestrale
