/*
 * Checks how components are torn down: who is told, in which order, and that no link to a freed
 * component remains. Probe components write their teardown and the removal notices they hear into
 * one shared log, which each test compares with an expected sequence. The log is declared before
 * the components because they still write to it while being freed.
 */
#include "platform/dataset/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kura {
namespace {

// A component that records the notices it hears and the order of its teardown.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  TComponent* linked = nullptr;

 protected:
  void Destroying() override { log_->push_back("destroy " + Name()); }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove) {
      // Read the leaving component while it is still whole.
      log_->push_back(Name() + " hears " + component->Name());
      if (component == linked) linked = nullptr;
    }
  }

 private:
  std::vector<std::string>* log_;
};

TEST(ComponentTest, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  TOwned<Probe> owner(new Probe(nullptr, "owner", &log));
  // The pointer is not kept because the owner frees the component.
  new Probe(owner.get(), "a", &log);
  new Probe(owner.get(), "b", &log);
  EXPECT_EQ(owner->ComponentCount(), 2u);
  // Names are found without regard to case.
  EXPECT_EQ(owner->FindComponent("B")->Name(), "b");
  owner.reset();
  // While b goes, its sibling a is still alive and hears it before the owner does. When a goes,
  // the owner alone is left to hear it.
  const std::vector<std::string> expected = {"destroy owner", "destroy b", "a hears b",
                                             "owner hears b", "destroy a", "owner hears a"};
  EXPECT_EQ(log, expected);
}

TEST(ComponentTest, FreeNotificationClearsDanglingLinks) {
  std::vector<std::string> log;
  TOwned<Probe> source(new Probe(nullptr, "source", &log));
  TOwned<Probe> user(new Probe(nullptr, "user", &log));
  user->linked = source.get();
  // The two have no common owner, so user has to register in order to hear that source is leaving.
  user->FreeNotification(source.get());
  source.reset();
  EXPECT_EQ(user->linked, nullptr);
  // The link is gone both ways: freeing the user later touches nothing freed.
  user.reset();
  const std::vector<std::string> expected = {"destroy source", "user hears source", "destroy user"};
  EXPECT_EQ(log, expected);
}

TEST(ComponentTest, DeletingAnOwnedComponentLeavesItsOwner) {
  std::vector<std::string> log;
  TOwned<Probe> owner(new Probe(nullptr, "owner", &log));
  auto* child = new Probe(owner.get(), "child", &log);
  TOwned<Probe> outsider(new Probe(nullptr, "outsider", &log));
  outsider->FreeNotification(child);
  FreeComponent(child);
  EXPECT_EQ(owner->ComponentCount(), 0u);
  EXPECT_EQ(owner->FindComponent("child"), nullptr);
  // The outsider hears the removal because it registered, and it hears it before the owner.
  const std::vector<std::string> expected = {"destroy child", "outsider hears child",
                                             "owner hears child"};
  EXPECT_EQ(log, expected);
  // A plain delete tears down too (from the base destructor).
  auto* second = new Probe(owner.get(), "second", &log);
  // In the base destructor the Probe part is already gone, so Probe's own overrides no longer run
  // for it, but the owner must still drop it.
  delete second;
  EXPECT_EQ(owner->ComponentCount(), 0u);
}

}  // namespace
}  // namespace kura
