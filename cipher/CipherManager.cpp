/*
 * Keeps one cipher object, created on first use from the chosen class, and passes keying and file
 * coding on to it. Mode and the key-hash flag are stored here too, so they can be set before the
 * cipher exists and outlast a change of class. The key does not: after such a change InitKey must
 * run again before files are coded.
 */
#include "cipher/CipherManager.h"

#include "ciphers/Blowfish.h"

namespace kestrale {

TCipherManager::~TCipherManager() { FCipher.reset(); }

TCipherClass TCipherManager::CipherClass()
{
    if (FCipherClass == nullptr)
        FCipherClass = &TCipher_Blowfish::Class;
    return FCipherClass;
}

void TCipherManager::SetCipherClass(TCipherClass cls)
{
    if (cls == CipherClass())
        return;
    FCipher.reset();
    FCipherClass = cls;
}

TCipher& TCipherManager::CipherObject()
{
    if (!FCipher) {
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
    if (manager != nullptr)
        manager->FreeNotification(this);
}

void TCipherManager::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // Forgets a manager that is going away, so InitKey cannot read a dangling pointer.
    if (operation == opRemove && component == FHashManager)
        SetHashManager(nullptr);
}

void TCipherManager::InitKey(std::string_view passPhrase, const void* vector)
{
    // Must precede InitKey, which digests the pass phrase with this class; without a manager the
    // cipher keeps the one it has.
    if (FHashManager != nullptr)
        CipherObject().SetKeyHashClass(FHashManager->HashClass());
    CipherObject().InitKey(passPhrase, vector);
}

void TCipherManager::TransformFile(const std::string& sourceName, const std::string& targetName, bool encrypt)
{
    // The destructor clears ProgressHook even when the coding raises.
    struct THookScope {
        explicit THookScope(const TProgressEvent& handler) { ProgressHook = handler; }
        ~THookScope() { ProgressHook = nullptr; }
    } hook(FOnProgress);
    CipherObject().TransformFile(sourceName, targetName, encrypt);
}

void TCipherManager::EncryptFile(const std::string& sourceName, const std::string& targetName)
{
    TransformFile(sourceName, targetName, true);
}

void TCipherManager::DecryptFile(const std::string& sourceName, const std::string& targetName)
{
    TransformFile(sourceName, targetName, false);
}

} // namespace kestrale
