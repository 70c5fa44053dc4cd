/*
 * Checks a container that hands out small integer handles for objects: numbering from 1, reuse of
 * freed handles, a fixed capacity, and deletion of what is left. Add writes the handle into the
 * object, Release takes it back and resets it to 0, and Remove frees the slot but leaves the
 * object's own handle as it was. Objects still held when the container is destroyed are deleted by
 * it, so tests that own their objects take them out first.
 */
#include "engine/library/handle_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/library/engine_error.h"

namespace kura {
namespace {

// Counts its own destructions. With an owner given, it also calls back into the container from its
// destructor, so FreeAll is re-entered while it is deleting.
class Counted : public THandleObject {
 public:
  explicit Counted(int* destroyed, THandleObjects* owner = nullptr)
      : destroyed_(destroyed), owner_(owner) {}
  ~Counted() override {
    ++*destroyed_;
    if (owner_ != nullptr) owner_->Release(this);  // as engine objects do when freed
  }

 private:
  int* destroyed_;
  THandleObjects* owner_;
};

TEST(HandleObjectsTest, FullContainerRaisesAndReusesLowestHandleFirst) {
  THandleObjects objects(64);
  std::vector<std::unique_ptr<THandleObject>> held;
  for (int i = 1; i <= 64; ++i) {
    held.push_back(std::make_unique<THandleObject>());
    objects.Add(held.back().get());
    EXPECT_EQ(held.back()->Handle, i);
  }
  THandleObject extra;
  try {
    objects.Add(&extra);
    FAIL() << "a 65th object was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Handle objects container capacity (64) exceeded");
  }
  // A refused Add must leave the object without a handle.
  EXPECT_EQ(extra.Handle, 0);

  // Handle 10 is given back before 5, yet 5 has to be handed out first.
  EXPECT_TRUE(objects.Release(held[9].get()));  // handle 10
  EXPECT_TRUE(objects.Release(held[4].get()));  // handle 5
  EXPECT_EQ(objects.Find(5), nullptr);
  objects.Add(&extra);
  EXPECT_EQ(extra.Handle, 5);
  THandleObject another;
  objects.Add(&another);
  EXPECT_EQ(another.Handle, 10);
  EXPECT_EQ(objects.Find(10), &another);
  // The container must not delete what the test owns.
  for (int32_t handle = 1; handle <= 64; ++handle) objects.Remove(objects.Find(handle));
}

TEST(HandleObjectsTest, ReleaseAndLookups) {
  THandleObjects objects(16);
  THandleObject a, b, never;
  objects.Add(&a);
  objects.Add(&b);
  EXPECT_FALSE(objects.Release(&never));  // handle 0
  EXPECT_EQ(never.Handle, 0);
  EXPECT_TRUE(objects.Release(&a));
  EXPECT_EQ(a.Handle, 0);
  EXPECT_FALSE(objects.Release(&a));
  EXPECT_EQ(objects.Count(), 1u);  // a failed release frees nothing
  EXPECT_FALSE(objects.InUse(1));
  EXPECT_TRUE(objects.InUse(2));
  EXPECT_FALSE(objects.InUse(0));
  EXPECT_FALSE(objects.InUse(17));
  EXPECT_EQ(objects.Find(-1), nullptr);
  EXPECT_EQ(objects.Find(99), nullptr);

  // A stale handle never frees the handle of another object.
  objects.Remove(&b);
  // b now carries a number the container regards as free, which d takes over below.
  EXPECT_EQ(b.Handle, 2);
  THandleObject c;
  objects.Add(&c);
  EXPECT_EQ(c.Handle, 1);
  THandleObject d;
  objects.Add(&d);
  EXPECT_EQ(d.Handle, 2);
  // Release has to compare the object and not just the number: b still says 2, but slot 2 belongs
  // to d.
  EXPECT_FALSE(objects.Release(&b));
  EXPECT_EQ(objects.Find(2), &d);
  EXPECT_EQ(objects.Count(), 2u);

  // The walk starts at 0 and goes in handle order; when it ends, object is null.
  int32_t position = 0;
  THandleObject* object = nullptr;
  std::vector<THandleObject*> walked;
  while (objects.FindNext(position, object)) walked.push_back(object);
  EXPECT_EQ(walked, (std::vector<THandleObject*>{&c, &d}));
  EXPECT_EQ(object, nullptr);
  objects.Remove(&c);
  objects.Remove(&d);
  objects.Remove(&d);  // no longer taken: counts nothing
  EXPECT_EQ(objects.Count(), 0u);
}

TEST(HandleObjectsTest, FreeAllDeletesEachObjectOnce) {
  int destroyed = 0;
  {
    THandleObjects objects(256);
    // Odd numbers get the owner, so 50 objects release themselves while being deleted and 50 do
    // not.
    for (int i = 0; i < 100; ++i) objects.Add(new Counted(&destroyed, i % 2 ? &objects : nullptr));
    objects.FreeAll();
    EXPECT_EQ(destroyed, 100);
    EXPECT_FALSE(objects.Destroying());
    // The container is usable again after FreeAll, and numbering restarts at 1.
    objects.Add(new Counted(&destroyed));
    EXPECT_EQ(objects.Find(1) != nullptr, true);
  }
  EXPECT_EQ(destroyed, 101);  // the destructor frees what is left
}

}  // namespace
}  // namespace kura
