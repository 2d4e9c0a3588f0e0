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

} // namespace kestrale
