/*
 * Maps algorithm names to class descriptors and back, for the managers' Algorithm, Description and
 * streaming code. Each registry is a function-local static filled on first use, so lookups find
 * the built-in entries whatever the start-up order. Lookups are linear and return pointers into
 * the entry vector; a Register call that appends may invalidate them, so they should be used at
 * once and not stored.
 */
#include "managers/Registry.h"

#include "managers/CipherManager.h"
#include "managers/HashManager.h"
#include "ciphers/Blowfish.h"
#include "runtime/Streaming.h"
#include "hash/CRC32.h"
#include "hash/MD5.h"
#include "hash/SHA.h"
#include "runtime/Text.h"

namespace kestrale {

// Both cuts are optional: "THash_SHA1" becomes "Hash_SHA1" and then "SHA1", while a name with no
// underscore loses only its leading "T".
std::string DeriveAlgorithmName(std::string_view className)
{
    std::string name(className);
    if (!name.empty() && name[0] == 'T')
        name.erase(0, 1);
    if (const auto underscore = name.find('_'); underscore != std::string::npos)
        name.erase(0, underscore + 1);
    return name;
}

template <class ClassInfo>
bool TAlgorithmRegistry<ClassInfo>::Register(const ClassInfo* cls, std::string_view name,
                                             std::string_view description)
{
    if (cls == nullptr)
        return false;
    std::string entryName = TrimControls(name);
    if (entryName.empty())
        entryName = DeriveAlgorithmName(cls->ClassName);
    // "CRC-32" and "Checksum" are stored as "CRC-32=Checksum"; Name() and DescribeAlgorithm split
    // at the first "=".
    std::string text = entryName + "=" + std::string(description);
    // Keeps one entry per class, so a second registration renames it and the old name stops
    // matching. Names are not checked for duplicates: if two classes share one, FindByName returns
    // the earlier entry.
    for (auto& entry : FEntries)
        if (entry.Class == cls) {
            entry.Text = std::move(text);
            return true;
        }
    FEntries.push_back({std::move(text), cls});
    return true;
}

template <class ClassInfo>
auto TAlgorithmRegistry<ClassInfo>::FindByClass(const ClassInfo* cls) const -> const TEntry*
{
    for (const auto& entry : FEntries)
        if (entry.Class == cls)
            return &entry;
    return nullptr;
}

template <class ClassInfo>
auto TAlgorithmRegistry<ClassInfo>::FindByName(std::string_view name) const -> const TEntry*
{
    for (const auto& entry : FEntries)
        if (entry.Text.find('=') != std::string::npos && SameTextIgnoringCase(entry.Name(), name))
            return &entry;
    return nullptr;
}

template <class ClassInfo>
auto TAlgorithmRegistry<ClassInfo>::FindByClassName(std::string_view className) const -> const TEntry*
{
    for (const auto& entry : FEntries)
        if (entry.Class->ClassName == className)
            return &entry;
    return nullptr;
}

// The member bodies are in this source file, so other files link against these two instantiations.
// A registry for another ClassInfo type needs its own line here.
template class TAlgorithmRegistry<THashClassInfo>;
template class TAlgorithmRegistry<TCipherClassInfo>;

// Every class the engine really has, in the order of the legacy tables.

THashRegistry& HashRegistry()
{
    // Filled as a local and then returned, so callers see only the complete table. The language
    // guards this first construction; later Register calls take no lock.
    static THashRegistry registry = [] {
        THashRegistry r;
        r.Register(&THash_MD4::Class, "Message Digest 4", "Hash");
        r.Register(&THash_MD5::Class, "Message Digest 5", "Hash");
        r.Register(&THash_SHA::Class, "Secure Hash Algorithm", "Hash");
        r.Register(&THash_SHA1::Class, "Secure Hash Algorithm 1", "Hash");
        r.Register(&THash_RipeMD160::Class, "Ripe Message Digest 160", "Hash");
        r.Register(&THash_CRC32::Class, "CRC-32", "Checksum");
        return r;
    }();
    return registry;
}

TCipherRegistry& CipherRegistry()
{
    static TCipherRegistry registry = [] {
        HashRegistry(); // the hash registry is always filled first
        TCipherRegistry r;
        r.Register(&TCipher_Blowfish::Class, "Blowfish", "");
        return r;
    }();
    return registry;
}

void StartEngine()
{
    HashRegistry();
    CipherRegistry();
    // These strings must equal what each component's ClassName() returns, as with "THashManager"
    // and "TCipherManager". Calling StartEngine again does not refill the registries.
    RegisterComponentClass("TComponent", [](TComponent* owner) { return new TComponent(owner); });
    RegisterComponentClass("THashManager", [](TComponent* owner) { return new THashManager(owner); });
    RegisterComponentClass("TCipherManager", [](TComponent* owner) { return new TCipherManager(owner); });
}

} // namespace kestrale
