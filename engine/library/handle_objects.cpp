/*
 * Pairs a bitmap of taken numbers with an array of object pointers indexed by the same number, so
 * that a lookup is one bit test and one array access. Add grows the array before it sets a bit,
 * hence a set bit has a slot behind it, which the lookups and both ways of giving a handle back
 * rely on. Bit, count and slot change together. FreeAll walks the set bits and empties each slot
 * before it deletes the object.
 */
#include "engine/library/handle_objects.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kura {

namespace {
// Growth step of the slot array: a sixteenth of the capacity.
size_t roundedSlots(size_t wanted, int32_t capacity) {
  // Capacities below 32 give a step of 1. With capacity 100 the step is 6, so handle 6 (7 slots
  // wanted) grows the array to 12.
  size_t step = std::max<size_t>(1, static_cast<size_t>(capacity) / 16);
  return (wanted + step - 1) / step * step;
}
}  // namespace

THandleObjects::THandleObjects(int32_t capacity) : capacity_(capacity) {
  bitmap_.SetSize(static_cast<uint32_t>(capacity));
}

THandleObjects::~THandleObjects() { FreeAll(); }

void RaiseHandleCapacityExceeded(int32_t capacity) {
  throw std::runtime_error("Handle objects container capacity (" + std::to_string(capacity) +
                           ") exceeded");
}

void THandleObjects::Add(THandleObject* object) {
  uint32_t handle = 0;
  if (!bitmap_.FindNextClear(handle)) {
    // Not an engine error of its own: a general failure with its text, which error reporting
    // shows as it stands (engine code 11047 for any such exception).
    RaiseHandleCapacityExceeded(capacity_);
  }
  // Grown before the bit is set: if the allocation throws, bitmap and count still agree.
  if (objects_.size() <= handle) objects_.resize(roundedSlots(handle + 1, capacity_), nullptr);
  bitmap_.SetBit(handle);
  ++count_;
  objects_[handle] = object;
  object->Handle = static_cast<int32_t>(handle);
}

bool THandleObjects::Release(THandleObject* object) {
  int32_t handle = object->Handle;
  object->Handle = 0;
  // The number may meanwhile belong to another object, or come from another container; comparing
  // the pointers keeps that object's slot from being freed. InUse goes first because it keeps the
  // index inside the array.
  if (!InUse(handle) || objects_[handle] != object) return false;
  bitmap_.ClearBit(static_cast<uint32_t>(handle));
  --count_;
  objects_[handle] = nullptr;
  return true;
}

void THandleObjects::Remove(THandleObject* object) {
  int32_t handle = object->Handle;
  if (!InUse(handle) || objects_[handle] != object) return;
  bitmap_.ClearBit(static_cast<uint32_t>(handle));
  --count_;
  objects_[handle] = nullptr;
}

bool THandleObjects::InUse(int32_t handle) const {
  return IsValidHandle(handle) && bitmap_.GetBit(static_cast<uint32_t>(handle));
}

THandleObject* THandleObjects::Find(int32_t handle) const {
  return InUse(handle) ? objects_[handle] : nullptr;
}

bool THandleObjects::FindNext(int32_t& position, THandleObject*& object) const {
  uint32_t next = position < 0 ? 0 : static_cast<uint32_t>(position);
  if (!bitmap_.FindNext(next)) {
    object = nullptr;
    return false;
  }
  position = static_cast<int32_t>(next);
  object = objects_[next];
  return true;
}

void THandleObjects::FreeAll() {
  struct DestroyingGuard {
    bool& flag;
    explicit DestroyingGuard(bool& f) : flag(f) { flag = true; }
    ~DestroyingGuard() { flag = false; }
  } guard(destroying_);
  int32_t position = 0;
  THandleObject* object = nullptr;
  while (FindNext(position, object)) {
    // A destructor that calls Release now finds its handle free and gets false, so count_ is not
    // lowered twice.
    Remove(object);
    delete object;
  }
}

}  // namespace kura
