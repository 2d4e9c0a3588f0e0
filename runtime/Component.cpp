/*
 * Keeps the ownership tree of components and the links by which they hear of each other's end. A
 * constructor enters the component into its owner's list, and the destructor takes it out again.
 * Both steps send a Notification down the owner's tree, while FFreeNotifies links components
 * outside that relation.
 */
#include "runtime/Component.h"

#include <algorithm>

namespace kestrale {

namespace {
void Erase(std::vector<TComponent*>& list, TComponent* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
} // namespace

TComponent::TComponent(TComponent* owner)
{
    if (owner != nullptr)
        owner->InsertComponent(this);
}

// Each deleted child removes itself from FComponents through RemoveComponent, which is what ends
// the first loop. Those notified get a pointer whose derived part is already destroyed: good for
// comparing, not for use.
TComponent::~TComponent()
{
    // Owned components go first, the last created first.
    while (!FComponents.empty())
        delete FComponents.back();

    // Whoever asked hears of the removal; each also drops its own link back.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        // Both directions are cut before the call, so the receiver holds no link to this component
        // while it reacts.
        Erase(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    if (FOwner != nullptr)
        FOwner->RemoveComponent(this);
}

// After a.FreeNotification(b) each stands in the other's list, once however often it is asked, and
// whichever dies first tells the other.
void TComponent::FreeNotification(TComponent* other)
{
    if (other == nullptr || other == this)
        return;
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) == other->FFreeNotifies.end())
        other->FFreeNotifies.push_back(this);
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other)
{
    if (other == nullptr)
        return;
    Erase(other->FFreeNotifies, this);
    Erase(FFreeNotifies, other);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // An owner passes every insertion and removal on to what it owns, so that
    // siblings learn of each other's removal too.
    if (operation == opRemove)
        RemoveFreeNotification(component);
    // The loop walks the live list, so an override must not create or delete components owned
    // here.
    for (TComponent* owned : FComponents)
        if (owned != component)
            owned->Notification(component, operation);
}

// Searches depth first: a child, then all below it, then the next child. An empty name would match
// unnamed components, hence the early answer.
TComponent* TComponent::FindComponent(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    for (TComponent* owned : FComponents) {
        if (owned->FName == name)
            return owned;
        if (TComponent* deeper = owned->FindComponent(name))
            return deeper;
    }
    return nullptr;
}

void TComponent::WriteProperties(TWriter&) const {}

bool TComponent::ReadProperty(const std::string&, TReader&) { return false; }

void TComponent::DefineProperties(TFiler&) {}

void TComponent::PublishMethod(const std::string& name, TProgressEvent handler)
{
    FMethods[name] = std::move(handler);
}

TProgressEvent TComponent::MethodNamed(const std::string& name) const
{
    const auto found = FMethods.find(name);
    // An unknown name gives an empty handler; test it before calling, since invoking it throws.
    return found != FMethods.end() ? found->second : nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    FComponents.push_back(component);
    component->FOwner = this;
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    Erase(FComponents, component);
    component->FOwner = nullptr;
    Notification(component, opRemove);
}

} // namespace kestrale
