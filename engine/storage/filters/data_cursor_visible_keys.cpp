// TDataCursor: filtered navigation in index order. While a filter is active the cursor keeps the
// keys of its visible records (inside the range) in the current index's order, read from the index
// pages, and moves, seeks and numbers its records through that list: the k-th entry is the k-th
// visible record, and the walks forward and backward meet the same records.
#include <algorithm>
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"

namespace kura {

namespace {

struct TListBuild {
  TVisibleKeyList* list;
  const TDataBitmap* visible;
};

bool gatherVisible(void* context, const uint8_t* key, uint32_t record) {
  auto* build = static_cast<TListBuild*>(context);
  TVisibleKeyList& list = *build->list;
  if (key == nullptr) {
    list.keys.clear();
    list.records.clear();
    return false;
  }
  if (record >= 1 && record <= build->visible->Size() && build->visible->GetBit(record)) {
    list.keys.insert(list.keys.end(), key, key + list.keySize);
    list.records.push_back(record);
  }
  return false;
}

}  // namespace

// A walk over the index reads every key in the range; building the key of a visible record costs
// about as much as reading a few keys. Below one visible record in this many index entries, the
// keys come from the records.
constexpr uint32_t kKeysPerRecordRead = 8;

void TDataCursor::buildKeyList() {
  TVisibleKeyList& list = filters_->keyList;
  list.Clear();
  list.index = currentIndex_;
  list.keySize = keys_->KeySize();
  if (currentIndex_ != kFullTextIndexSlot) {
    const uint32_t visibleCount = visible_.CountSetBits();
    const uint32_t indexed = table_->DataFile()->Header().activeRecordCount;
    if (static_cast<uint64_t>(visibleCount) * kKeysPerRecordRead <= indexed) {
      try {
        return buildKeyListFromRecords(visibleCount);
      } catch (...) {
        // A read that found the table changed runs its operation again: a list cut short must
        // not pass for the list of this index then.
        list.Clear();
        throw;
      }
    }
  }
  TKeyBound low, high;
  if (rangeSet_) {
    low.open = high.open = false;
    low.key = rangeStartKey_;
    high.key = rangeEndKey_;
    low.length = high.length = list.keySize;
    if (CompareKeys(low.key.data(), high.key.data(), list.keySize) > 0) return;
  }
  TListBuild build{&list, &visible_};
  KeyRangeBitmap(*this, low, high, nullptr, gatherVisible, &build);
}

void TDataCursor::buildKeyListFromRecords(uint32_t visibleCount) {
  TVisibleKeyList& list = filters_->keyList;
  const size_t keySize = list.keySize;
  std::vector<uint8_t> keys;
  std::vector<uint32_t> records;
  keys.reserve(visibleCount * keySize);
  records.reserve(visibleCount);
  // The records are read in record order, from the last one back: the data file reads the visible
  // ones ahead in runs, and the cache, too small for them all, keeps those read last. A walk in key
  // order mostly starts at the first records (a table filled in key order), and finds them there
  // instead of reading them from the file a second time.
  struct TWalk {
    uint32_t& record;
    ~TWalk() { record = 0; }
  } walk{visibleWalkRecord_};
  for (uint32_t n = visible_.Size() + 1; visible_.FindPrior(n);) {
    walk.record = n;
    TRecord* record = FetchRecord(n, 2, false);
    const bool active = record->GetStatus() != kRecordStatusDeleted;
    if (active) {
      keys.resize(keys.size() + keySize);
      BuildKey(record->Data(), keys.data() + keys.size() - keySize);
    }
    ReleaseRecord(record);
    if (!active) continue;
    // A key outside the cursor's range is not listed, as the walk over the range would not reach
    // it.
    if (rangeSet_ && !inRange(keys.data() + keys.size() - keySize)) {
      keys.resize(keys.size() - keySize);
      continue;
    }
    records.push_back(n);
  }
  // Every key of an index is unique (a non-unique index appends the RecordID), so the index order
  // is the order of the keys. Records written in key order (the primary key of a table filled in
  // order) come sorted already, read backward: one pass finds that, where sorting would compare
  // each key many times.
  std::vector<uint32_t> order(records.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<uint32_t>(order.size() - 1 - i);
  auto before = [&](uint32_t a, uint32_t b) {
    return CompareKeys(keys.data() + a * keySize, keys.data() + b * keySize,
                       static_cast<uint32_t>(keySize)) < 0;
  };
  if (!std::is_sorted(order.begin(), order.end(), before))
    std::sort(order.begin(), order.end(), before);
  list.keys.resize(records.size() * keySize);
  list.records.resize(records.size());
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(list.keys.data() + i * keySize, keys.data() + order[i] * keySize, keySize);
    list.records[i] = records[order[i]];
  }
}

void TDataCursor::syncKeyList() {
  // A list built for another index (an index switch that failed half-way) is built anew.
  if (filters_->keyList.index != currentIndex_) refreshFilteredSet(false);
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

void TDataCursor::listRemoveRecord(uint32_t n) {
  TVisibleKeyList& list = filters_->keyList;
  const auto found = std::find(list.records.begin(), list.records.end(), n);
  if (found == list.records.end()) return;
  const auto i = static_cast<size_t>(found - list.records.begin());
  list.records.erase(found);
  const auto at = list.keys.begin() + static_cast<ptrdiff_t>(i * list.keySize);
  list.keys.erase(at, at + list.keySize);
  if (list.position > i) --list.position;
}

void TDataCursor::listInsertRecord(uint32_t n, const uint8_t* record) {
  TVisibleKeyList& list = filters_->keyList;
  std::vector<uint8_t> key(keys_->KeySize());
  BuildKey(record, key.data());
  if (!inRange(key.data())) return;
  const size_t i = listLowerBound(key.data());
  list.keys.insert(list.keys.begin() + static_cast<ptrdiff_t>(i * list.keySize), key.begin(),
                   key.end());
  list.records.insert(list.records.begin() + static_cast<ptrdiff_t>(i), n);
  if (list.position >= i && list.position < list.Count() - 1) ++list.position;
}

}  // namespace kura
