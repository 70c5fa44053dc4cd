// KeyRangeBitmap: the records whose keys in the cursor's current index lie between two bounds,
// read from the index pages alone.
#include <algorithm>
#include <cstdint>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/index_page_codec.h"

namespace kura {

namespace {

// What a walk between two key bounds of the cursor's current index needs: the bound tests and the
// report of a damaged index.
class TBoundedWalk {
 protected:
  TBoundedWalk(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high)
      : cursor_(cursor), tree_(cursor.Tree()), low_(low), high_(high) {}

  // Hands the page the walk holds back to the tree, however the walk ends.
  struct TPageRelease {
    TBTree& tree;
    TPage*& page;
    ~TPageRelease() { tree.ReleasePage(page); }
  };

  // Whether key lies before the low bound. On an interior page (first keys of children) the same
  // test finds the last child that can hold the bound's first key, so equal keys spread over
  // several children are all reached.
  bool belowLow(const uint8_t* key) const {
    const int order = cursor_.CompareKeys(key, low_.key.data(), low_.length);
    return order < 0 || (order == 0 && !low_.inclusive);
  }
  bool aboveHigh(const uint8_t* key) const {
    const int order = cursor_.CompareKeys(key, high_.key.data(), high_.length);
    return order > 0 || (order == 0 && !high_.inclusive);
  }
  [[noreturn]] void corrupt() const { cursor_.RaiseIndexCorrupt(); }

  TDataCursor& cursor_;
  TBTree& tree_;
  const TKeyBound& low_;
  const TKeyBound& high_;
};

class TRangeScan : private TBoundedWalk {
 public:
  TRangeScan(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high, TDataBitmap* bitmap,
             TKeyAccept accept, void* context)
      : TBoundedWalk(cursor, low, high), bitmap_(bitmap), accept_(accept), context_(context) {}

  // False when a page changed under the scan (the caller starts again).
  bool Run(uint32_t& count) {
    count = 0;
    TPage* page = nullptr;
    bool restart = false;
    if (!tree_.ReadRootPage(page, restart)) return !restart;
    TPageRelease release{tree_, page};
    for (int level = 1; !IsLeafPageType(page->GetPageType()); ++level) {
      const int keys = page->GetKeyCount();
      if (keys == 0 || level > kMaxTreeDepth) corrupt();
      int s = 1;
      if (!low_.open) {
        // The last child whose first key lies below the bound (at or below for an exclusive one).
        int lo = 1, hi = keys;
        while (lo <= hi) {
          const int mid = (lo + hi) / 2;
          if (belowLow(page->SlotKey(mid))) {
            s = mid;
            lo = mid + 1;
          } else {
            hi = mid - 1;
          }
        }
      }
      const uint32_t child = page->GetPointer(s);
      tree_.ReleasePage(page);
      page = nullptr;
      if (!tree_.ReadPage(child, page)) return false;
    }
    // Only the first leaf holds keys below the low bound, as a leading run: from the first key
    // at or above it on, every key in index order is, and only the high bound is tested.
    int s = firstNotBelowLow(*page);
    for (;;) {
      const int keys = page->GetKeyCount();
      const int end = lastNotAboveHigh(*page);
      for (; s <= end; ++s) {
        const uint8_t* key = page->SlotKey(s);
        const uint32_t record = page->GetPointer(s);
        if (accept_ != nullptr && !accept_(context_, key, record)) continue;
        if (bitmap_ != nullptr) {
          if (record == 0 || record > bitmap_->Size()) corrupt();
          bitmap_->SetBit(record);
        }
        ++count;
      }
      if (end < keys) return true;  // a key of this leaf lies above the high bound
      const uint32_t next = page->GetNextPage();
      if (next == 0) return true;
      tree_.ReleasePage(page);
      page = nullptr;
      if (!tree_.ReadPage(next, page) || page->GetKeyCount() == 0) return false;
      s = 1;
    }
  }

 private:
  // The first slot of a leaf whose key does not lie below the low bound (the key count + 1 when
  // none): a binary search, as the keys below the bound form a leading run of the leaf's keys.
  int firstNotBelowLow(const TPage& page) const {
    if (low_.open) return 1;
    int lo = 1, hi = page.GetKeyCount();
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (belowLow(page.SlotKey(mid)))
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return lo;
  }

  // The last slot of a leaf whose key does not lie above the high bound (0 when none): the keys
  // above it form a trailing run, so one compare settles a leaf that lies wholly in the range and
  // a binary search finds the end in the leaf where the range ends, instead of a compare a key.
  int lastNotAboveHigh(const TPage& page) const {
    const int keys = page.GetKeyCount();
    if (high_.open || keys == 0 || !aboveHigh(page.SlotKey(keys))) return keys;
    int lo = 1, hi = keys - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (aboveHigh(page.SlotKey(mid)))
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return hi;
  }

  TDataBitmap* bitmap_;
  TKeyAccept accept_;
  void* context_;
};

// Counts keys from the key counts that interior pages keep: the rank of a bound is found by one
// descent, so a range of any length costs two descents.
class TRangeCount : private TBoundedWalk {
 public:
  TRangeCount(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high)
      : TBoundedWalk(cursor, low, high) {}

  // False when a page changed under the count (the caller starts again).
  bool Run(uint64_t& count) {
    count = 0;
    uint64_t below = 0;  // keys before the range
    uint64_t upTo = 0;   // keys before the range or in it
    if (!low_.open && !rank([this](const uint8_t* key) { return belowLow(key); }, below))
      return false;
    if (high_.open) {
      if (!rank([](const uint8_t*) { return true; }, upTo)) return false;
    } else if (!rank([this](const uint8_t* key) { return !aboveHigh(key); }, upTo)) {
      return false;
    }
    count = upTo > below ? upTo - below : 0;
    return true;
  }

 private:
  // The number of keys for which before holds; before holds for a leading run of the index
  // order (true, then false from some key on). A separator on an interior page is not above
  // any key of its child nor below any key of the child before, so the run ends inside the last
  // child whose separator lies in it.
  template <typename Before>
  bool rank(Before before, uint64_t& keys) {
    keys = 0;
    TPage* page = nullptr;
    bool restart = false;
    if (!tree_.ReadRootPage(page, restart)) return !restart;
    TPageRelease release{tree_, page};
    for (int level = 1;; ++level) {
      const int count = page->GetKeyCount();
      if (count == 0) return true;
      if (level > kMaxTreeDepth) corrupt();
      // The slots 1 .. lo - 1 hold keys for which before holds.
      int lo = 1, hi = count;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (before(page->SlotKey(mid)))
          lo = mid + 1;
        else
          hi = mid - 1;
      }
      if (IsLeafPageType(page->GetPageType())) {
        keys += static_cast<uint64_t>(lo - 1);
        return true;
      }
      const int s = std::max(lo - 1, 1);
      keys += page->KeysBefore(s);
      const uint32_t child = page->GetPointer(s);
      tree_.ReleasePage(page);
      page = nullptr;
      if (!tree_.ReadPage(child, page)) return false;
    }
  }
};

}  // namespace

uint32_t CountKeyRange(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high) {
  for (;;) {
    uint64_t count = 0;
    TRangeCount counter(cursor, low, high);
    if (counter.Run(count)) return static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
    cursor.SnapshotChangeCounters();
    cursor.MarkFilterBitmapsStale();
  }
}

uint32_t KeyRangeBitmap(TDataCursor& cursor, const TKeyBound& low, const TKeyBound& high,
                        TDataBitmap* bitmap, TKeyAccept accept, void* context) {
  const uint32_t slots = cursor.Table()->DataFile()->GetUnitCount();
  for (;;) {
    if (bitmap != nullptr) {
      bitmap->SetSize(slots);
      bitmap->ClearAll();
    }
    uint32_t count = 0;
    if (accept != nullptr) accept(context, nullptr, 0);
    TRangeScan scan(cursor, low, high, bitmap, accept, context);
    if (scan.Run(count)) return count;
    cursor.SnapshotChangeCounters();
    cursor.MarkFilterBitmapsStale();
  }
}

}  // namespace kura
