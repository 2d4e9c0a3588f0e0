#pragma once

// Replaces the global allocation functions of the test binary it is linked
// into, so that a test can make one allocation fail as it would where memory
// has run out.

#include <atomic>
#include <thread>

namespace kestrale::test {

// When set, the next allocation made on any thread but AllocationsFailFor
// fails (std::bad_alloc), and the flag clears itself.
extern std::atomic<bool> FailNextAllocation;
extern std::thread::id AllocationsFailFor;

} // namespace kestrale::test
