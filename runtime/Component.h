#pragma once

#include "runtime/Events.h"
#include "runtime/Object.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrale {

class TFiler;
class TReader;
class TWriter;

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
    // The component of that name among those this one owns, at any depth.
    TComponent* FindComponent(std::string_view name) const;

    // ---- streaming (runtime/Streaming.h)

    // The class's own name, as a component text names it.
    virtual std::string_view ClassName() const { return "TComponent"; }
    // Writes the published properties that are kept.
    virtual void WriteProperties(TWriter& writer) const;
    // Reads one published property; false when the class has none of that
    // name.
    virtual bool ReadProperty(const std::string& name, TReader& reader);
    // Defines the extra properties kept beside the published ones.
    virtual void DefineProperties(TFiler& filer);

    // Event handlers that component texts may name, as published methods of
    // a root component.
    void PublishMethod(const std::string& name, TProgressEvent handler);
    TProgressEvent MethodNamed(const std::string& name) const;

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
    std::map<std::string, TProgressEvent> FMethods;
};

} // namespace kestrale
