/*
 * Holds the choice of one hash class and a progress handler, and saves and restores both as
 * component text. THash_CRC32 stands in when no class is chosen, and names are translated to
 * classes through HashRegistry.
 */
#include "managers/HashManager.h"

#include "managers/Registry.h"
#include "hash/CRC32.h"
#include "runtime/Streaming.h"
#include "runtime/Text.h"

namespace kestrale {

THashClass THashManager::HashClass()
{
    // Passes the class itself, since a null argument would match the unset field in SetHashClass
    // and change nothing.
    if (FHashClass == nullptr)
        SetHashClass(&THash_CRC32::Class);
    return FHashClass;
}

void THashManager::SetHashClass(THashClass cls)
{
    if (cls == FHashClass)
        return;
    FHashClass = cls != nullptr ? cls : &THash_CRC32::Class;
}

bool THashManager::RegisterAlgorithm(THashClass cls, std::string_view name, std::string_view description)
{
    return HashRegistry().Register(cls, name, description);
}

std::string THashManager::Algorithm()
{
    const auto* entry = HashRegistry().FindByClass(HashClass());
    return entry != nullptr ? entry->Name() : std::string();
}

void THashManager::SetAlgorithm(std::string_view name)
{
    const auto* entry = HashRegistry().FindByName(name);
    // An unknown name becomes null, which replaces an earlier choice with THash_CRC32.
    SetHashClass(entry != nullptr ? entry->Class : nullptr);
}

std::string THashManager::Description()
{
    const THashClass cls = HashClass();
    // DigestSize counts bytes: THash_SHA1 has 20, so its text is "Hash, 160bit Digestsize".
    return DescribeAlgorithm(HashRegistry().FindByClass(cls), cls->DigestSize * 8, "bit Digestsize");
}

void THashManager::SetOnProgress(TProgressEvent handler, std::string methodName)
{
    FOnProgress = std::move(handler);
    FOnProgressName = FOnProgress ? std::move(methodName) : std::string();
}

void THashManager::WriteProperties(TWriter& writer) const { writer.WriteMethod("OnProgress", FOnProgressName); }

bool THashManager::ReadProperty(const std::string& name, TReader& reader)
{
    // Refuses before touching the reader, so the value of an unknown property is still unread.
    if (name != "OnProgress")
        return false;
    std::string methodName;
    TProgressEvent handler = reader.ReadMethod(methodName);
    SetOnProgress(std::move(handler), methodName);
    return true;
}

void THashManager::DefineProperties(TFiler& filer)
{
    filer.DefineProperty(
        "Hash",
        [this](TReader& reader) {
            // A class name that is not registered leaves the present choice as it was.
            if (const auto* entry = HashRegistry().FindByClassName(reader.ReadString()))
                SetHashClass(entry->Class);
        },
        [this](TWriter& writer) { writer.WriteStringValue(std::string(FHashClass->ClassName)); },
        FHashClass != nullptr && FHashClass != &THash_CRC32::Class);
}

} // namespace kestrale
