// TDataCursor: the list of the visible keys for filtered navigation in index order. While a filter
// is active the cursor keeps the keys of its visible records (inside the range) in the current
// index's order, read from the index pages (or built from few records), and moves, seeks and
// numbers its records through that list (data_cursor_key_list.cpp).
#include <algorithm>
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/data_file.h"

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
