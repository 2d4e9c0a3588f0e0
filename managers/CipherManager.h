#pragma once

#include "cipher/Cipher.h"
#include "managers/HashManager.h"
#include "runtime/Component.h"

#include <memory>
#include <string>
#include <string_view>

namespace kestrale {

// A component that ties a cipher class, a chaining mode, the key-check option
// and an optional hash manager together, and codes keys and files with a
// cipher object it creates on first use and owns.
class TCipherManager : public TComponent {
public:
    explicit TCipherManager(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TCipherManager() override;

    // The cipher class, never none: TCipher_Blowfish when none was chosen.
    TCipherClass CipherClass();
    // Another class drops the cipher object and its key; none always does, and
    // the next use falls back to TCipher_Blowfish.
    void SetCipherClass(TCipherClass cls);
    // The cipher object, created with the manager's mode and key-check option.
    TCipher& CipherObject();

    TCipherMode Mode() const noexcept { return FMode; }
    void SetMode(TCipherMode mode);
    bool IncludeHashKey() const noexcept { return FIncludeHashKey; }
    void SetIncludeHashKey(bool include);
    THashManager* HashManager() const noexcept { return FHashManager; }
    void SetHashManager(THashManager* manager);
    const TProgressEvent& OnProgress() const noexcept { return FOnProgress; }
    // methodName names the handler in component texts, if it has a name.
    void SetOnProgress(TProgressEvent handler, std::string methodName = {});

    // The registry name of the cipher class; writing selects a class by name,
    // or none (dropping the cipher object) when no entry has that name.
    std::string Algorithm();
    void SetAlgorithm(std::string_view name);
    // "448bit Key" and the like; writing has no effect.
    std::string Description();
    void SetDescription(std::string_view) {}

    // Names a cipher class in the cipher registry; false without a class.
    static bool RegisterAlgorithm(TCipherClass cls, std::string_view name, std::string_view description);

    std::string_view ClassName() const override { return "TCipherManager"; }
    // Mode whenever it is not cmCTS (so every mode reads back as it was),
    // HashManager when set, IncludeHashKey always, OnProgress when named.
    void WriteProperties(TWriter& writer) const override;
    bool ReadProperty(const std::string& name, TReader& reader) override;
    // "Cipher": the class's own name, kept when it is not TCipher_Blowfish.
    void DefineProperties(TFiler& filer) override;

    // Keys the cipher object from a pass phrase, with the hash manager's class
    // as key hash when a hash manager is set.
    void InitKey(std::string_view passPhrase, const void* vector);
    // Code one file into another, telling OnProgress how far they have got;
    // cancel, when given, stops them after their current chunk (EAbort).
    void EncryptFile(const std::string& sourceName, const std::string& targetName,
                     const TCancel* cancel = nullptr);
    void DecryptFile(const std::string& sourceName, const std::string& targetName,
                     const TCancel* cancel = nullptr);
    // The same between streams the caller has opened, from the source's start
    // to its end, written at the target's position.
    void EncryptStream(TStream& source, TStream& target, const TCancel* cancel = nullptr);
    void DecryptStream(TStream& source, TStream& target, const TCancel* cancel = nullptr);
    // size bytes from where the source stands (TCipher::UntilTheEnd: up to
    // its end, wherever that comes), for a source that cannot go back to its
    // start.
    void TransformStream(TStream& source, TStream& target, std::int64_t size, bool encrypt,
                         const TCancel* cancel = nullptr);

    // Whether a cipher object exists now.
    bool HasCipherObject() const noexcept { return FCipher != nullptr; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
  TCodingControl Control(const TCancel* cancel) const;

  THashManager* FHashManager = nullptr;
  TCipherClass FCipherClass = nullptr;
  std::unique_ptr<TCipher> FCipher;
  TCipherMode FMode = cmCTS;
  bool FIncludeHashKey = false;
  TProgressEvent FOnProgress;
  std::string FOnProgressName;
};

} // namespace kestrale
