/*
 * Keeps the settings of a cipher in a component and turns them into a working object only when one
 * is needed. Keying and coding calls go through CipherObject, which builds the cipher from the
 * chosen class and copies the stored mode and key-check option into it; later setter calls update
 * both the stored value and the live object. Changing the class discards that object with its key,
 * so InitKey has to run again. The streaming methods save the same settings and restore them
 * through the ordinary setters.
 */
#include "managers/CipherManager.h"

#include "managers/Registry.h"
#include "ciphers/Blowfish.h"
#include "runtime/Streaming.h"

namespace kestrale {

// Releases the cipher while the other members still exist. Left to member destruction, it would go
// after FOnProgress, which is declared later.
TCipherManager::~TCipherManager() { FCipher.reset(); }

TCipherClass TCipherManager::CipherClass()
{
    if (FCipherClass == nullptr)
        FCipherClass = &TCipher_Blowfish::Class;
    return FCipherClass;
}

void TCipherManager::SetCipherClass(TCipherClass cls)
{
    // Comparing with CipherClass() rather than the field counts an unset class as
    // TCipher_Blowfish, so naming Blowfish explicitly keeps a keyed cipher alive. CipherClass()
    // does not return null, so a null cls gets past this test.
    if (cls == CipherClass())
        return;
    FCipher.reset();
    FCipherClass = cls;
}

TCipher& TCipherManager::CipherObject()
{
    if (!FCipher) {
        // Set up through a local pointer: if creation or configuration throws, FCipher stays empty
        // and the next call starts afresh.
        auto cipher = CipherClass()->Create();
        cipher->Mode = FMode;
        cipher->ChangeFlag(TCipher::IncludeHashKey, FIncludeHashKey);
        FCipher = std::move(cipher);
    }
    return *FCipher;
}

void TCipherManager::SetMode(TCipherMode mode)
{
    FMode = mode;
    if (FCipher)
        FCipher->Mode = mode;
}

void TCipherManager::SetIncludeHashKey(bool include)
{
    FIncludeHashKey = include;
    if (FCipher)
        FCipher->ChangeFlag(TCipher::IncludeHashKey, include);
}

void TCipherManager::SetHashManager(THashManager* manager)
{
    if (manager == FHashManager)
        return;
    FHashManager = manager;
    // Registers for the removal notice that Notification turns into a cleared pointer; without it
    // FHashManager could dangle.
    if (manager != nullptr)
        manager->FreeNotification(this);
}

void TCipherManager::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == FHashManager)
        SetHashManager(nullptr);
}

void TCipherManager::InitKey(std::string_view passPhrase, const void* vector)
{
    // The hash class must be in place before the pass phrase is made into a key. It is fetched at
    // each call, so a class changed on the hash manager takes effect at the next InitKey, not on
    // the present key.
    if (FHashManager != nullptr)
        CipherObject().SetKeyHashClass(FHashManager->HashClass());
    CipherObject().InitKey(passPhrase, vector);
}

TCodingControl TCipherManager::Control(const TCancel* cancel) const
{
    return {FOnProgress, cancel};
}

void TCipherManager::EncryptFile(const std::string& sourceName, const std::string& targetName,
                                 const TCancel* cancel)
{
    CipherObject().EncryptFile(sourceName, targetName, Control(cancel));
}

void TCipherManager::DecryptFile(const std::string& sourceName, const std::string& targetName,
                                 const TCancel* cancel)
{
    CipherObject().DecryptFile(sourceName, targetName, Control(cancel));
}

void TCipherManager::EncryptStream(TStream& source, TStream& target, const TCancel* cancel)
{
    // A size of -1 asks for the whole source from its start, whereas TransformStream below hands
    // on the caller's own size.
    CipherObject().TransformStream(&source, &target, -1, true, Control(cancel));
}

void TCipherManager::DecryptStream(TStream& source, TStream& target, const TCancel* cancel)
{
    CipherObject().TransformStream(&source, &target, -1, false, Control(cancel));
}

void TCipherManager::TransformStream(TStream& source, TStream& target, std::int64_t size, bool encrypt,
                                     const TCancel* cancel)
{
    CipherObject().TransformStream(&source, &target, size, encrypt, Control(cancel));
}

void TCipherManager::SetOnProgress(TProgressEvent handler, std::string methodName)
{
    FOnProgress = std::move(handler);
    // Tests the member because handler has already been moved from. An empty handler loses its
    // name too, so no stale name is written out.
    FOnProgressName = FOnProgress ? std::move(methodName) : std::string();
}

// ---------------------------------------------------------------- by name

bool TCipherManager::RegisterAlgorithm(TCipherClass cls, std::string_view name, std::string_view description)
{
    return CipherRegistry().Register(cls, name, description);
}

std::string TCipherManager::Algorithm()
{
    const auto* entry = CipherRegistry().FindByClass(CipherClass());
    return entry != nullptr ? entry->Name() : std::string();
}

void TCipherManager::SetAlgorithm(std::string_view name)
{
    const auto* entry = CipherRegistry().FindByName(name);
    SetCipherClass(entry != nullptr ? entry->Class : nullptr);
}

std::string TCipherManager::Description()
{
    const TCipherClass cls = CipherClass();
    // The key size is in bytes: 56 * 8 gives "448bit Key". Blowfish is registered with an empty
    // description, so no ", " precedes the number.
    return DescribeAlgorithm(CipherRegistry().FindByClass(cls), cls->MaxKeySize() * 8, "bit Key");
}

// ---------------------------------------------------------------- streaming

namespace {
// Positions must match the numeric values of TCipherMode: writing indexes this list with FMode,
// and reading casts the number back.
const std::vector<std::string> ModeNames = {"cmCTS", "cmCBC", "cmCFB", "cmOFB", "cmECB"};
}

void TCipherManager::WriteProperties(TWriter& writer) const
{
    if (FMode != cmCTS)
        writer.WriteIdentifier("Mode", ModeNames[FMode]);
    writer.WriteReference("HashManager", FHashManager);
    writer.WriteBoolean("IncludeHashKey", FIncludeHashKey);
    writer.WriteMethod("OnProgress", FOnProgressName);
}

bool TCipherManager::ReadProperty(const std::string& name, TReader& reader)
{
    if (name == "Mode") {
        SetMode(static_cast<TCipherMode>(reader.ReadEnumeration(ModeNames)));
    } else if (name == "HashManager") {
        reader.ReadReference([this](TComponent* component) {
            // A component of another type casts to null, which clears the link and reports false.
            auto* manager = dynamic_cast<THashManager*>(component);
            SetHashManager(manager);
            return manager != nullptr;
        });
    } else if (name == "IncludeHashKey") {
        SetIncludeHashKey(reader.ReadBoolean());
    } else if (name == "OnProgress") {
        std::string methodName;
        TProgressEvent handler = reader.ReadMethod(methodName);
        SetOnProgress(std::move(handler), methodName);
    } else {
        return false;
    }
    return true;
}

void TCipherManager::DefineProperties(TFiler& filer)
{
    filer.DefineProperty(
        "Cipher",
        [this](TReader& reader) {
            if (const auto* entry = CipherRegistry().FindByClassName(reader.ReadString()))
                SetCipherClass(entry->Class);
        },
        [this](TWriter& writer) { writer.WriteStringValue(std::string(FCipherClass->ClassName)); },
        FCipherClass != nullptr && FCipherClass != &TCipher_Blowfish::Class);
}

} // namespace kestrale
