// TComponent: an object with an owner and a name, owning the components created with it as
// owner, and telling interested components when one goes away.
//
// Ownership: a component made with an owner is owned by it and freed by it, the last-made first,
// when the owner is freed. A component without an owner belongs to its creator (hold it in a
// TOwned pointer). Free a component with FreeComponent (TOwned does so): it runs the teardown while
// the whole object is alive, so overridden Notification and Destroying steps still run; a plain
// delete does the same teardown from the base destructor, where overrides no longer run.
//
// Notices: Notification(component, opRemove) reaches, before a component goes away, its owner and
// the owner's other components, and every component linked with it by FreeNotification (the link
// works both ways). opInsert reaches the owner's components when one is added. Overrides must
// call the base, which forwards the notice to the components this one owns.
//
// Not thread-safe: components live on one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/persistent.h"

namespace kura {

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }

  size_t ComponentCount() const { return components_.size(); }
  TComponent* Components(size_t index) const { return components_[index]; }
  // The owned component of that name (ASCII case ignored), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  // Links this component and component: each hears of the other's removal.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  bool IsDestroying() const { return destroying_; }

  // Frees every owned component, the last-made first.
  void DestroyComponents();

  // Runs the teardown (notices, owned components freed, leaving the owner). Idempotent; called
  // by FreeComponent before delete and by the destructor.
  void BeforeDestruction();

 protected:
  // Called first in the teardown, while the object is whole.
  virtual void Destroying() {}
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void insertComponent(TComponent* component);
  void removeComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool destroying_ = false;
  bool tornDown_ = false;
};

// Runs the component's teardown and deletes it; nullptr is ignored.
void FreeComponent(TComponent* component);

struct TComponentDeleter {
  void operator()(TComponent* component) const { FreeComponent(component); }
};

// A component held by its creator (no owner).
template <typename T>
using TOwned = std::unique_ptr<T, TComponentDeleter>;

}  // namespace kura
