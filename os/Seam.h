#pragma once

namespace kestrale {

// Where a test build acts between the steps of a job: it swaps a name,
// appends to a file or plants a link at a named step, so that a race that
// is otherwise a matter of timing happens on every run. The program itself
// never sets the hook.
using TStepHook = void (*)(const char* step);
extern TStepHook StepHook;

inline void Step(const char* step)
{
    if (StepHook != nullptr)
        StepHook(step);
}

} // namespace kestrale
