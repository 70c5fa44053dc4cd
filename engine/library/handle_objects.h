// THandleObjects hands out integer handles to engine objects (databases of a session, filters and
// BLOB buffers of a cursor) and finds an object again by its handle.
//
// Handles are 1..capacity; a released handle is given out again, the lowest free one first. The
// container does not own its objects, except that FreeAll (and the destructor) deletes the objects
// still held.
//
// Thread-safety: none; the owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/library/data_bitmap.h"

namespace kura {

// Base of every object that a THandleObjects can hold.
class THandleObject {
 public:
  THandleObject() = default;
  THandleObject(const THandleObject&) = delete;
  THandleObject& operator=(const THandleObject&) = delete;
  virtual ~THandleObject() = default;

  // 0 when the object has no handle, else 1..capacity of the container that gave it.
  int32_t Handle = 0;
};

// Throws the failure of a full handle container of capacity: std::runtime_error "Handle objects
// container capacity (<capacity>) exceeded".
[[noreturn]] void RaiseHandleCapacityExceeded(int32_t capacity);

class THandleObjects {
 public:
  // REQUIRES: capacity >= 1.
  explicit THandleObjects(int32_t capacity);
  THandleObjects(const THandleObjects&) = delete;
  THandleObjects& operator=(const THandleObjects&) = delete;
  // Deletes the objects still held (FreeAll).
  virtual ~THandleObjects();

  int32_t Capacity() const { return capacity_; }
  // True while FreeAll deletes the objects.
  bool Destroying() const { return destroying_; }

  // Gives object the lowest free handle, stores it and sets its Handle. With every handle taken,
  // throws std::runtime_error "Handle objects container capacity (<capacity>) exceeded".
  void Add(THandleObject* object);
  // False when object's Handle is 0 or not taken; otherwise frees the handle (the object is not
  // deleted) and answers true. The object's Handle becomes 0 in every case.
  bool Release(THandleObject* object);
  // Frees the object's handle when it lies in 1..capacity; the object's Handle is left as it is.
  void Remove(THandleObject* object);

  // The number of handles taken.
  size_t Count() const { return count_; }
  bool IsValidHandle(int32_t handle) const { return handle >= 1 && handle <= capacity_; }
  bool InUse(int32_t handle) const;
  // The object of handle when in use, else nullptr.
  THandleObject* Find(int32_t handle) const;
  // Moves position to the next taken handle after it (start with 0), sets object and answers true;
  // at the end answers false with object nullptr.
  bool FindNext(int32_t& position, THandleObject*& object) const;

  // Removes and deletes every object held, each once, also when their destructors release their
  // own handles. REQUIRES: the objects were allocated with new.
  void FreeAll();

 private:
  TDataBitmap bitmap_;                   // bit n set: handle n is taken
  std::vector<THandleObject*> objects_;  // indexed by handle; slot 0 unused
  int32_t capacity_;
  size_t count_ = 0;  // the bits set in bitmap_
  bool destroying_ = false;
};

}  // namespace kura
