// An owning list of engine objects guarded by its own re-entrant lock: the engine's session list
// and its registries of open files.
//
// Thread-safety: every operation takes the list's lock; a caller that needs several operations to
// act as one (look up, then insert) holds Lock() around them. The lock is re-entrant.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace kura {

// The list owns its objects and frees them when they are removed or the list is destroyed. T may
// be an incomplete type wherever the list is only declared, searched or emptied: the deleter is
// captured when an object is added, where T is complete.
template <typename T>
class TEngineObjectList {
 public:
  TEngineObjectList() = default;
  TEngineObjectList(const TEngineObjectList&) = delete;
  TEngineObjectList& operator=(const TEngineObjectList&) = delete;
  ~TEngineObjectList() { FreeAll(); }

  // Holds the list's lock for the lifetime of the returned guard.
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

  size_t Count() {
    std::lock_guard guard(mutex_);
    return items_.size();
  }

  // The object at index. REQUIRES: index < Count().
  T* At(size_t index) {
    std::lock_guard guard(mutex_);
    return items_[index].get();
  }

  // The first object for which match(object) is true, nullptr when none: one lock for the whole
  // search, where a loop over At takes it for every object.
  template <typename Match>
  T* FindFirst(const Match& match) {
    std::lock_guard guard(mutex_);
    for (const Owned& item : items_) {
      if (match(*item)) return item.get();
    }
    return nullptr;
  }

  // Index of item, or -1 when the list does not hold it.
  ptrdiff_t IndexOf(const T* item) {
    std::lock_guard guard(mutex_);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == item) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }

  // Takes ownership of item and places it at index (the end by default); returns the raw pointer.
  // REQUIRES: index <= Count().
  T* Insert(std::unique_ptr<T> item, size_t index = SIZE_MAX) {
    std::lock_guard guard(mutex_);
    T* raw = item.get();
    Owned owned(item.release(), [](T* p) { delete p; });
    items_.insert(index == SIZE_MAX ? items_.end() : items_.begin() + index, std::move(owned));
    return raw;
  }

  // Removes and frees item under the list's lock; returns false and frees nothing when the list
  // does not hold it.
  bool Free(const T* item) {
    std::lock_guard guard(mutex_);
    ptrdiff_t index = IndexOf(item);
    if (index < 0) return false;
    Owned removed = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    return true;
  }

  // Frees every object, from the last to the first, under the list's lock.
  void FreeAll() {
    std::lock_guard guard(mutex_);
    while (!items_.empty()) {
      Owned last = std::move(items_.back());
      items_.pop_back();
    }
  }

 private:
  using Owned = std::unique_ptr<T, void (*)(T*)>;

  std::recursive_mutex mutex_;
  std::vector<Owned> items_;
};

}  // namespace kura
