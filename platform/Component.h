#pragma once

#include "platform/Object.h"

#include <string>
#include <vector>

namespace kestrale {

// A component: it may have an owner, which destroys it, and a name; and it is
// told when another component it has asked about goes away.
//
// A component with an owner belongs to that owner: create it with new and let
// the owner delete it. A component without an owner belongs to its creator.
class TComponent : public TObject {
public:
    enum TOperation { opInsert, opRemove };

    explicit TComponent(TComponent* owner = nullptr);
    // Destroys the owned components, then tells every component that asked
    // (FreeNotification) and the owner that this one is going.
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return FOwner; }
    const std::vector<TComponent*>& Components() const noexcept { return FComponents; }
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& name) { FName = name; }

    // Registers other to be told, through its Notification, when this
    // component is destroyed. The arrangement is mutual, so neither side is
    // left with a dangling pointer.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

protected:
    // Called when a component is inserted into or removed from this one's
    // owned components (or a sibling's), and when one this component asked
    // about is destroyed. Overrides call the base first.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    std::string FName;
};

} // namespace kestrale
