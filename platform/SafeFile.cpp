// What the safe file handling does alike on every system.

#include "platform/SafeFile.h"

namespace kestrale {

bool TTemporaryFile::HoldsThisFile(const std::string& name) const
{
    try {
        const auto identity = FFolder.IdentityOf(name);
        return identity && *identity == FStream->Identity();
    } catch (const EStreamError&) {
        return false;
    }
}

#ifdef _WIN32
// Windows sweeps as it creates the temporary file, and its folders have no
// append-only or immutable flag.
TLeftovers SweepLeftovers(const TFolder&, const std::string&) { return {}; }

std::string TFolder::ChangeRefusal() const { return {}; }

std::string TSourceFile::DeleteRefusal() const { return {}; }
#endif

} // namespace kestrale
