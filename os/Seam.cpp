#include "os/Seam.h"

namespace kestrale {

TStepHook StepHook = nullptr;

} // namespace kestrale
