#pragma once

#include "cipher/Progress.h"
#include "hash/Hash.h"
#include "runtime/Component.h"

#include <string>
#include <string_view>

namespace kestrale {

// A component that designates one hash class. A cipher manager that has it as
// its HashManager keys its cipher with that class.
class THashManager : public TComponent {
public:
    explicit THashManager(TComponent* owner = nullptr) : TComponent(owner) {}

    // The designated class; THash_CRC32 when none was chosen, installed on
    // first read.
    THashClass HashClass();
    // None installs THash_CRC32, unless no class had been chosen yet.
    void SetHashClass(THashClass cls);

    // The registry name of HashClass; writing selects a class by name, or
    // none when no entry has that name.
    std::string Algorithm();
    void SetAlgorithm(std::string_view name);
    // "Checksum, 32bit Digestsize" and the like; writing has no effect.
    std::string Description();
    void SetDescription(std::string_view) {}

    // Names a hash class in the hash registry; false without a class.
    static bool RegisterAlgorithm(THashClass cls, std::string_view name, std::string_view description);

    const TProgressEvent& OnProgress() const noexcept { return FOnProgress; }
    // methodName names the handler in component texts, if it has a name.
    void SetOnProgress(TProgressEvent handler, std::string methodName = {});

    std::string_view ClassName() const override { return "THashManager"; }
    void WriteProperties(TWriter& writer) const override;
    bool ReadProperty(const std::string& name, TReader& reader) override;
    // "Hash": the class's own name, kept when it is not THash_CRC32.
    void DefineProperties(TFiler& filer) override;

private:
    THashClass FHashClass = nullptr;
    TProgressEvent FOnProgress;
    std::string FOnProgressName;
};

} // namespace kestrale
