// TDataCursor: filtered navigation in index order. While a filter is active the cursor moves, seeks
// and numbers its records through the list of the visible keys (built by the filters,
// data_cursor_visible_keys.cpp): the k-th entry is the k-th visible record, and the walks forward
// and backward meet the same records.
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

void TDataCursor::syncKeyList() {
  // A list built for another index (an index switch that failed half-way) is built anew.
  if (filters_->keyList.index != currentIndex_) filters_->Refresh(false);
}

void TDataCursor::takeListEntry(size_t i) {
  TVisibleKeyList& list = filters_->keyList;
  setCurrentKey(list.Key(i), list.keySize);
  physicalRecord_ = list.records[i];
  logicalPosition_ = static_cast<uint32_t>(i + 1);
  bof_ = eof_ = false;
  list.position = i;
  forgetKeptPosition();
}

size_t TDataCursor::listLowerBound(const uint8_t* key) const {
  const TVisibleKeyList& list = filters_->keyList;
  size_t lo = 0, hi = list.Count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (CompareKeys(list.Key(mid), key, list.keySize) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TDataCursor::listGoToEdge(bool last) {
  syncKeyList();
  const size_t count = filters_->keyList.Count();
  if (count == 0) return setEmpty();
  takeListEntry(last ? count - 1 : 0);
}

void TDataCursor::listMove(int64_t n) {
  syncKeyList();
  TVisibleKeyList& list = filters_->keyList;
  const size_t count = list.Count();
  if (physicalRecord_ == 0 || count == 0) return setEmpty();
  size_t i = list.position;
  bool same = i < count && std::memcmp(list.Key(i), currentKey_.data(), list.keySize) == 0;
  if (!same) {
    i = listLowerBound(currentKey_.data());
    same = i < count && CompareKeys(list.Key(i), currentKey_.data(), list.keySize) == 0;
  }
  // When the current key is gone, entry i (the key after it) is one step forward already.
  int64_t target = static_cast<int64_t>(i) + (n > 0 && !same ? n - 1 : n);
  if (target >= static_cast<int64_t>(count)) {
    takeListEntry(count - 1);
    eof_ = true;
  } else if (target < 0) {
    takeListEntry(0);
    bof_ = true;
  } else {
    takeListEntry(static_cast<size_t>(target));
  }
}

bool TDataCursor::listSeek(const uint8_t* key) {
  syncKeyList();
  const TVisibleKeyList& list = filters_->keyList;
  const size_t count = list.Count();
  if (count == 0) {
    setEmpty();
    return false;
  }
  const size_t i = listLowerBound(key);
  if (i == count) {
    takeListEntry(count - 1);
    eof_ = true;
    return false;
  }
  takeListEntry(i);
  return CompareKeys(list.Key(i), key, list.keySize) == 0;
}

}  // namespace kura
