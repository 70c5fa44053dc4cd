// TDataCursor: the position of a cursor and everything that sets or moves it: index choice, first
// and last, moves, record numbers, key searches, Locate through an index, ranges, counts and
// bookmarks.
//
// In index order the position is the current key: every move first finds that key again in the
// tree (a lower-bound descent), so a page that changed under the cursor, or a current record
// that was deleted, never leaves it on a stale slot. In physical order the cursor follows the
// bitmap of the visible records, which holds every record that is not deleted.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

namespace {

enum class TWalk { On, AfterEnd, BeforeStart, None, Restart };
enum class TDescend { First, Last, LowerBound, UpperBound, Position };

// Descents and single steps over the leaves of one tree.
class TTreeWalk {
 public:
  TTreeWalk(TDataCursor& cursor) : cursor_(cursor), tree_(cursor.Tree()), keys_(cursor.Keys()) {}

  // Lower bound: the first key not below key; upper bound: the last key not above it. Interior
  // pages are entered at the last child whose first key lies strictly below (lower bound) or not
  // above (upper bound) the key, so equal keys spread over several children are all reached.
  TWalk Descend(TDescend how, const uint8_t* key, uint64_t n, TTreePosition& pos) {
    Pinned page(tree_);
    bool restart = false;
    if (!tree_.ReadRootPage(page.p, restart)) return restart ? TWalk::Restart : TWalk::None;
    uint64_t before = 0;
    for (int level = 1;; ++level) {
      const int count = page.p->GetKeyCount();
      if (count == 0 || level > kMaxTreeDepth) corrupt();
      const bool leaf = IsLeafPageType(page.p->GetPageType());
      int s = pick(*page.p, how, key, n - before, leaf);
      if (leaf) {
        pos.page = page.p->UnitNumber();
        const int at = std::clamp(s, 1, count);
        fill(*page.p, at, before + static_cast<uint64_t>(at), pos);
        page.release();
        if (s >= 1 && s <= count) return TWalk::On;
        // Every key of the leaf lies on the other side: the neighbour leaf holds the answer.
        const TTreePosition edge = pos;
        const TWalk stepped = Step(pos, s > count);
        if (stepped != TWalk::On) pos = edge;
        return stepped;
      }
      before += page.p->KeysBefore(s);
      const uint32_t child = page.p->GetPointer(s);
      page.release();
      if (!tree_.ReadPage(child, page.p)) return TWalk::Restart;
      const uint8_t type = page.p->GetPageType();
      if (type != kInteriorPage && type != kLeafPage) corrupt();
    }
  }

  // The lower bound of key sought in the leaf of near alone: when key lies above that leaf's first
  // key and not above its last, the first key not below it is in that leaf, where a descent from
  // the root would end too. None when it lies elsewhere, or the leaf no longer holds near's key
  // at near's slot (the caller then descends). Keys rising from one search to the next (a join
  // by key) mostly stay in one leaf and close to the last one found: the search gallops from
  // near's slot, so that the next key costs a compare or two instead of a descent.
  TWalk WithinLeaf(const TTreePosition& near, const uint8_t* key, TTreePosition& pos) {
    Pinned page(tree_);
    if (!tree_.ReadPage(near.page, page.p)) return TWalk::None;
    const TPage& p = *page.p;
    const int count = p.GetKeyCount();
    const size_t size = keys_.KeySize();
    if (!IsLeafPageType(p.GetPageType()) || near.slot < 1 || near.slot > count ||
        near.key.size() != size || std::memcmp(p.SlotKey(near.slot), near.key.data(), size) != 0) {
      return TWalk::None;
    }
    // [lo, hi]: the answer's slots; every slot before lo holds a key below key, slot hi one not
    // below it. Before galloping towards an end, that end's key tells whether key lies in the leaf
    // at all: a key elsewhere (random lookups) costs one compare instead of a gallop that gives up.
    int lo = 0, hi = 0;
    if (compare(p, near.slot, key) < 0) {
      if (compare(p, count, key) < 0) return TWalk::None;  // every key of the leaf lies below key
      lo = near.slot + 1;
      for (int step = 1;; step *= 2) {
        hi = std::min(lo + step - 1, count);
        if (compare(p, hi, key) >= 0) break;
        if (hi == count) return TWalk::None;  // every key of the leaf lies below key
        lo = hi + 1;
      }
    } else {
      if (compare(p, 1, key) >= 0) return TWalk::None;  // the leaf's first key is not below key
      hi = near.slot;
      for (int step = 1;; step *= 2) {
        const int probe = std::max(hi - step, 1);
        if (compare(p, probe, key) < 0) {
          lo = probe + 1;
          break;
        }
        if (probe == 1) return TWalk::None;  // the leaf's first key is not below key
        hi = probe;
      }
    }
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (compare(p, mid, key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    pos.page = near.page;
    fill(p, lo, near.position - static_cast<uint64_t>(near.slot) + static_cast<uint64_t>(lo), pos);
    return TWalk::On;
  }

  // One key forward or backward; AfterEnd / BeforeStart with pos unchanged at the ends.
  TWalk Step(TTreePosition& pos, bool forward) {
    Pinned page(tree_);
    if (!tree_.ReadPage(pos.page, page.p)) return TWalk::Restart;
    if (!IsLeafPageType(page.p->GetPageType())) return TWalk::Restart;
    const int count = page.p->GetKeyCount();
    if (count == 0 || pos.slot > count) return TWalk::Restart;
    int s = pos.slot + (forward ? 1 : -1);
    if (s < 1 || s > count) {
      const uint32_t from = pos.page;
      const uint32_t next = forward ? page.p->GetNextPage() : page.p->GetPrevPage();
      if (next == 0) {
        // Only the last (first) leaf of the tree may end the level: a link of 0 anywhere else
        // would end the walk early. Checked once per walk that reaches an end.
        const bool alone = page.p->GetPageType() == kRootLeafPage;
        page.release();
        if (!alone && !isEdgeLeaf(from, forward)) return TWalk::Restart;
        return forward ? TWalk::AfterEnd : TWalk::BeforeStart;
      }
      // More leaves than the file has pages: the sibling links run in a cycle.
      if (++crossings_ > tree_.PageCount()) corrupt();
      page.release();
      if (!tree_.ReadPage(next, page.p)) return TWalk::Restart;
      if (page.p->GetPageType() != kLeafPage || page.p->GetKeyCount() == 0) return TWalk::Restart;
      // The leaves are linked both ways: a link that passes over a leaf, or leads anywhere but to
      // the neighbour, shows in the link back from the leaf it leads to.
      if ((forward ? page.p->GetPrevPage() : page.p->GetNextPage()) != from) return TWalk::Restart;
      pos.page = next;
      s = forward ? 1 : page.p->GetKeyCount();
    }
    return land(*page.p, s, pos, forward);
  }

  // One key forward or backward inside leaf, the page pos stands on, read before and unchanged
  // since: Restart when the step would leave the leaf (Step then follows the sibling link).
  TWalk StepWithin(const TPage& leaf, TTreePosition& pos, bool forward) {
    const int s = pos.slot + (forward ? 1 : -1);
    if (s < 1 || s > leaf.GetKeyCount()) return TWalk::Restart;
    return land(leaf, s, pos, forward);
  }

 private:
  struct Pinned {
    explicit Pinned(TBTree& tree) : tree(tree) {}
    ~Pinned() { release(); }
    void release() {
      tree.ReleasePage(p);
      p = nullptr;
    }
    TBTree& tree;
    TPage* p = nullptr;
  };

  // Whether leaf is the last (forward) or first leaf of the tree, found by a descent along the
  // tree's right (left) edge. False also when a page changed under the descent.
  bool isEdgeLeaf(uint32_t leaf, bool last) {
    Pinned page(tree_);
    bool restart = false;
    if (!tree_.ReadRootPage(page.p, restart)) return false;
    for (int level = 1;; ++level) {
      const int count = page.p->GetKeyCount();
      if (count == 0 || level > kMaxTreeDepth) return false;
      if (IsLeafPageType(page.p->GetPageType())) return page.p->UnitNumber() == leaf;
      const uint32_t child = page.p->GetPointer(last ? count : 1);
      page.release();
      if (!tree_.ReadPage(child, page.p)) return false;
    }
  }

  [[noreturn]] void corrupt() const { cursor_.RaiseIndexCorrupt(); }

  int compare(const TPage& page, int s, const uint8_t* key) const {
    return keys_.CompareKeys(page.SlotKey(s), key, keys_.KeySize());
  }

  // The slot to enter (interior) or stand on (leaf: 0 = before slot 1, count + 1 = after the
  // last). n is the wanted position counted from this page's first key.
  int pick(const TPage& page, TDescend how, const uint8_t* key, uint64_t n, bool leaf) const {
    const int count = page.GetKeyCount();
    switch (how) {
      case TDescend::First:
        return 1;
      case TDescend::Last:
        return count;
      case TDescend::LowerBound: {
        int lo = 1, hi = count;  // first slot whose key is not below key
        while (lo <= hi) {
          const int mid = (lo + hi) / 2;
          if (compare(page, mid, key) < 0)
            lo = mid + 1;
          else
            hi = mid - 1;
        }
        return leaf ? lo : std::max(lo - 1, 1);
      }
      case TDescend::UpperBound: {
        int lo = 1, hi = count;  // first slot whose key is above key
        while (lo <= hi) {
          const int mid = (lo + hi) / 2;
          if (compare(page, mid, key) <= 0)
            lo = mid + 1;
          else
            hi = mid - 1;
        }
        return leaf ? lo - 1 : std::max(lo - 1, 1);
      }
      case TDescend::Position:
        if (leaf) return static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(n, 1), count));
        for (int s = 1; s < count; ++s) {
          if (page.KeysBefore(s + 1) >= n) return s;
        }
        return count;
    }
    return 1;
  }

  // Moves pos one key on to slot s of page, the leaf it stands on or the neighbour leaf.
  TWalk land(const TPage& page, int s, TTreePosition& pos, bool forward) const {
    // Keys follow their order in a leaf and from leaf to leaf: a step against it (a leaf out of
    // order, a sibling link that leads back) is damage, and going on could go round for ever.
    const int order = compare(page, s, pos.key.data());
    if (forward ? order < 0 : order > 0) corrupt();
    fill(page, s, forward ? pos.position + 1 : pos.position - 1, pos);
    return TWalk::On;
  }

  void fill(const TPage& page, int s, uint64_t position, TTreePosition& pos) const {
    pos.slot = s;
    pos.position = position;
    const uint8_t* key = page.SlotKey(s);
    const size_t size = keys_.KeySize();
    // A step keeps the key's size: copied in place, without the vector's general assignment.
    if (pos.key.size() == size)
      std::memcpy(pos.key.data(), key, size);
    else
      pos.key.assign(key, key + size);
    pos.record = page.GetPointer(s);
  }

  TDataCursor& cursor_;
  TBTree& tree_;
  TIndexKeys& keys_;
  uint32_t crossings_ = 0;  // sibling links followed by this walk
};

uint32_t bookmarkNumber(const uint8_t* bookmark) {
  return uint32_t{bookmark[0]} | uint32_t{bookmark[1]} << 8 | uint32_t{bookmark[2]} << 16 |
         uint32_t{bookmark[3]} << 24;
}

void putBookmarkNumber(uint8_t* bookmark, uint32_t n) {
  for (int i = 0; i < 4; ++i) bookmark[i] = static_cast<uint8_t>(n >> (8 * i));
}

}  // namespace

// Runs a walk again, with a fresh snapshot, for as long as a page read reports a change. A
// restart while the table is as the snapshot says (a page that is not what its link promised)
// would find the same pages again: that is damage.
#define KURA_WALK(expression)                      \
  [&] {                                            \
    TWalkState state = walkState();                \
    for (;;) {                                     \
      TWalk walked = (expression);                 \
      if (walked != TWalk::Restart) return walked; \
      restartAfterChange(state);                   \
    }                                              \
  }()

// ---- State ----

TDataCursor::TWalkState TDataCursor::walkState() const {
  return {changeCountersNow(), table_->IndexFile()->TreeEditCount(currentIndex_)};
}

void TDataCursor::restartAfterChange(TWalkState& since) {
  // The change counters cover other processes and sessions, the tree's edit count the cursors
  // that share this table object (whose counters move only when headers are written).
  const TWalkState now = walkState();
  if (now.counters == snapshot_ && now.treeEdits == since.treeEdits) {
    RaiseIndexCorrupt();
  }
  since = now;
  SnapshotChangeCounters();
}

void TDataCursor::setEmpty() {
  logicalPosition_ = physicalRecord_ = 0;
  if (rangeSet_ && !IsPhysicalOrder() && !filtersActive()) rangeStart_ = rangeEnd_ = 0;
  setCurrentKey(nullptr, 0);
  bof_ = eof_ = true;
}

void TDataCursor::setCurrentKey(const uint8_t* key, size_t size) {
  if (currentKey_.size() < size) currentKey_.resize(kMaxIndexKeySize, 0);
  const size_t used = std::min(currentKeyUsed_, currentKey_.size());
  if (size > 0) std::copy_n(key, size, currentKey_.begin());
  if (used > size) std::fill(currentKey_.begin() + size, currentKey_.begin() + used, 0);
  currentKeyUsed_ = size;
}

uint8_t* TDataCursor::scratchKey(int which) {
  // Not zeroed: a statement opens a cursor of its own, and zeroing both keys on every cursor cost
  // more than a one-row statement's key work. Whoever builds a key clears its width first.
  if (!scratchKeys_) scratchKeys_ = std::make_unique_for_overwrite<uint8_t[]>(2 * kMaxIndexKeySize);
  return scratchKeys_.get() + static_cast<size_t>(which) * kMaxIndexKeySize;
}

void TDataCursor::takePosition(TTreePosition& pos) {
  setCurrentKey(pos.key.data(), pos.key.size());
  physicalRecord_ = pos.record;
  logicalPosition_ = static_cast<uint32_t>(pos.position);
  bof_ = eof_ = false;
  // Exchanged, not copied: both key vectors keep their capacity for the next walk.
  if (&pos != &keptPosition_) std::swap(keptPosition_, pos);
  keptSlot_ = currentIndex_;
  keptEdits_ = table_->IndexFile()->TreeEditCount(currentIndex_);
}

bool TDataCursor::keptTreeUnchanged() const {
  return keptSlot_ != kNoIndexChosen && keptSlot_ == currentIndex_ && table_ != nullptr &&
         table_->IndexFile()->TreeEditCount(currentIndex_) == keptEdits_;
}

bool TDataCursor::isKeptKey(const uint8_t* key) const {
  const uint16_t size = keys_->KeySize();
  return keptPosition_.key.size() == size && std::memcmp(keptPosition_.key.data(), key, size) == 0;
}

bool TDataCursor::keptPositionOf(const uint8_t* key, TTreePosition& pos) const {
  if (!keptTreeUnchanged() || !isKeptKey(key)) return false;
  pos = keptPosition_;
  return true;
}

void TDataCursor::carryKeptPosition() {
  if (keptSlot_ == kNoIndexChosen || keptSlot_ != currentIndex_ || table_ == nullptr) return;
  const TBTree::TInsertion& added = Tree().LastInsertion();
  const uint64_t edits = table_->IndexFile()->TreeEditCount(currentIndex_);
  const uint16_t size = keys_->KeySize();
  if (added.leaf == 0 || added.editsBefore != keptEdits_ || added.editsAfter != edits ||
      added.key.size() != size || keptPosition_.key.size() != size) {
    return;
  }
  const int order = CompareKeys(added.key.data(), keptPosition_.key.data(), size);
  if (order == 0) return forgetKeptPosition();
  TTreePosition& kept = keptPosition_;
  if (order < 0) {
    // The new key comes first: one key more in front, one slot further on in the same leaf.
    ++kept.position;
    if (kept.page == added.leaf && added.slot <= kept.slot) ++kept.slot;
  }
  if (added.splitTo != 0 && kept.page == added.leaf && kept.slot > added.kept) {
    kept.page = added.splitTo;
    kept.slot -= added.kept;
  }
  keptEdits_ = edits;
}

bool TDataCursor::insertedPositionOf(const uint8_t* key, TTreePosition& pos) const {
  if (tree_ == nullptr) return false;
  const TBTree::TInsertion& added = tree_->LastInsertion();
  const uint16_t size = keys_->KeySize();
  if (added.leaf == 0 || added.editsAfter != keptEdits_ || added.key.size() != size ||
      keptPosition_.key.size() != size || std::memcmp(added.key.data(), key, size) != 0) {
    return false;
  }
  // Where the new key stands now: entries beyond the kept ones moved to the split-off leaf.
  uint32_t page = added.leaf;
  int slot = added.slot;
  if (added.splitTo != 0 && slot > added.kept) {
    page = added.splitTo;
    slot -= added.kept;
  }
  const TTreePosition& kept = keptPosition_;
  int64_t position = 0;
  if (page == kept.page && slot != kept.slot) {
    position = static_cast<int64_t>(kept.position) + (slot - kept.slot);
  } else if (added.splitTo != 0 && page == added.splitTo && kept.page == added.leaf) {
    // The kept key stayed in the old leaf, the entries after it there and those in front of the
    // new key in the new leaf come between them.
    position = static_cast<int64_t>(kept.position) + (added.kept - kept.slot) + slot;
  } else {
    return false;
  }
  if (position < 1) return false;
  pos.page = page;
  pos.slot = slot;
  pos.position = static_cast<uint64_t>(position);
  pos.key.assign(key, key + size);
  pos.record = added.record;
  return true;
}

void TDataCursor::takePhysical(uint32_t record, uint32_t logical) {
  uint8_t bookmark[4];
  putBookmarkNumber(bookmark, record);
  if (currentKeyUsed_ <= sizeof bookmark && currentKey_.size() >= sizeof bookmark) {
    // As setCurrentKey leaves it, without its general copy: the bytes after these are zero.
    std::memcpy(currentKey_.data(), bookmark, sizeof bookmark);
    currentKeyUsed_ = sizeof bookmark;
  } else {
    setCurrentKey(bookmark, sizeof bookmark);
  }
  physicalRecord_ = record;
  // Counted only where no move told it: the visible records up to this one.
  if (logical == 0) logical = visible_.CountSetBitsThrough(record);
  logicalPosition_ = logical;
  bof_ = eof_ = false;
}

bool TDataCursor::isVisible(uint32_t record) const {
  return record >= 1 && record <= visible_.Size() && visible_.GetBit(record);
}

bool TDataCursor::inRange(const uint8_t* key) const {
  const uint16_t size = keys_->KeySize();
  return !rangeSet_ || (CompareKeys(key, rangeStartKey_.data(), size) >= 0 &&
                        CompareKeys(key, rangeEndKey_.data(), size) <= 0);
}

void TDataCursor::rebuildVisibleSet() {
  TDataFile& data = *table_->DataFile();
  for (;;) {
    const uint32_t count = data.GetUnitCount();
    visible_.SetSize(count);
    visible_.ClearAll();
    if (data.Header().activeRecordCount == count) {
      // No slot is free: every record is visible, and reading them all would only confirm it
      // (as would counting the bits).
      visible_.SetAll();
      filteredCount_ = count;
      return;
    }
    bool changed = false;
    for (uint32_t n = 1; n <= count && !changed; ++n) {
      TBuffer* buffer = nullptr;
      if (!data.GetBuffer(this, 0, buffer, 1, true, n)) {
        changed = true;
        break;
      }
      // The status alone: a record a walk left enciphered is not deciphered whole for it.
      uint8_t head[8];
      buffer->CopyClearPrefix(head, kRecordStatusOffset + 1);
      if (head[kRecordStatusOffset] != kRecordStatusDeleted) visible_.SetBit(n);
      data.ReleaseBuffer(buffer);
    }
    if (!changed) break;
    SnapshotChangeCounters();
  }
  filteredCount_ = visible_.CountSetBits();
}

void TDataCursor::computeRangeBounds() {
  // While a filter is active the visible set (and its count) comes from the filters.
  if (filtersActive()) return filters_->Refresh(false);
  if (IsPhysicalOrder()) {
    rebuildVisibleSet();
    rangeStart_ = 1;
    rangeEnd_ = filteredCount_;
    return;
  }
  rangeStart_ = 1;
  rangeEnd_ = GetTotalRecordCount();
  if (!rangeSet_) return;
  const uint16_t size = keys_->KeySize();
  rangeStart_ = rangeEnd_ = 0;
  if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), size) > 0) return;
  TTreeWalk walk(*this);
  TTreePosition first, last;
  if (KURA_WALK(walk.Descend(TDescend::LowerBound, rangeStartKey_.data(), 0, first)) != TWalk::On ||
      KURA_WALK(walk.Descend(TDescend::UpperBound, rangeEndKey_.data(), 0, last)) != TWalk::On ||
      !inRange(first.key.data()) || !inRange(last.key.data())) {
    return;
  }
  rangeStart_ = static_cast<uint32_t>(first.position);
  rangeEnd_ = static_cast<uint32_t>(last.position);
}

// ---- Positioning ----

void TDataCursor::goToFirst() { goToEdge(false); }

void TDataCursor::goToLast() { goToEdge(true); }

void TDataCursor::goToEdge(bool last) {
  if (IsPhysicalOrder()) {
    uint32_t n = last ? visible_.Size() + 1 : 0;
    if (last ? visible_.FindPrior(n) : visible_.FindNext(n))
      takePhysical(n, last ? filteredCount_ : 1);
    else
      setEmpty();
    return;
  }
  if (GetRecordCount() == 0) return setEmpty();
  if (keyListInUse()) return listGoToEdge(last);
  TTreeWalk walk(*this);
  TTreePosition pos;
  TWalk walked;
  if (rangeSet_) {
    walked = last ? KURA_WALK(walk.Descend(TDescend::UpperBound, rangeEndKey_.data(), 0, pos))
                  : KURA_WALK(walk.Descend(TDescend::LowerBound, rangeStartKey_.data(), 0, pos));
  } else {
    walked = KURA_WALK(walk.Descend(last ? TDescend::Last : TDescend::First, nullptr, 0, pos));
  }
  if (walked == TWalk::On && inRange(pos.key.data()))
    takePosition(pos);
  else
    setEmpty();
}

void TDataCursor::goToRecordNumber(int64_t n) {
  const uint32_t count = GetRecordCount();
  if (count == 0) return setEmpty();
  if (n < 1) {
    goToFirst();
    bof_ = true;
    return;
  }
  if (n > count) {
    goToLast();
    eof_ = true;
    return;
  }
  if (keyListInUse()) {
    syncKeyList();
    if (n > static_cast<int64_t>(filters_->keyList.Count())) return setEmpty();
    return takeListEntry(static_cast<size_t>(n - 1));
  }
  if (IsPhysicalOrder()) {
    uint32_t m = 0;
    if (visible_.FindNextN(m, static_cast<uint32_t>(n)))
      takePhysical(m, static_cast<uint32_t>(n));
    else
      setEmpty();
    return;
  }
  TTreeWalk walk(*this);
  TTreePosition pos;
  const uint64_t wanted = rangeStart_ + static_cast<uint64_t>(n) - 1;
  if (KURA_WALK(walk.Descend(TDescend::Position, nullptr, wanted, pos)) == TWalk::On) {
    takePosition(pos);
  } else {
    setEmpty();
  }
}

void TDataCursor::goToNearestPhysical(uint32_t n) {
  uint32_t m = n > 0 ? n - 1 : 0;
  if (visible_.FindNext(m)) return takePhysical(m, 0);
  m = n + 1;
  if (visible_.FindPrior(m)) return takePhysical(m, 0);
  setEmpty();
}

void TDataCursor::moveLocal(int64_t n) {
  if (n == 0) return;
  const bool forward = n > 0;
  uint64_t steps = static_cast<uint64_t>(forward ? n : -n);
  if (physicalRecord_ == 0 || GetRecordCount() == 0) return setEmpty();
  if (IsPhysicalOrder()) {
    uint32_t m = physicalRecord_;
    const bool stillVisible = isVisible(m);
    const bool moved = steps == 1
                           ? (forward ? visible_.FindNext(m) : visible_.FindPrior(m))
                           : (forward ? visible_.FindNextN(m, static_cast<uint32_t>(steps))
                                      : visible_.FindPriorN(m, static_cast<uint32_t>(steps)));
    if (moved) {
      uint32_t logical = 0;
      if (stillVisible && logicalPosition_ > 0) {
        logical = forward ? logicalPosition_ + static_cast<uint32_t>(steps)
                          : logicalPosition_ - static_cast<uint32_t>(steps);
      }
      return takePhysical(m, logical);
    }
    if (stillVisible && steps == 1) {
      // No visible record lies beyond this one: it is the edge itself, where goToEdge would
      // search the whole bitmap from the far end to find it again.
      takePhysical(physicalRecord_, forward ? filteredCount_ : 1);
      (forward ? eof_ : bof_) = true;
      return;
    }
    forward ? goToLast() : goToFirst();
    if (physicalRecord_ != 0) (forward ? eof_ : bof_) = true;
    return;
  }
  if (keyListInUse()) return listMove(n);
  const uint16_t size = keys_->KeySize();
  TTreeWalk walk(*this);
  TWalkState state = walkState();
  TTreePosition& pos = movePos_;
  TTreePosition& last = moveLast_;
  for (;;) {
    // Unchanged since the cursor took its position, the tree leads to the kept leaf slot again,
    // whose key is the current key byte for byte.
    const bool kept = keptPositionOf(currentKey_.data(), pos);
    TWalk walked = kept ? TWalk::On
                        : KURA_WALK(walk.Descend(TDescend::LowerBound, currentKey_.data(), 0, pos));
    if (walked == TWalk::None) return setEmpty();
    uint64_t left = steps;
    if (walked == TWalk::AfterEnd) {
      // The current key is gone and was the last: the last key is one step back already.
      if (forward)
        left = 0;
      else
        --left;
    } else if (!kept && forward && CompareKeys(pos.key.data(), currentKey_.data(), size) != 0) {
      --left;  // the current key is gone: the key after it is one step forward already
    }
    bool atEnd = walked == TWalk::AfterEnd && forward;
    bool restart = false;
    last = pos;
    while (left > 0 && !atEnd) {
      TWalk step = walk.Step(pos, forward);
      if (step == TWalk::Restart) {
        restart = true;
        break;
      }
      if (step != TWalk::On || !inRange(pos.key.data())) {
        atEnd = true;
        break;
      }
      last = pos;
      --left;
    }
    if (restart) {
      restartAfterChange(state);
      forgetKeptPosition();
      continue;
    }
    if (!inRange(last.key.data())) {
      // Even the key reached first lies outside the range.
      forward ? goToLast() : goToFirst();
      if (physicalRecord_ != 0) (forward ? eof_ : bof_) = true;
      return;
    }
    takePosition(last);
    if (atEnd) (forward ? eof_ : bof_) = true;
    return;
  }
}

void TDataCursor::stepLocal(bool forward) {
  // In record order no tree position is kept: moveLocal steps through the visible set.
  if (IsPhysicalOrder()) return moveLocal(forward ? 1 : -1);
  // Without a visible record moveLocal empties the cursor, whatever position it kept (where
  // stepKeptPosition applies, only filters can leave none visible in a tree that holds keys).
  const bool noneVisible = filtersActive() && GetRecordCount() == 0;
  if (noneVisible || !stepKeptPosition(forward)) moveLocal(forward ? 1 : -1);
}

bool TDataCursor::stepInFillOrder() {
  const TFillOrder& order = fillOrder_;
  if (!order.valid || bof_ || eof_ || rangeSet_ || physicalRecord_ == 0 ||
      currentIndex_ != order.slot || hasComputedFields_ || clearPrefix_ != 0 || filtersActive()) {
    return false;
  }
  // Anything that changed the tree or the records' numbers since the fill ends the shortcut.
  const TDataHeader& header = table_->DataFile()->Header();
  if (table_->IndexFile() != order.files ||
      table_->IndexFile()->TreeEditCount(currentIndex_) != order.treeEdits ||
      header.nextRecordNumber != order.count + 1 || header.activeRecordCount != order.count ||
      header.freeRecordHead != 0 || physicalRecord_ > order.count) {
    fillOrder_.valid = false;
    return false;
  }
  // The place of the current record in index order, as its number gives it.
  const uint32_t place = order.direction > 0 ? physicalRecord_ : order.count + 1 - physicalRecord_;
  if (logicalPosition_ != place) return false;
  if (place == order.count) {
    // As a step past the last key: the cursor stays on it with EOF set.
    eof_ = true;
    return true;
  }
  // The tree's position is left behind: what uses it finds the current key again.
  forgetKeptPosition();
  physicalRecord_ = order.direction > 0 ? physicalRecord_ + 1 : physicalRecord_ - 1;
  ++logicalPosition_;
  return true;
}

void TDataCursor::takeKeyOfRecord() {
  // Built in place, as setCurrentKey would leave a key built aside: the bytes beyond it zero.
  const size_t size = keys_->KeySize();
  if (currentKey_.size() < size) currentKey_.resize(kMaxIndexKeySize, 0);
  const size_t used = std::min(currentKeyUsed_, currentKey_.size());
  if (used > size) std::fill(currentKey_.begin() + size, currentKey_.begin() + used, 0);
  // A record of a fill whose records all went together in their order has the key the fill built
  // from its bytes for the tree.
  const TFillOrder& order = fillOrder_;
  if (order.valid && fillKeys_.size() == size_t{order.count} * size && physicalRecord_ >= 1 &&
      physicalRecord_ <= order.count) {
    std::memcpy(currentKey_.data(), fillKeys_.data() + size_t{physicalRecord_ - 1} * size, size);
  } else {
    BuildKey(CurrentRecord().data(), currentKey_.data());
  }
  currentKeyUsed_ = size;
}

bool TDataCursor::stepKeptPosition(bool forward) {
  if (bof_ || eof_ || rangeSet_ || physicalRecord_ == 0 || IsPhysicalOrder() || keyListInUse() ||
      keptSlot_ != currentIndex_ ||
      table_->IndexFile()->TreeEditCount(currentIndex_) != keptEdits_) {
    return false;
  }
  const uint16_t size = keys_->KeySize();
  if (keptPosition_.key.size() != size || currentKey_.size() < size ||
      std::memcmp(keptPosition_.key.data(), currentKey_.data(), size) != 0) {
    return false;
  }
  TTreeWalk walk(*this);
  TIndexFile& index = *table_->IndexFile();
  // The leaf of the last step, while no page of the tree was read, edited or dropped since and
  // the cache still holds that buffer for it, is the page as it was then: the step stays inside
  // it without going through the cache again.
  TWalk stepped = TWalk::Restart;
  if (keptLeaf_ != nullptr && keptLeafPage_ == keptPosition_.page && keptLeafEdits_ == keptEdits_ &&
      index.CachedBuffer(keptLeafPage_) == keptLeaf_) {
    stepped = walk.StepWithin(*static_cast<const TPage*>(keptLeaf_), keptPosition_, forward);
  }
  if (stepped == TWalk::Restart) {
    stepped = walk.Step(keptPosition_, forward);
    keptLeaf_ = stepped == TWalk::On ? index.CachedBuffer(keptPosition_.page) : nullptr;
    keptLeafPage_ = keptPosition_.page;
    keptLeafEdits_ = index.TreeEditCount(currentIndex_);
  }
  switch (stepped) {
    case TWalk::On:
      takePosition(keptPosition_);
      return true;
    case TWalk::AfterEnd:
    case TWalk::BeforeStart:
      // As moveLocal: the cursor stays on the last (first) key with EOF (BOF) set.
      (forward ? eof_ : bof_) = true;
      return true;
    default:
      // A page that changed under the walk: moveLocal finds the current key again.
      forgetKeptPosition();
      return false;
  }
}

bool TDataCursor::seekLocal(const uint8_t* key, bool nearest, bool keepFlags) {
  (void)nearest;  // the cursor always stands on the nearest key; found needs an equal one
  if (GetRecordCount() == 0) {
    setEmpty();
    return false;
  }
  const bool hadBof = bof_, hadEof = eof_;
  const uint16_t size = keys_->KeySize();
  bool found = false;
  if (keyListInUse()) {
    found = listSeek(key);
  } else if (rangeSet_ && CompareKeys(key, rangeStartKey_.data(), size) < 0) {
    goToFirst();
  } else if (rangeSet_ && CompareKeys(key, rangeEndKey_.data(), size) > 0) {
    goToLast();
    eof_ = physicalRecord_ != 0 || eof_;
  } else {
    TTreeWalk walk(*this);
    TTreePosition& pos = seekPos_;
    // The tree unchanged since the kept position was taken, the key is that position's, the
    // cursor's own last insertion, or one of the kept leaf; only else a descent finds it.
    bool placed = false;
    if (keptTreeUnchanged()) {
      const TTreePosition& kept = keptPosition_;
      if (isKeptKey(key)) {
        pos = kept;
        placed = true;
      } else if (!keys_->Layout().noKeyStatistics) {
        placed = insertedPositionOf(key, pos) || walk.WithinLeaf(kept, key, pos) == TWalk::On;
      }
    }
    TWalk walked = placed ? TWalk::On : KURA_WALK(walk.Descend(TDescend::LowerBound, key, 0, pos));
    if (walked == TWalk::None) {
      setEmpty();
    } else if (walked == TWalk::AfterEnd || !inRange(pos.key.data())) {
      goToLast();
      eof_ = true;
    } else {
      takePosition(pos);
      found = CompareKeys(keptPosition_.key.data(), key, size) == 0;
    }
  }
  if (keepFlags && physicalRecord_ != 0) {
    if (hadBof && logicalPosition_ == rangeStart_) bof_ = true;
    if (hadEof && logicalPosition_ == rangeEnd_) eof_ = true;
  }
  return found;
}

void TDataCursor::reposition() {
  if (physicalRecord_ == 0 || (bof_ && eof_)) {
    goToFirst();
    if (physicalRecord_ != 0) bof_ = true;
  } else if (IsPhysicalOrder()) {
    const bool hadBof = bof_, hadEof = eof_;
    const uint32_t wanted = physicalRecord_;
    goToNearestPhysical(wanted);
    if (physicalRecord_ != 0) {
      bof_ = hadBof;
      // As in index order: with nothing at or after the record the cursor ends on the last one.
      eof_ = hadEof || physicalRecord_ < wanted;
    }
  } else {
    // On the stack: every record write settles here, and a key on the heap cost an allocation each.
    std::array<uint8_t, kMaxIndexKeySize> key;
    if (recordBehindKey_ && recordBehindKeySlot_ == currentIndex_) {
      // A key-only walk left the record unread: its position is the current key.
      key.fill(0);
      std::copy_n(currentKey_.begin(), std::min<size_t>(currentKey_.size(), key.size()),
                  key.begin());
    } else {
      // After a key-only walk on another index (an index switch) the record is read first, to
      // build its key in the new order.
      if (recordBehindKey_) ReadCurrentRecord(0);
      BuildKey(records_[0].data(), key.data());
    }
    seekLocal(key.data(), true, true);
  }
  ReadCurrentRecord(0);
  skipRejected(0);
}

bool TDataCursor::IsRecordVisible(uint32_t n, const uint8_t* record) {
  if (table_ == nullptr || table_->DataFile()->GetUnitCount() == 0) return false;
  const bool deleted = record[kRecordStatusOffset] == kRecordStatusDeleted;
  if (!filtersActive()) return !deleted && (!IsPhysicalOrder() || isVisible(n));
  // An active record in the visible set of bitmaps that still describe the table: nothing to test
  // again and nothing to clear (the walk's every read lands here).
  if (!deleted && !filters_->stale && isVisible(n)) return true;
  return filters_->IsRecordVisible(n, record, deleted);
}

void TDataCursor::skipRejected(int direction) {
  // Physical order and the filtered key list can meet a deleted record (an index holds none); it is
  // taken out of the visible set and the cursor moves on in the direction of the read.
  if (keyListInUse()) {
    while (physicalRecord_ != 0 && !(bof_ && eof_) &&
           !IsRecordVisible(physicalRecord_, records_[0].data())) {
      const size_t at = filters_->keyList.position;
      filters_->keyList.RemoveRecord(physicalRecord_);
      filteredCount_ = rangeEnd_ = static_cast<uint32_t>(filters_->keyList.Count());
      const size_t count = filters_->keyList.Count();
      if (count == 0) {
        setEmpty();
      } else if (direction == 2) {
        takeListEntry(at == 0 ? 0 : at - 1);
        if (at == 0) bof_ = true;
      } else {
        takeListEntry(std::min(at, count - 1));
        if (at >= count) eof_ = true;
      }
      ReadCurrentRecord(direction);
    }
    return;
  }
  if (!IsPhysicalOrder()) return;
  auto rejected = [&] {
    if (physicalRecord_ == 0 || (bof_ && eof_)) return false;
    // With filters the record is tested as read now (and its bits cleared when it fails).
    if (filtersActive()) return !IsRecordVisible(physicalRecord_, records_[0].data());
    return records_[0][kRecordStatusOffset] == kRecordStatusDeleted;
  };
  while (rejected()) {
    const uint32_t gone = physicalRecord_;
    if (isVisible(gone)) visible_.ClearBit(gone);
    filteredCount_ = visible_.CountSetBits();
    rangeEnd_ = filteredCount_;
    const bool backward = direction == 2;
    uint32_t m = gone;
    if (backward ? visible_.FindPrior(m) : visible_.FindNext(m)) {
      takePhysical(m, 0);
    } else {
      backward ? goToFirst() : goToLast();
      if (physicalRecord_ != 0) (backward ? bof_ : eof_) = true;
    }
    ReadCurrentRecord(direction);
  }
}

const TDataCursor::TSavedPosition& TDataCursor::savePosition() {
  // Only the bytes of the current key that may be other than zero.
  const auto used = static_cast<ptrdiff_t>(std::min(currentKeyUsed_, currentKey_.size()));
  TSavedPosition& saved = writeStart_;
  saved.slot = currentIndex_;
  saved.key.assign(currentKey_.begin(), currentKey_.begin() + used);
  saved.record.assign(records_[0].begin(), records_[0].end());
  saved.logical = logicalPosition_;
  saved.physical = physicalRecord_;
  saved.bof = bof_;
  saved.eof = eof_;
  return saved;
}

void TDataCursor::settleAfterWrite(uint32_t n, bool present, bool place,
                                   const TSavedPosition& before) {
  if (before.slot != kNoIndexChosen && currentIndex_ != before.slot) SetCurrentIndex(before.slot);
  takeUpWrite(n, present);
  if (!place && !present) return;  // stays on the freed slot
  if (place) {
    bof_ = eof_ = false;
    // The kept position moves over the write's insertion, so that the seek to the written key
    // can count from it instead of descending the tree again.
    if (present && !IsPhysicalOrder()) carryKeptPosition();
  } else {
    setCurrentKey(before.key.data(), before.key.size());
    records_[0] = before.record;
    logicalPosition_ = before.logical;
    physicalRecord_ = before.physical;
    bof_ = before.bof;
    eof_ = before.eof;
    if (present && !IsPhysicalOrder()) carryKeptPosition();
  }
  reposition();
}

void TDataCursor::takeUpWrite(uint32_t n, bool present) {
  if (filtersActive()) {
    filters_->RecordWritten(n, present);
  } else if (IsPhysicalOrder()) {
    // The cursor's own write changes one member of the visible set; the writes of others are
    // taken up by the resync, which rebuilds the set.
    if (present && n > visible_.Size()) visible_.SetSize(table_->DataFile()->GetUnitCount());
    if (n >= 1 && n <= visible_.Size()) present ? visible_.SetBit(n) : visible_.ClearBit(n);
    filteredCount_ = visible_.CountSetBits();
    rangeStart_ = 1;
    rangeEnd_ = filteredCount_;
  } else {
    computeRangeBounds();
  }
}

void TDataCursor::settleUnplaced(uint32_t n, int slot) {
  if (slot != kNoIndexChosen && currentIndex_ != slot) SetCurrentIndex(slot);
  takeUpWrite(n, true);
  // Not setEmpty: that empties the bounds of a range, which still holds its records.
  logicalPosition_ = physicalRecord_ = 0;
  setCurrentKey(nullptr, 0);
  recordBehindKey_ = false;
  bof_ = eof_ = true;
}

int TDataCursor::currentResult() const {
  if (bof_ && eof_) return KURA_NOCURRREC;
  if (bof_) return KURA_BOF;
  if (eof_) return KURA_EOF;
  return 0;
}

void TDataCursor::takeUpPosition(const uint8_t* key, bool bof, bool eof) {
  const uint16_t size = GetBookmarkSize();
  if (bof == bof_ && eof == eof_ && std::memcmp(key, currentKey_.data(), size) == 0) return;
  inReadBracket([&] {
    if (bof && eof) {
      setEmpty();
    } else if (IsPhysicalOrder()) {
      goToNearestPhysical(bookmarkNumber(key));
    } else {
      seekLocal(key, true, false);
    }
    if (physicalRecord_ != 0) {
      bof_ = bof;
      eof_ = eof;
    }
    ReadCurrentRecord(0);
  });
}

}  // namespace kura
