#include "platform/dataset/component.h"

#include <algorithm>

#include "platform/dataset/same_name.h"

namespace kura {

namespace {

void eraseOne(std::vector<TComponent*>& list, TComponent* item) {
  const auto at = std::find(list.begin(), list.end(), item);
  if (at != list.end()) list.erase(at);
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->insertComponent(this);
}

TComponent::~TComponent() { BeforeDestruction(); }

void FreeComponent(TComponent* component) {
  if (component == nullptr) return;
  component->BeforeDestruction();
  delete component;
}

void TComponent::BeforeDestruction() {
  if (tornDown_) return;
  tornDown_ = true;
  destroying_ = true;
  Destroying();
  // Tell every linked component, and drop the links both ways. A peer may unlink others while
  // it hears the notice, so take them one at a time from the end.
  while (!freeNotifies_.empty()) {
    TComponent* peer = freeNotifies_.back();
    freeNotifies_.pop_back();
    eraseOne(peer->freeNotifies_, this);
    peer->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->removeComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (SameName(component->name_, name)) return component;
  }
  return nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
  }
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end()) {
    component->freeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  eraseOne(freeNotifies_, component);
  eraseOne(component->freeNotifies_, this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* component = components_.back();
    // The child leaves this list itself (removeComponent); detach first so a child that is
    // already tearing down is not freed twice.
    FreeComponent(component);
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Forward to the owned components; a component being removed does not hear of itself.
  const std::vector<TComponent*> children = components_;
  for (TComponent* child : children) {
    if (child != component &&
        std::find(components_.begin(), components_.end(), child) != components_.end()) {
      child->Notification(component, operation);
    }
  }
}

void TComponent::insertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

void TComponent::removeComponent(TComponent* component) {
  Notification(component, opRemove);
  eraseOne(components_, component);
  component->owner_ = nullptr;
}

}  // namespace kura
