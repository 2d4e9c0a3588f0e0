#pragma once

#include "cipher/Progress.h"
#include "hash/Hash.h"
#include "platform/Component.h"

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

    const TProgressEvent& OnProgress() const noexcept { return FOnProgress; }
    void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }

private:
    THashClass FHashClass = nullptr;
    TProgressEvent FOnProgress;
};

} // namespace kestrale
