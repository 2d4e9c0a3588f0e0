/*
 * Stores a hash class, falling back to THash_CRC32.
 */
#include "cipher/HashManager.h"

#include "hash/CRC32.h"

namespace kestrale {

THashClass THashManager::HashClass()
{
    if (FHashClass == nullptr)
        SetHashClass(&THash_CRC32::Class);
    return FHashClass;
}

void THashManager::SetHashClass(THashClass cls)
{
    // While FHashClass is still null, passing null returns here and HashClass() installs the
    // default later.
    if (cls == FHashClass)
        return;
    FHashClass = cls != nullptr ? cls : &THash_CRC32::Class;
}

} // namespace kestrale
